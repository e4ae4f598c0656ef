// Caption of the server autostart option, shared by the main settings dialog
// and the message that reports a failed change of the option.
#pragma once

#include <QString>

namespace trovix {

// "Start <product> at system startup", translated in the context MainSettingsDialog.
QString MakeAutostartOptionText();

}  // namespace trovix
