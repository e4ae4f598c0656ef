// What the device tree and its categories need of the window they live in:
// the tree widget, the parent of their dialogs, the tray menu that a running
// dialog locks, and the window's Yes/No question. The main window implements
// it as the device tree's host (DeviceTreeHost); the categories reach the
// same window through their CategoryHost.
#pragma once

class QMenu;
class QString;
class QTreeWidget;
class QWidget;

namespace trovix {

class TreeWindow {
 public:
  virtual ~TreeWindow() = default;

  // The tree widget the categories fill; it outlives the device tree.
  virtual QTreeWidget* Tree() = 0;
  // The parent of the tree's dialogs and questions.
  virtual QWidget* DialogParent() = 0;
  // The tray icon's menu, switched off while a dialog runs; null when none.
  virtual QMenu* TrayMenu() = 0;
  // A modal Yes/No question; true for Yes. The text is rich text: names in
  // it are HTML-escaped.
  virtual bool AskYesNo(const QString& text) = 0;
};

}  // namespace trovix
