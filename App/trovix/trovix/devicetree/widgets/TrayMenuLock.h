// Switches the tray icon's context menu off while a modal dialog runs, so the
// tray cannot start another command meanwhile.
#pragma once

#include <QPointer>

class QMenu;

namespace trovix {

class TrayMenuLock {
 public:
  // Disables the menu when there is one; a null menu makes the lock do nothing.
  explicit TrayMenuLock(QMenu* trayMenu);
  // Enables the menu again (when it still exists). Locks do not nest: the
  // first lock that ends enables the menu.
  ~TrayMenuLock();
  TrayMenuLock(const TrayMenuLock&) = delete;
  TrayMenuLock& operator=(const TrayMenuLock&) = delete;

 private:
  QPointer<QMenu> menu_;
};

}  // namespace trovix
