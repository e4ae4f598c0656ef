/*
 * Manages the DVR/NVR group of the device tree: DVR items and, below each, its active channels
 * followed by its disabled ones. Items are tied to holders by position, so items and holder lists
 * must keep the same order. Adding and editing share one path: a settings dialog works on a record
 * carrying its channels as maps, TakeChannelMaps lifts those maps out and settles the archive,
 * BindChannelsFromMaps turns them into channel holders, and SetDvrArchive stores the archive. The
 * tree is then updated and the host commits the change.
 */
#include "devicetree/widgets/RosterTreeDvrCategory.h"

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
  Q_DECLARE_TR_FUNCTIONS(RosterTreeDvrCategory)
};

}  // namespace

namespace {

// The camera map of a channel camera map: each camera id with the first
// channel text that names it, ordered by camera id.
std::map<utils::EntityId, QString> CameraIdMap(const RosterTreeDvrCategory::ChannelCameraMap& cameras) {
  // emplace keeps the first entry for an id. If channels "1" and "2" both name camera 7, the
  // result holds 7 with "1", and one holder is made for the two channels.
  std::map<utils::EntityId, QString> ids;
  for (const auto& entry : cameras) ids.emplace(entry.second.id, entry.first);
  return ids;
}

// One channel holder per entry of the camera map, numbered from `firstIndex`.
std::vector<IpcamHolderPtr> MakeChannelHolders(const std::map<utils::EntityId, QString>& ids,
                                               const RosterTreeDvrCategory::ChannelCameraMap& cameras, int firstIndex) {
  // The ids must come from the same camera map, as at() throws for a channel text it lacks. With
  // two ids and firstIndex 4 the holders get indices 4 and 5, in camera-id order.
  std::vector<IpcamHolderPtr> holders;
  holders.reserve(ids.size());
  for (const auto& entry : ids) {
    const IpcamHolderPtr holder = MakeIpcamHolder();
    holder->GetSettings() = cameras.at(entry.second);
    holder->SetIndex(firstIndex + static_cast<int>(holders.size()));
    holders.push_back(holder);
  }
  return holders;
}

}  // namespace

// The last argument keeps the group visible when it has no DVRs, so its menu with the add action
// stays reachable.
RosterTreeDvrCategory::RosterTreeDvrCategory(trovix::ApplicationSettings& settings, CategoryHost& host)
    : RosterTreeTemplateCategory<DvrHolderPtr>(settings, host, kDvrTopItemType, kDvrItemType, false) {}

RosterTreeDvrCategory::~RosterTreeDvrCategory() = default;

std::shared_ptr<RosterTreeDvrCategory> CreateDvrCategory(trovix::ApplicationSettings& settings, CategoryHost& host) {
  std::shared_ptr<RosterTreeDvrCategory> category(new RosterTreeDvrCategory(settings, host));
  category->Init();
  return category;
}

void RosterTreeDvrCategory::CreateActions() {
  settingsAction_ = new QAction(this);
  removeAction_ = new QAction(this);
  useAction_ = new QAction(ResourceIcon(QStringLiteral("dvr_plus.png")), QString(), this);
  notUseAction_ = new QAction(ResourceIcon(QStringLiteral("dvr_minus.png")), QString(), this);
  useCameraAction_ = new QAction(ResourceIcon(QStringLiteral("ipcam_add.png")), QString(), this);
  notUseCameraAction_ = new QAction(ResourceIcon(QStringLiteral("ipcam_delete.png")), QString(), this);
  previewAction_ = new QAction(this);
  addDvrAction_ = new QAction(this);
  connect(settingsAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceSettings);
  connect(removeAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceRemove);
  // triggered carries a checked flag, which is false for an action that isn't checkable. The
  // lambda drops it and lets OnDeviceUse take its default; connected directly, the slot would
  // receive false and switch the device off.
  connect(useAction_, &QAction::triggered, this, [this] { OnDeviceUse(); });
  connect(notUseAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceNotUse);
  connect(useCameraAction_, &QAction::triggered, this, [this] { OnDeviceUse(); });
  connect(notUseCameraAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDeviceNotUse);
  connect(previewAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnDevicePreview);
  connect(addDvrAction_, &QAction::triggered, this, &RosterTreeDvrCategory::OnAddDvr);
  Retranslate();
}

void RosterTreeDvrCategory::Retranslate() {
  settingsAction_->setText(Texts::tr("Settings..."));
  removeAction_->setText(Texts::tr("Remove"));
  useAction_->setText(Texts::tr("Use this DVR/NVR"));
  notUseAction_->setText(Texts::tr("Don't use this DVR/NVR"));
  useCameraAction_->setText(Texts::tr("Use this camera"));
  notUseCameraAction_->setText(Texts::tr("Don't use this camera"));
  previewAction_->setText(Texts::tr("Preview..."));
  addDvrAction_->setText(Texts::tr("Add DVR/NVR..."));
  RosterTreeObjectCategory::Retranslate();
}

QString RosterTreeDvrCategory::Title() const { return Texts::tr("DVRs/NVRs"); }

QString RosterTreeDvrCategory::ItemIconName(const DvrHolderPtr& holder, bool /*error*/) const {
  return holder->GetSettings().useDvr ? QStringLiteral("dvr_plus.png") : QStringLiteral("dvr_minus.png");
}

// Replaces the generic version, which previews the category's child items: here those are DVRs,
// and only their channels are previewed. The action works on the tree's current item, not on this
// argument.
bool RosterTreeDvrCategory::OnItemActivated(QTreeWidgetItem* item) {
  if (item == nullptr || item->type() != channelItemType_) return false;
  previewAction_->trigger();
  return true;
}

bool RosterTreeDvrCategory::OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) {
  if (item == nullptr) return false;
  QMenu menu(host_.Window().Tree());
  if (item->type() == topItemType_) {
    menu.addAction(addDvrAction_);
  } else if (item->type() == childItemType_) {
    const DvrHolderPtr holder = HolderForItem(item);
    if (!holder) return true;
    menu.addAction(holder->GetSettings().useDvr ? notUseAction_ : useAction_);
    menu.addSeparator();
    menu.addAction(removeAction_);
    menu.addSeparator();
    menu.addAction(settingsAction_);
  } else if (item->type() == channelItemType_) {
    const IpcamHolderPtr channel = ChannelHolderForItem(item);
    if (!channel) return true;
    const DvrHolderPtr dvr = HolderForItem(item->parent());
    // Active channels come first. With 4 active and 2 disabled, positions 0 to 3 get the use,
    // settings and preview actions, while positions 4 and 5 can be removed but not previewed.
    if (item->parent()->indexOfChild(item) < dvr->ChannelCount()) {
      menu.addAction(channel->GetSettings().useCamera ? notUseCameraAction_ : useCameraAction_);
      menu.addSeparator();
      menu.addAction(settingsAction_);
      menu.addAction(previewAction_);
    } else {
      menu.addAction(removeAction_);
      menu.addSeparator();
      menu.addAction(settingsAction_);
    }
  } else {
    return false;
  }
  menu.exec(host_.Window().Tree()->mapToGlobal(pos));
  return true;
}

// With selectExisting, a DVR already listed under the same ip has its settings opened instead of a
// second one being added. If that DVR has no item in the tree, the search ends and the record is
// offered as a new one.
void RosterTreeDvrCategory::AddDvr(trovix::ApplicationSettings::Dvr dvr, bool selectExisting) {
  TrayMenuLock lock(host_.Window().TrayMenu());
  if (selectExisting) {
    for (const DvrHolderPtr& holder : holders_) {
      if (holder->GetSettings().ip != dvr.ip) continue;
      QTreeWidgetItem* top = TopItem();
      if (top != nullptr && holder->GetIndex() >= 0 && holder->GetIndex() < top->childCount()) {
        // OnDeviceSettings edits the current item, so the item has to be selected first.
        host_.Window().Tree()->setCurrentItem(top->child(holder->GetIndex()));
        OnDeviceSettings();
        return;
      }
      break;
    }
  }
  trovix::ApplicationSettings& settings = settings_;
  // Stays invalid when the record arrives with an id of its own; only an id drawn here is given
  // back to the generator if the dialog is cancelled.
  utils::EntityId drawnId;
  if (!dvr.id.IsValid()) {
    drawnId = settings.dvrIdGenerator.GenerateId();
    dvr.id = drawnId;
  }
  if (RunDvrSettingsDialog(dvr, settings, host_.Window().DialogParent(), DvrSettingsTitle())) {
    InsertDvr(dvr);
  } else if (drawnId.IsValid()) {
    settings.dvrIdGenerator.EraseId(drawnId);
  }
}

// Moves both channel maps out of the record and returns the archive it describes. The cameras are
// changed on the way: each gets the archive's id, so the maps must be bound to holders after this
// call, not before.
trovix::ApplicationSettings::Archive RosterTreeDvrCategory::TakeChannelMaps(trovix::ApplicationSettings::Dvr& dvr,
                                                                            ChannelCameraMap& channels,
                                                                            ChannelCameraMap& disabledChannels) {
  channels.swap(dvr.channelCameras);
  disabledChannels.swap(dvr.disabledChannelCameras);
  dvr.channelCameras.clear();
  dvr.disabledChannelCameras.clear();

  trovix::ApplicationSettings::Archive archive;
  archive.id = dvr.archiveId;
  archive.path = dvr.externalArchiveUrl;
  if (!archive.path.isEmpty()) {
    // An archive kept through an edit keeps its uuid; a new one gets one.
    const auto known = settings_.archives.find(archive.id);
    // An id 5 listed in the settings keeps its id and uuid; a 5 not listed keeps the id but gets a
    // new uuid; an invalid id gets both anew. With an empty path none of this runs, and the
    // archive has only the record's id.
    if (archive.id.IsValid() && known != settings_.archives.end()) {
      archive.uuid = known->second.uuid;
    } else {
      archive.uuid = trovix::NewArchiveUuid();
    }
    if (!archive.id.IsValid()) archive.id = trovix::NewArchiveId(settings_);
  }

  for (ChannelCameraMap* map : {&channels, &disabledChannels}) {
    for (auto& entry : *map) {
      trovix::ApplicationSettings::IpCamera& camera = entry.second;
      camera.remoteArchiveId = archive.id;
      // A valid channel archive of the DVR overrides both of these ids in every channel; otherwise
      // each camera keeps its own.
      if (dvr.channelArchiveId.IsValid()) {
        camera.archiveId = dvr.channelArchiveId;
        camera.localArchiveId = dvr.channelArchiveId;
      }
    }
  }
  return archive;
}

void RosterTreeDvrCategory::InsertDvr(trovix::ApplicationSettings::Dvr dvr) {
  ChannelCameraMap channels;
  ChannelCameraMap disabledChannels;
  const trovix::ApplicationSettings::Archive archive = TakeChannelMaps(dvr, channels, disabledChannels);
  const DvrHolderPtr holder = MakeDvrHolder();
  holder->SetDvr(dvr);
  holder->SetIndex(static_cast<int>(holders_.size()));
  BindChannelsFromMaps(holder, channels, disabledChannels);
  SetDvrArchive(holder, archive);
  holders_.push_back(holder);
  // RebuildItems deletes the channel items along with the DVR items and recreates only the DVRs,
  // so FillChannelItems has to follow.
  RebuildItems();
  FillChannelItems();
  host_.CommitChange();
}

// Expects the holder to have its record already: it copies that record, replaces both stream maps
// and stores it again.
void RosterTreeDvrCategory::BindChannelsFromMaps(const DvrHolderPtr& holder, const ChannelCameraMap& channels,
                                                 const ChannelCameraMap& disabledChannels) {
  // The channel lists follow the maps, whatever "channels" says: a count the
  // map does not fill leaves no empty place, and the next load sets the DVR
  // aside instead.
  trovix::ApplicationSettings::Dvr dvr = holder->GetSettings();
  dvr.streams = CameraIdMap(channels);
  holder->GetChannels() = MakeChannelHolders(dvr.streams, channels, 0);
  dvr.disabledStreams = CameraIdMap(disabledChannels);
  // The active channels are in place by now, so ChannelCount gives the first disabled index: 4
  // active and 2 disabled channels are numbered 0 to 3 and 4 to 5.
  holder->GetDisabledChannels() = MakeChannelHolders(dvr.disabledStreams, disabledChannels, holder->ChannelCount());
  holder->SetDvr(dvr);
}

void RosterTreeDvrCategory::SetDvrArchive(const DvrHolderPtr& holder,
                                          const trovix::ApplicationSettings::Archive& archive) {
  trovix::ApplicationSettings::Dvr dvr = holder->GetSettings();
  dvr.archiveId = archive.id;
  holder->SetDvr(dvr);
  holder->SetArchive(archive);
}

// Turns the result of CameraIdMap round: the channel texts become the keys again, looked up by
// camera id. A camera with no stream entry goes under an empty text.
RosterTreeDvrCategory::ChannelCameraMap MakeChannelCameraMap(const std::vector<IpcamHolderPtr>& channels,
                                                             const std::map<utils::EntityId, QString>& streams) {
  RosterTreeDvrCategory::ChannelCameraMap cameras;
  for (const IpcamHolderPtr& channel : channels) {
    const trovix::ApplicationSettings::IpCamera& camera = channel->GetSettings();
    const auto stream = streams.find(camera.id);
    cameras.emplace(stream != streams.end() ? stream->second : QString(), camera);
  }
  return cameras;
}

// Only appends, so the DVR items must have no children yet, as just after RebuildItems. Each DVR's
// item is found by the holder's index, which has to match its position.
void RosterTreeDvrCategory::FillChannelItems() {
  QTreeWidgetItem* top = TopItem();
  if (top == nullptr) return;
  for (const DvrHolderPtr& holder : holders_) {
    QTreeWidgetItem* dvrItem = top->child(holder->GetIndex());
    if (dvrItem == nullptr) continue;
    AddChannelItems(holder->GetChannels(), &RosterTreeDvrCategory::SetChannelItem, dvrItem);
    AddChannelItems(holder->GetDisabledChannels(), &RosterTreeDvrCategory::SetDisabledChannelItem, dvrItem);
    host_.Window().Tree()->expandItem(dvrItem);
  }
}

void RosterTreeDvrCategory::AddChannelItems(const std::vector<IpcamHolderPtr>& channels, SetItemFunction fill,
                                            QTreeWidgetItem* dvrItem) {
  for (const IpcamHolderPtr& channel : channels) {
    (this->*fill)(channel, NewChildItem(dvrItem, channelItemType_, channel->GetIndex()));
  }
}

void RosterTreeDvrCategory::SetChannelItem(const IpcamHolderPtr& channel, QTreeWidgetItem* item) {
  const trovix::ApplicationSettings::IpCamera& camera = channel->GetSettings();
  item->setData(0, Qt::DisplayRole, QString::fromStdString(camera.name));
  item->setData(0, Qt::DecorationRole,
                ResourceIcon(camera.useCamera ? QStringLiteral("ipcam_add.png") : QStringLiteral("ipcam_delete.png")));
}

void RosterTreeDvrCategory::SetDisabledChannelItem(const IpcamHolderPtr& channel, QTreeWidgetItem* item) {
  item->setData(0, Qt::DisplayRole, QString::fromStdString(channel->GetSettings().name));
  item->setData(0, Qt::DecorationRole, ResourceIcon(QStringLiteral("ipcam_disabled.png")));
}

// Gives null for a DVR item as well: its parent is the top-level item, which isn't a child of
// itself, so HolderForItem finds nothing.
IpcamHolderPtr RosterTreeDvrCategory::ChannelHolderForItem(QTreeWidgetItem* item) const {
  if (item == nullptr || item->parent() == nullptr) return IpcamHolderPtr();
  const DvrHolderPtr dvr = HolderForItem(item->parent());
  if (!dvr) return IpcamHolderPtr();
  const int position = item->parent()->indexOfChild(item);
  if (position < 0) return IpcamHolderPtr();
  if (position < dvr->ChannelCount()) return dvr->GetChannels()[static_cast<std::size_t>(position)];
  // With 4 active channels, position 5 becomes disabled channel 1; if there are 2 disabled ones,
  // position 6 becomes 2 and gives null.
  const int disabled = position - dvr->ChannelCount();
  if (disabled < dvr->DisabledChannelCount()) return dvr->GetDisabledChannels()[static_cast<std::size_t>(disabled)];
  return IpcamHolderPtr();
}

void RosterTreeDvrCategory::OnAddDvr() {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.manufacturer = QStringLiteral("Hikvision");
  AddDvr(dvr, false);
}

void RosterTreeDvrCategory::OnDeviceAddByUpnp() {
  TrayMenuLock lock(host_.Window().TrayMenu());
  trovix::DeviceLookupDialog dialog(&host_.DeviceLookup(), trovix::DeviceLookupDialog::kDvrs);
  dialog.exec();
}

void RosterTreeDvrCategory::OnDeviceUse(bool flag) {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr) return;
  if (item->type() == childItemType_) {
    SetCurrentUse(flag);
  } else if (item->type() == channelItemType_) {
    const IpcamHolderPtr channel = ChannelHolderForItem(item);
    if (!channel) return;
    channel->GetSettings().useCamera = flag;
    // Draws the active look, which fits because OnContextMenu offers the use actions for active
    // channels only.
    SetChannelItem(channel, item);
    host_.CommitChange();
  }
}

void RosterTreeDvrCategory::OnDeviceNotUse() { OnDeviceUse(false); }

void RosterTreeDvrCategory::OnDevicePreview() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr || item->type() != channelItemType_) return;
  const IpcamHolderPtr channel = ChannelHolderForItem(item);
  if (!channel) return;
  if (RunCameraPreview(channel->GetSettings(), host_)) settingsAction_->trigger();
}

void RosterTreeDvrCategory::OnDeviceSettings() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr) return;
  if (item->type() == childItemType_) {
    EditDvr(item);
  } else if (item->type() == channelItemType_) {
    EditChannel(item);
  }
}

void RosterTreeDvrCategory::EditDvr(QTreeWidgetItem* item) {
  const DvrHolderPtr holder = HolderForItem(item);
  if (!holder) return;
  trovix::ApplicationSettings::Dvr dvr = holder->GetSettings();
  const int channelCount = holder->ChannelCount();
  const int disabledCount = holder->DisabledChannelCount();
  // TakeChannelMaps strips the channel cameras from a record, so they are gathered from the
  // holders again for the dialog to edit.
  dvr.channelCameras = MakeChannelCameraMap(holder->GetChannels(), dvr.streams);
  dvr.disabledChannelCameras = MakeChannelCameraMap(holder->GetDisabledChannels(), dvr.disabledStreams);
  {
    TrayMenuLock lock(host_.Window().TrayMenu());
    if (!RunDvrSettingsDialog(dvr, settings_, host_.Window().DialogParent(), DvrSettingsTitle())) return;
  }
  ChannelCameraMap channels;
  ChannelCameraMap disabledChannels;
  const trovix::ApplicationSettings::Archive archive = TakeChannelMaps(dvr, channels, disabledChannels);
  // Must come before BindChannelsFromMaps, which writes new stream maps into the holder's record;
  // storing this copy afterwards would put back the ones it still carries.
  holder->SetDvr(dvr);
  BindChannelsFromMaps(holder, channels, disabledChannels);
  SetDvrArchive(holder, archive);
  RefreshItem(holder, item, false);
  // Both counts are compared, not their sum: going from 4 active and 2 disabled channels to 5 and
  // 1 keeps six items but moves the boundary between the two kinds.
  if (holder->ChannelCount() != channelCount || holder->DisabledChannelCount() != disabledCount) {
    DeleteChildItems(item);
    AddChannelItems(holder->GetChannels(), &RosterTreeDvrCategory::SetChannelItem, item);
    AddChannelItems(holder->GetDisabledChannels(), &RosterTreeDvrCategory::SetDisabledChannelItem, item);
    host_.Window().Tree()->expandItem(item);
  }
  host_.CommitChange();
}

void RosterTreeDvrCategory::EditChannel(QTreeWidgetItem* item) {
  const IpcamHolderPtr channel = ChannelHolderForItem(item);
  if (!channel) return;
  const bool disabled = item->parent()->indexOfChild(item) >= HolderForItem(item->parent())->ChannelCount();
  trovix::ApplicationSettings::IpCamera camera = channel->GetSettings();
  {
    TrayMenuLock lock(host_.Window().TrayMenu());
    if (!RunIpcamSettingsDialog(camera, settings_, host_.Window().DialogParent(), EmptyDialogTitle())) return;
  }
  channel->GetSettings() = camera;
  if (disabled) {
    SetDisabledChannelItem(channel, item);
  } else {
    SetChannelItem(channel, item);
  }
  host_.CommitChange();
}

void RosterTreeDvrCategory::OnDeviceRemove() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr) return;
  if (item->type() == childItemType_) {
    const DvrHolderPtr holder = HolderForItem(item);
    if (!holder) return;
    const QString question = Texts::tr("Are you sure you want to remove %1 and all of its channels?");
    // AskYesNoQuestion shows rich text, so the name is escaped to keep angle brackets and
    // ampersands literal.
    if (!host_.Window().AskYesNo(question.arg(holder->GetSettings().name.toHtmlEscaped()))) return;
    ReleaseRemoteArchive(settings_, holder->GetArchive().id);
    holders_.erase(holders_.begin() + TopItem()->indexOfChild(item));
    // Indices must match positions before the items are rebuilt. After removing the middle of
    // three DVRs the last holder still has index 2 but its item would be at 1, so FillChannelItems
    // would find no item and leave out its channels.
    RenumberHolders();
    RebuildItems();
    FillChannelItems();
    RefreshItems();
    host_.CommitChange();
  } else if (item->type() == channelItemType_) {
    QTreeWidgetItem* dvrItem = item->parent();
    const DvrHolderPtr holder = HolderForItem(dvrItem);
    if (!holder) return;
    const int disabled = dvrItem->indexOfChild(item) - holder->ChannelCount();
    // Only disabled channels can be removed; an active one gives a negative number and nothing
    // changes.
    if (disabled < 0 || disabled >= holder->DisabledChannelCount()) return;
    auto& disabledChannels = holder->GetDisabledChannels();
    trovix::ApplicationSettings::Dvr dvr = holder->GetSettings();
    // The stream entry is found by the channel's camera id, so it goes before the holder that
    // supplies the id.
    dvr.disabledStreams.erase(disabledChannels[static_cast<std::size_t>(disabled)]->GetSettings().id);
    holder->SetDvr(dvr);
    disabledChannels.erase(disabledChannels.begin() + disabled);
    RefreshItem(holder, dvrItem, false);
    // This deletes item too, so it must not be used below; dvrItem stays and gets its channels
    // back, active ones first.
    DeleteChildItems(dvrItem);
    AddChannelItems(holder->GetChannels(), &RosterTreeDvrCategory::SetChannelItem, dvrItem);
    AddChannelItems(disabledChannels, &RosterTreeDvrCategory::SetDisabledChannelItem, dvrItem);
    host_.CommitChange();
  }
}

}  // namespace trovix
