/*
 * Sets up a category's place in the device tree and runs camera previews for the categories. Init
 * is the entry point: it has the derived class make its actions, adds the top-level item and then
 * connects to the tree. The item isn't stored; TopItem searches the tree for its type on each
 * call, so the type has to be unique among top-level items.
 */
#include "devicetree/widgets/RosterTreeCategory.h"

#include <QHash>

#include "common/gui/LazyIcon.h"
#include "devicetree/widgets/RosterTreeWebcamCategory.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "preview/widgets/CameraPreviewDialog.h"

namespace trovix {

RosterTreeObjectCategory::RosterTreeObjectCategory(trovix::ApplicationSettings& settings, CategoryHost& host,
                                                   int topItemType, int childItemType)
    : settings_(settings), host_(host), topItemType_(topItemType), childItemType_(childItemType) {}

RosterTreeObjectCategory::~RosterTreeObjectCategory() = default;

// The top-level item can still be missing: the DVR category calls this from CreateActions, which
// runs before CreateTopItem. The title is then set when the item is made.
void RosterTreeObjectCategory::Retranslate() {
  if (QTreeWidgetItem* top = TopItem()) top->setData(0, Qt::DisplayRole, Title());
}

// Separate from the constructor because CreateActions and Title are pure virtual here and need the
// derived object to be complete.
void RosterTreeObjectCategory::Init() {
  CreateActions();
  CreateTopItem();
  ConnectToTree();
}

QTreeWidgetItem* RosterTreeObjectCategory::CurrentItem() const { return host_.Window().Tree()->currentItem(); }

QTreeWidgetItem* RosterTreeObjectCategory::TopItem() const {
  return FindTopLevelItem(host_.Window().Tree(), topItemType_);
}

void RosterTreeObjectCategory::ConnectToTree() {}

void RosterTreeObjectCategory::CreateTopItem() {
  auto* item = new QTreeWidgetItem(QStringList(Title()), topItemType_);
  item->setData(0, Qt::SizeHintRole, QSize(0, 22));
  item->setData(0, Qt::DecorationRole, ResourceIcon(QString::fromLatin1(GroupIconName())));
  host_.Window().Tree()->addTopLevelItem(item);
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

// The lock is declared before the dialog, so it is released only after the dialog is destroyed.
bool RunCameraPreview(const trovix::ApplicationSettings::IpCamera& camera, CategoryHost& host) {
  TrayMenuLock lock(host.Window().TrayMenu());
  trovix::CameraPreviewDialog dialog(camera, true, host.Window().DialogParent());
  dialog.exec();
  return dialog.IsSettingsRequested();
}

}  // namespace trovix
