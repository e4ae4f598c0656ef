#include "cloud/widgets/WaitCursorGuard.h"

namespace trovix {

// A window keeps the attribute after unsetCursor(); its cursor is then the arrow
// it would have had anyway, so putting that back is right too.
WaitCursorGuard::WaitCursorGuard(QWidget* widget)
    : widget_(widget), hadCursor_(widget->testAttribute(Qt::WA_SetCursor)), saved_(widget->cursor()) {
  widget->setCursor(Qt::WaitCursor);
}

WaitCursorGuard::~WaitCursorGuard() { Restore(); }

void WaitCursorGuard::Restore() {
  if (!active_) return;
  active_ = false;
  if (widget_.isNull()) return;
  if (hadCursor_) {
    widget_->setCursor(saved_);
  } else {
    widget_->unsetCursor();
  }
}

}  // namespace trovix
