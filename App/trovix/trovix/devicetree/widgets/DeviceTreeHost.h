// What the device tree needs of the window it lives in: the window itself
// (TreeWindow) and the writing of the configuration file. The main window
// implements it; a test can drive the tree with a small fake instead.
#pragma once

#include "config/ApplicationSettings.h"
#include "devicetree/widgets/TreeWindow.h"

class QString;
class QWidget;

namespace trovix {

class DeviceTreeHost : public TreeWindow {
 public:
  // Writes the settings into the configuration file; false when the file
  // could not be written, which the host has reported.
  virtual bool WriteSettings(trovix::ApplicationSettings& settings) = 0;
};

// The question as a host asks it: a Yes/No message box over the parent, titled
// with the product name.
bool AskYesNoQuestion(QWidget* parent, const QString& text);

}  // namespace trovix
