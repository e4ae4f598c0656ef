#include "devicetree/DeviceTreeHelpers.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "camerasettings/widgets/DeviceSettingsDialog.h"

namespace trovix {

namespace {

template <class Record, class HolderPtr>
void AppendRecords(std::vector<Record>& records, const std::vector<HolderPtr>& holders) {
  records.reserve(records.size() + holders.size());
  for (const HolderPtr& holder : holders) records.push_back(holder->GetSettings());
}

}  // namespace

bool RunDvrSettingsDialog(trovix::ApplicationSettings::Dvr& dvr, trovix::ApplicationSettings& settings, QWidget* parent,
                          const QString& title) {
  trovix::DeviceSettingsDialog dialog(settings, parent);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  dialog.SetDvr(dvr);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetDvr(dvr);
  return true;
}

bool RunWebcamSettingsDialog(trovix::ApplicationSettings::WebCamera& webcam, trovix::ApplicationSettings& settings,
                             QWidget* parent, const QString& title) {
  trovix::DeviceSettingsDialog dialog(settings, parent);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  dialog.SetWebCamera(webcam);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetWebCamera(webcam);
  return true;
}

QString EmptyDialogTitle() { return QString(); }

QTreeWidgetItem* FindTopLevelItem(QTreeWidget* tree, int type) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    if (item->type() == type) return item;
  }
  return nullptr;
}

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
