#include "analytics/widgets/VerticalScrollArea.h"

#include <QEvent>
#include <QScrollBar>

namespace trovix {

VerticalScrollArea::VerticalScrollArea(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("verticalScroll"));
  setStyleSheet(
      QStringLiteral("QScrollArea { background: transparent; }"
                     "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
  setWidgetResizable(true);
  setFrameStyle(0);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

VerticalScrollArea::~VerticalScrollArea() = default;

bool VerticalScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::Resize) {
    const QSize hint = widget()->minimumSizeHint();
    setMinimumWidth(hint.width() + verticalScrollBar()->width());
    setMinimumHeight(hint.height());
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace trovix
