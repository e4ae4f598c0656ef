/*
 * Finds, creates and deletes device-tree items and copies records out of device holders. Both
 * AppendHolderRecords overloads go through one template, which reserves room for the old and new
 * records together and appends without clearing, so a caller can gather several lists in one
 * vector.
 */
#include "devicetree/widgets/DeviceTreeHelpers.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace trovix {

namespace {

template <class Record, class HolderPtr>
void AppendRecords(std::vector<Record>& records, const std::vector<HolderPtr>& holders) {
  records.reserve(records.size() + holders.size());
  for (const HolderPtr& holder : holders) records.push_back(holder->GetSettings());
}

}  // namespace

QTreeWidgetItem* FindTopLevelItem(QTreeWidget* tree, int type) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    if (item->type() == type) return item;
  }
  return nullptr;
}

// takeChildren detaches the children first, so deleting them doesn't alter the parent's child list
// while it is being walked.
void DeleteChildItems(QTreeWidgetItem* item) { qDeleteAll(item->takeChildren()); }

QTreeWidgetItem* NewChildItem(QTreeWidgetItem* parent, int type, int number) {
  auto* item = new QTreeWidgetItem(parent, type);
  item->setData(0, Qt::UserRole, number);
  item->setData(0, Qt::SizeHintRole, QSize(0, 22));
  return item;
}

void AppendHolderRecords(std::vector<trovix::ApplicationSettings::IpCamera>& records,
                         const std::vector<IpcamHolderPtr>& holders) {
  AppendRecords(records, holders);
}

void AppendHolderRecords(std::vector<trovix::ApplicationSettings::Dvr>& records,
                         const std::vector<DvrHolderPtr>& holders) {
  AppendRecords(records, holders);
}

}  // namespace trovix
