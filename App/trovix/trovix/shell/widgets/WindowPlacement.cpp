/*
 * Computes window rectangles that stay inside a screen's available area, and applies them to a
 * live window by measuring it with its frame.
 */
#include "shell/widgets/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace trovix {

QRect AvailableScreenArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

QRect FitWithin(const QRect& wanted, const QRect& available) {
  if (available.isEmpty()) return wanted;
  QRect fitted(wanted.topLeft(), wanted.size().boundedTo(available.size()));
  // QRect::right() is left + width - 1, hence the + 1: for an area from 0 to 1919 and a width of
  // 800, left may be 0 to 1120. The size is bounded first, because std::clamp needs a lower limit
  // no greater than the upper.
  fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() + 1 - fitted.width()));
  fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() + 1 - fitted.height()));
  return fitted;
}

QRect CentredWithin(const QSize& size, const QRect& available) {
  QRect centred(QPoint(), size);
  centred.moveCenter(available.center());
  return FitWithin(centred, available);
}

void KeepOnScreen(QWidget& window) {
  if (window.isMaximized() || window.isFullScreen()) return;
  const QRect frame = window.frameGeometry();
  const QRect fitted = FitWithin(frame, AvailableScreenArea(window));
  if (fitted == frame) return;
  const QRect inner = window.geometry();
  // setGeometry takes the area without the frame, so the frame's thickness comes off each side.
  const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
  window.setGeometry(fitted.marginsRemoved(margins));
}

}  // namespace trovix
