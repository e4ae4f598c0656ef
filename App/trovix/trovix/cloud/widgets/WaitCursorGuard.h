// The wait cursor of a page or dialog while it waits for the cloud: on
// the widget itself, not the whole application. The widget's own cursor (or
// none) comes back with Restore, which callers run before they show any
// message, or when the guard goes.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace trovix {

class WaitCursorGuard final {
 public:
  explicit WaitCursorGuard(QWidget* widget);
  ~WaitCursorGuard();
  WaitCursorGuard(const WaitCursorGuard&) = delete;
  WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;

  // Puts the widget's cursor back; again does nothing.
  void Restore();

 private:
  QPointer<QWidget> widget_;
  bool hadCursor_;
  QCursor saved_;
  bool active_ = true;
};

}  // namespace trovix
