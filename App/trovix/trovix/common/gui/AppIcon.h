// The application's icon: the window icon of the main window and the setup
// wizard.
#pragma once

#include <QIcon>

namespace trovix {

QIcon GetAppIcon();

}  // namespace trovix
