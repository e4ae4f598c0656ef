/*
 * Ties a menu's disabled state to a scope, skipping a null or deleted menu.
 */
#include "devicetree/widgets/TrayMenuLock.h"

#include <QMenu>

namespace trovix {

TrayMenuLock::TrayMenuLock(QMenu* trayMenu) : menu_(trayMenu) {
  if (menu_) menu_->setEnabled(false);
}

TrayMenuLock::~TrayMenuLock() {
  if (menu_) menu_->setEnabled(true);
}

}  // namespace trovix
