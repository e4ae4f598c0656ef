// What a device-tree category needs of the tree it belongs to, besides the
// settings it edits: the window (its tree widget, dialog parent, tray menu
// and question), the host of the device search it opens, and the commit of a
// change. The device tree controller implements it; a category never
// reaches the controller itself.
#pragma once

#include "devicetree/widgets/TreeWindow.h"

namespace trovix {

class DeviceLookupHost;

class CategoryHost {
 public:
  virtual ~CategoryHost() = default;

  virtual TreeWindow& Window() = 0;
  virtual DeviceLookupHost& DeviceLookup() = 0;
  // The category has changed its devices: every category's devices are
  // gathered into the settings, once, and the change is signalled.
  virtual void CommitChange() = 0;
};

}  // namespace trovix
