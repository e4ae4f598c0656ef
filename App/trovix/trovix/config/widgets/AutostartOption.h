// The server's start with the system, following a check box.
#pragma once

#include "config/ServiceScripts.h"

class QAbstractButton;
class QWidget;

namespace trovix {

// Makes the server start with the system when the box is checked, and not
// when it is cleared (through pkexec: "enable", or "install" when the service
// is not registered yet; "disable"). The system's state afterwards decides:
// when it differs from the box, the box takes it and a critical message box
// over the parent says the option could not be changed, and why when that is
// known: what the script or pkexec wrote to its standard error, or why the
// script was not run. Runs nothing but the one query when the box already
// matches. GUI thread.
void ApplyAutostartOption(QAbstractButton* checkBox, QWidget* parent, const ServiceScriptPolicy& policy = {});

}  // namespace trovix
