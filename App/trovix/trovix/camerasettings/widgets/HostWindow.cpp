/*
 * Climbs the QObject parent chain, through objects that are not widgets too, to pick a dialog
 * parent; a null start or no window above the start's own gives null.
 */
#include "camerasettings/widgets/HostWindow.h"

#include <QWidget>

namespace trovix {

QWidget* FindHostWindow(QObject* start) {
  auto* startWidget = qobject_cast<QWidget*>(start);
  const QWidget* own = startWidget != nullptr ? startWidget->window() : nullptr;
  QWidget* outermost = nullptr;
  for (QObject* object = start; object != nullptr; object = object->parent()) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow() || widget == own) continue;
    if (widget->isVisible()) return widget;
    outermost = widget;
  }
  return outermost;
}

}  // namespace trovix
