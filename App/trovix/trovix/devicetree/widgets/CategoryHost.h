// What a device-tree category needs of the tree it belongs to, besides the
// settings it edits: the tree widget it fills, the parent of its dialogs and
// the tray menu they lock, the window's Yes/No question, the host of the
// device search it opens, and the commit of a change. The device tree
// controller implements it; a category never reaches the controller itself.
#pragma once

class QMenu;
class QString;
class QTreeWidget;
class QWidget;

namespace trovix {

class DeviceLookupHost;

class CategoryHost {
 public:
  virtual ~CategoryHost() = default;

  virtual QTreeWidget* Tree() = 0;
  virtual QWidget* DialogParent() = 0;
  // Null when there is none.
  virtual QMenu* TrayMenu() = 0;
  // A modal Yes/No question; true for Yes. The text is rich text: names in it
  // must be HTML-escaped.
  virtual bool AskYesNo(const QString& text) = 0;
  virtual DeviceLookupHost& DeviceLookup() = 0;
  // The category has changed its devices: every category's devices are
  // gathered into the settings, once, and the change is signalled.
  virtual void CommitChange() = 0;
};

}  // namespace trovix
