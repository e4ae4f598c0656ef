#include "devicetree/RosterTreeCategory.h"

#include <QHash>
#include <QMessageBox>

#include "common/ProductInfo.h"
#include "devicetree/RosterTreeWebcamCategory.h"
#include "devicetree/TrayMenuLock.h"
#include "preview/widgets/CameraPreviewDialog.h"

RosterTreeObjectCategory::RosterTreeObjectCategory(RosterWindowBase* owner, int topItemType, int childItemType)
    : owner_(owner), topItemType_(topItemType), childItemType_(childItemType) {}

RosterTreeObjectCategory::~RosterTreeObjectCategory() = default;

void RosterTreeObjectCategory::Retranslate() {
  if (QTreeWidgetItem* top = TopItem()) top->setData(0, Qt::DisplayRole, Title());
}

void RosterTreeObjectCategory::Init() {
  CreateActions();
  CreateTopItem();
  ConnectToWindow();
}

QTreeWidgetItem* RosterTreeObjectCategory::CurrentItem() const { return owner_->GetTree()->currentItem(); }

QTreeWidgetItem* RosterTreeObjectCategory::TopItem() const {
  return FindTopLevelItem(owner_->GetTree(), topItemType_);
}

void RosterTreeObjectCategory::ConnectToWindow() {}

bool RosterTreeObjectCategory::AskYesNo(const QString& text) const {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProductName), text,
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setTextFormat(Qt::RichText);
  return box.exec() == QMessageBox::Yes;
}

void RosterTreeObjectCategory::CreateTopItem() {
  auto* item = new QTreeWidgetItem(QStringList(Title()), topItemType_);
  item->setData(0, Qt::SizeHintRole, QSize(0, 22));
  item->setData(0, Qt::DecorationRole, ResourceIcon(QString::fromLatin1(GroupIconName())));
  owner_->GetTree()->addTopLevelItem(item);
}

QIcon RosterTreeObjectCategory::ResourceIcon(const QString& fileName) {
  // A tree of thousands of devices shows a handful of images: each is decoded
  // once. GUI thread only.
  static QHash<QString, QIcon> icons;
  auto it = icons.find(fileName);
  if (it == icons.end()) it = icons.insert(fileName, QIcon(GetResourcePath(fileName)));
  return *it;
}

ApplicationSettings::IpCamera PreviewCameraFor(const IpcamHolderPtr& holder, const ApplicationSettings& /*settings*/) {
  return holder->GetSettings();
}

ApplicationSettings::IpCamera PreviewCameraFor(const WebcamHolderPtr& holder, const ApplicationSettings& settings) {
  return MakeIpCameraFromWebcam(holder->GetSettings(), DefaultWebcamResolution(settings), false);
}

bool RunCameraPreview(const ApplicationSettings::IpCamera& camera, RosterWindowBase* owner) {
  TrayMenuLock lock(owner->GetTrayMenu());
  CameraPreviewDialog dialog(camera, true, owner);
  dialog.exec();
  return dialog.IsSettingsRequested();
}
