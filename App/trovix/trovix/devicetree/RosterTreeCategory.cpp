#include "devicetree/RosterTreeCategory.h"

#include <QHash>

#include "common/gui/LazyIcon.h"
#include "devicetree/DeviceTreeHost.h"
#include "devicetree/RosterTreeWebcamCategory.h"
#include "devicetree/TrayMenuLock.h"
#include "preview/widgets/CameraPreviewDialog.h"

namespace trovix {

RosterTreeObjectCategory::RosterTreeObjectCategory(DeviceTreeController& tree, int topItemType, int childItemType)
    : tree_(tree), topItemType_(topItemType), childItemType_(childItemType) {}

RosterTreeObjectCategory::~RosterTreeObjectCategory() = default;

void RosterTreeObjectCategory::Retranslate() {
  if (QTreeWidgetItem* top = TopItem()) top->setData(0, Qt::DisplayRole, Title());
}

void RosterTreeObjectCategory::Init() {
  CreateActions();
  CreateTopItem();
  ConnectToTree();
}

QTreeWidgetItem* RosterTreeObjectCategory::CurrentItem() const { return tree_.GetTree()->currentItem(); }

QTreeWidgetItem* RosterTreeObjectCategory::TopItem() const { return FindTopLevelItem(tree_.GetTree(), topItemType_); }

void RosterTreeObjectCategory::ConnectToTree() {}

bool RosterTreeObjectCategory::AskYesNo(const QString& text) const { return tree_.GetHost().AskYesNo(text); }

QWidget* RosterTreeObjectCategory::DialogParent() const { return tree_.GetHost().DialogParent(); }

QMenu* RosterTreeObjectCategory::TrayMenu() const { return tree_.GetHost().TrayMenu(); }

void RosterTreeObjectCategory::CreateTopItem() {
  auto* item = new QTreeWidgetItem(QStringList(Title()), topItemType_);
  item->setData(0, Qt::SizeHintRole, QSize(0, 22));
  item->setData(0, Qt::DecorationRole, ResourceIcon(QString::fromLatin1(GroupIconName())));
  tree_.GetTree()->addTopLevelItem(item);
}

QIcon RosterTreeObjectCategory::ResourceIcon(const QString& fileName) {
  // A tree of thousands of devices shows a handful of images: each is decoded
  // once, when first drawn (context menus' icons wait for their menu). GUI
  // thread only.
  static QHash<QString, QIcon> icons;
  auto it = icons.find(fileName);
  if (it == icons.end()) it = icons.insert(fileName, trovix::LazyIcon(trovix::GetResourcePath(fileName)));
  return *it;
}

trovix::ApplicationSettings::IpCamera PreviewCameraFor(const IpcamHolderPtr& holder,
                                                       const trovix::ApplicationSettings& /*settings*/) {
  return holder->GetSettings();
}

trovix::ApplicationSettings::IpCamera PreviewCameraFor(const WebcamHolderPtr& holder,
                                                       const trovix::ApplicationSettings& settings) {
  return trovix::MakeIpCameraFromWebcam(holder->GetSettings(), DefaultWebcamResolution(settings), false);
}

bool RunCameraPreview(const trovix::ApplicationSettings::IpCamera& camera, DeviceTreeController& tree) {
  TrayMenuLock lock(tree.GetHost().TrayMenu());
  trovix::CameraPreviewDialog dialog(camera, true, tree.GetHost().DialogParent());
  dialog.exec();
  return dialog.IsSettingsRequested();
}

}  // namespace trovix
