/*
 * Holds the standalone IP cameras between the settings and the tree. Loading turns records into
 * holders and builds the tree items from them; the menu actions then work on the holder of the
 * current item and end in CommitChange, and saving writes camera records and remote archives back
 * from the holders. A holder's index, its place in holders_ and the row of its item must agree, so
 * adding numbers the new holder by the list's size and removing renumbers the rest. A camera's
 * remote archive travels through the settings dialog as the camera's external archive URL.
 */
#include "devicetree/widgets/RosterTreeIpcamCategory.h"

#include <QCoreApplication>
#include <QMenu>

#include "camerasettings/widgets/DeviceSettingsRunners.h"
#include "devicetree/DeviceArchives.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "discovery/widgets/DeviceLookupDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterTreeIpcamCategory)
};

}  // namespace

RosterTreeIpcamCategory::RosterTreeIpcamCategory(trovix::ApplicationSettings& settings, CategoryHost& host)
    : RosterTreeTemplateCategory<IpcamHolderPtr>(settings, host, kIpcamTopItemType, kIpcamItemType, false) {}

RosterTreeIpcamCategory::~RosterTreeIpcamCategory() = default;

std::shared_ptr<RosterTreeIpcamCategory> CreateIpcamCategory(trovix::ApplicationSettings& settings,
                                                             CategoryHost& host) {
  std::shared_ptr<RosterTreeIpcamCategory> category(new RosterTreeIpcamCategory(settings, host));
  // Init runs on the finished object, because a virtual call made from a base constructor would
  // not reach this class's overrides, such as CreateActions.
  category->Init();
  return category;
}

void RosterTreeIpcamCategory::CreateActions() {
  // The actions are created without text and belong to this object, which deletes them.
  // Retranslate uses each of them unchecked, so it may run only once they all exist.
  settingsAction_ = new QAction(this);
  removeAction_ = new QAction(this);
  useAction_ = new QAction(ResourceIcon(QStringLiteral("ipcam_add.png")), QString(), this);
  notUseAction_ = new QAction(ResourceIcon(QStringLiteral("ipcam_delete.png")), QString(), this);
  previewAction_ = new QAction(this);
  addAction_ = new QAction(this);
  connect(settingsAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraSettings);
  connect(removeAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraRemove);
  connect(useAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraUse);
  connect(notUseAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraNotUse);
  connect(previewAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnCameraPreview);
  connect(addAction_, &QAction::triggered, this, &RosterTreeIpcamCategory::OnIpcamAdd);
  Retranslate();
}

void RosterTreeIpcamCategory::Retranslate() {
  settingsAction_->setText(Texts::tr("Settings..."));
  removeAction_->setText(Texts::tr("Remove"));
  useAction_->setText(Texts::tr("Use this camera"));
  notUseAction_->setText(Texts::tr("Don't use this camera"));
  previewAction_->setText(Texts::tr("Preview..."));
  addAction_->setText(Texts::tr("Add IP camera..."));
  RosterTreeObjectCategory::Retranslate();
}

QString RosterTreeIpcamCategory::Title() const { return Texts::tr("IP cameras"); }

QString RosterTreeIpcamCategory::ItemIconName(const IpcamHolderPtr& holder, bool /*error*/) const {
  return holder->GetSettings().useCamera ? QStringLiteral("ipcam_add.png") : QStringLiteral("ipcam_delete.png");
}

bool RosterTreeIpcamCategory::OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) {
  // False means that the item is not of this category; true means that it is, even when no holder
  // is found and no menu appears.
  if (item == nullptr) return false;
  QMenu menu(host_.Window().Tree());
  if (item->type() == topItemType_) {
    menu.addAction(addAction_);
  } else if (item->type() == childItemType_) {
    const IpcamHolderPtr holder = HolderForItem(item);
    if (!holder) return true;
    // Only the action that would change the camera's state is offered.
    menu.addAction(holder->GetSettings().useCamera ? notUseAction_ : useAction_);
    menu.addSeparator();
    menu.addAction(removeAction_);
    menu.addSeparator();
    menu.addAction(settingsAction_);
    menu.addAction(previewAction_);
  } else {
    return false;
  }
  menu.exec(host_.Window().Tree()->mapToGlobal(pos));
  return true;
}

void RosterTreeIpcamCategory::LoadFromSettings() {
  for (const trovix::ApplicationSettings::IpCamera& camera : settings_.ipCameras) {
    // Channels of a DVR/NVR are the DVR/NVR category's.
    if (camera.dvrId.IsValid()) continue;
    const IpcamHolderPtr holder = MakeIpcamHolder();
    holder->GetSettings() = camera;
    // Numbered by the holders made so far, not by the place in the settings. For a standalone
    // camera, a DVR channel and another standalone camera, the indexes are 0 and 1.
    holder->SetIndex(static_cast<int>(holders_.size()));
    const auto archive = settings_.archives.find(camera.remoteArchiveId);
    if (archive != settings_.archives.end()) holder->SetArchive(archive->second);
    holders_.push_back(holder);
  }
  RebuildItems();
}

void RosterTreeIpcamCategory::SaveToSettings() {
  trovix::ApplicationSettings& settings = settings_;
  // This drops the DVR channels' records as well. The DVR/NVR category only appends its own, so
  // its save has to come after this one.
  settings.ipCameras.clear();
  AppendHolderRecords(settings.ipCameras, holders_);
  // Must come before the loop, which puts the holders' archives back into the same map.
  EraseRemoteArchives(settings);
  for (const IpcamHolderPtr& holder : holders_) {
    trovix::ApplicationSettings::Archive archive = holder->GetArchive();
    const trovix::ApplicationSettings::IpCamera& camera = holder->GetSettings();
    // The holder's flag is overridden by the camera's state: a camera that is in use but records
    // in another mode is saved with false.
    archive.useArchive = camera.useCamera && camera.recordMode == trovix::kRecordRemoteArchive;
    settings.archives[archive.id] = archive;
  }
}

void RosterTreeIpcamCategory::InsertCamera(trovix::ApplicationSettings::IpCamera camera) {
  trovix::ApplicationSettings::Archive archive;
  archive.path = QString::fromStdString(camera.externalArchiveUrl);
  const bool hasRemoteArchive = !archive.path.isEmpty();
  if (hasRemoteArchive) {
    archive.id = trovix::NewArchiveId(settings_);
    archive.uuid = trovix::NewArchiveUuid();
    archive.useArchive = true;
    // Done before the camera is copied into the holder, so that the holder gets the record as it
    // stands after the wiring.
    WireRemoteArchive(camera, archive.id);
  }
  const IpcamHolderPtr holder = MakeIpcamHolder();
  holder->GetSettings() = camera;
  holder->SetIndex(static_cast<int>(holders_.size()));
  if (hasRemoteArchive) holder->SetArchive(archive);
  holders_.push_back(holder);
  RebuildItems();
  host_.CommitChange();
}

void RosterTreeIpcamCategory::AddCamera(trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) {
  // The lock is still held when OnCameraSettings is called below and takes its own, so
  // TrayMenuLock has to allow nesting.
  TrayMenuLock lock(host_.Window().TrayMenu());
  if (selectExisting) {
    // Two URLs without host name no device in common.
    const QString host = trovix::StreamHost(camera.streamHigh.url);
    if (!host.isEmpty()) {
      for (const IpcamHolderPtr& holder : holders_) {
        if (trovix::StreamHost(holder->GetSettings().streamHigh.url) != host) continue;
        QTreeWidgetItem* top = TopItem();
        if (top != nullptr && holder->GetIndex() >= 0 && holder->GetIndex() < top->childCount()) {
          // OnCameraSettings works on the current item, so the match must be made current first.
          host_.Window().Tree()->setCurrentItem(top->child(holder->GetIndex()));
          OnCameraSettings();
          return;
        }
        // Only the first camera with this host counts. If it has no row in the tree, the dialog
        // for a new camera opens after all.
        break;
      }
    }
  }
  if (RunNewIpcamSettingsDialog(camera, settings_, host_.Window().DialogParent())) InsertCamera(camera);
}

void RosterTreeIpcamCategory::OnIpcamAdd() {
  trovix::ApplicationSettings::IpCamera camera;
  camera.manufacturer = "AXIS";
  AddCamera(camera, false);
}

void RosterTreeIpcamCategory::OnIpcamAddByUpnp() {
  TrayMenuLock lock(host_.Window().TrayMenu());
  trovix::DeviceLookupDialog dialog(&host_.DeviceLookup(), trovix::DeviceLookupDialog::kIpCameras);
  dialog.exec();
}

void RosterTreeIpcamCategory::OnCameraUse() { SetCurrentUse(true); }

void RosterTreeIpcamCategory::OnCameraNotUse() { SetCurrentUse(false); }

void RosterTreeIpcamCategory::OnCameraPreview() { PreviewCurrent(); }

void RosterTreeIpcamCategory::OnCameraSettings() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr || item->type() != childItemType_) return;
  const IpcamHolderPtr holder = HolderForItem(item);
  if (!holder) return;
  // The dialog edits a copy, so cancelling it leaves the holder untouched. The URL is filled from
  // the holder's archive, which is the place where the path is kept.
  trovix::ApplicationSettings::IpCamera camera = holder->GetSettings();
  camera.externalArchiveUrl = holder->GetArchive().path.toStdString();
  {
    TrayMenuLock lock(host_.Window().TrayMenu());
    if (!RunIpcamSettingsDialog(camera, settings_, host_.Window().DialogParent(), EmptyDialogTitle())) return;
  }
  trovix::ApplicationSettings::Archive archive;
  archive.path = QString::fromStdString(camera.externalArchiveUrl);
  // A changed path keeps the archive's id and uuid, and so does an emptied one. New ones are made
  // only when a path is entered for a camera that had no archive.
  archive.id = holder->GetArchive().id;
  archive.uuid = holder->GetArchive().uuid;
  // This value does not last: SaveToSettings works the flag out from the camera's use and
  // recording mode.
  archive.useArchive = true;
  if (!archive.path.isEmpty()) {
    if (!archive.id.IsValid()) {
      archive.id = trovix::NewArchiveId(settings_);
      archive.uuid = trovix::NewArchiveUuid();
    }
    WireRemoteArchive(camera, archive.id);
  }
  holder->GetSettings() = camera;
  holder->SetArchive(archive);
  RefreshItem(holder, item, false);
  host_.CommitChange();
}

void RosterTreeIpcamCategory::OnCameraRemove() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr || item->type() != childItemType_) return;
  const IpcamHolderPtr holder = HolderForItem(item);
  if (!holder) return;
  // The name is escaped so that characters such as < in it are shown as text and not read as
  // markup.
  if (!host_.Window().AskYesNo(Texts::tr("Are you sure you want to remove %1?")
                                   .arg(QString::fromStdString(holder->GetSettings().name).toHtmlEscaped())))
    return;
  ReleaseRemoteArchive(settings_, holder->GetArchive().id);
  // The row of the item serves as position in holders_, which relies on both having the same
  // order. After removing row 1 of three, the holder with index 2 has to become 1, hence the
  // renumbering before the items are rebuilt.
  holders_.erase(holders_.begin() + TopItem()->indexOfChild(item));
  RenumberHolders();
  RebuildItems();
  RefreshItems();
  host_.CommitChange();
}

}  // namespace trovix
