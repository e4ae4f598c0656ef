// Small functions the device-tree categories share. They keep no state.
#pragma once

#include <vector>

#include "config/ApplicationSettings.h"
#include "devicetree/CameraHolders.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace trovix {

// Item types of the device tree; the categories recognise their items by type.
enum DeviceTreeItemType_t {
  kWebcamTopItemType = 1001,
  kWebcamItemType = 1002,
  kIpcamTopItemType = 1003,
  kIpcamItemType = 1004,
  kDvrTopItemType = 1005,
  kDvrItemType = 1006,
  kDvrChannelItemType = 1007,
};

// The first top-level item of the type; null when the tree has none.
QTreeWidgetItem* FindTopLevelItem(QTreeWidget* tree, int type);
// Deletes every child of the item, and their children with them.
void DeleteChildItems(QTreeWidgetItem* item);
// Appends a child item of the type that carries the number under the user
// role and the height 22; text and icon are the caller's.
QTreeWidgetItem* NewChildItem(QTreeWidgetItem* parent, int type, int number);

// Appends a copy of every holder's record, in holder order; the vector is not
// emptied first.
void AppendHolderRecords(std::vector<trovix::ApplicationSettings::IpCamera>& records,
                         const std::vector<IpcamHolderPtr>& holders);
void AppendHolderRecords(std::vector<trovix::ApplicationSettings::Dvr>& records,
                         const std::vector<DvrHolderPtr>& holders);

}  // namespace trovix
