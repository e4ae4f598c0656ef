#include "cloud/widgets/AskCloud.h"

#include <QApplication>
#include <QPointer>

#include <exception>

#include "cloud/CloudRequestThread.h"
#include "cloud/widgets/WaitCursorGuard.h"

namespace trovix {

bool RunCloudRequestForPage(QWidget* page, const std::function<void()>& request) {
  const QPointer<QWidget> guard(page);
  const QPointer<QWidget> window(page->window());
  const bool shown = window->isVisible();
  // Disabling the page moves the keyboard focus out of it; it comes back.
  const QPointer<QWidget> focus(QApplication::focusWidget());
  const bool disable = page->isEnabled();
  WaitCursorGuard cursor(page);
  if (disable) page->setEnabled(false);
  // The user's input waits, as the disabled page does; a second click on the
  // button that started the request must not start another one.
  std::exception_ptr failure;
  try {
    RunCloudRequest(request, QEventLoop::ExcludeUserInputEvents);
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard.isNull()) {
    if (failure) std::rethrow_exception(failure);
    return false;
  }
  if (disable) page->setEnabled(true);
  if (!focus.isNull() && focus->isEnabled() && QApplication::focusWidget() != focus) {
    focus->setFocus(Qt::OtherFocusReason);
  }
  cursor.Restore();
  if (failure) std::rethrow_exception(failure);
  return window.isNull() || !shown || window->isVisible();
}

}  // namespace trovix
