// What the device tree needs of the window it lives in: the tree widget, the
// parent of its dialogs, the tray menu that a running dialog locks, its
// questions and the writing of the configuration file. The main window
// implements it; a test can drive the tree with a small fake instead.
#pragma once

#include "config/ApplicationSettings.h"

class QMenu;
class QString;
class QTreeWidget;
class QWidget;

namespace trovix {

class DeviceTreeHost {
 public:
  virtual ~DeviceTreeHost() = default;

  // The tree widget the categories fill; it outlives the device tree.
  virtual QTreeWidget* Tree() = 0;
  // The parent of the tree's dialogs and questions.
  virtual QWidget* DialogParent() = 0;
  // The tray icon's menu, switched off while a dialog runs; null when none.
  virtual QMenu* TrayMenu() = 0;
  // A modal Yes/No question; true for Yes. The text is rich text: names in
  // it are HTML-escaped.
  virtual bool AskYesNo(const QString& text) = 0;
  // Writes the settings into the configuration file; false when the file
  // could not be written, which the host has reported.
  virtual bool WriteSettings(trovix::ApplicationSettings& settings) = 0;
};

// The question as a host asks it: a Yes/No message box over the parent, titled
// with the product name.
bool AskYesNoQuestion(QWidget* parent, const QString& text);

}  // namespace trovix
