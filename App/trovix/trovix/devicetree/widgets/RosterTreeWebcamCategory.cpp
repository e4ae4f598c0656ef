/*
 * Keeps the list of webcams in step with the devices that are plugged in. While the server is
 * stopped, a timer polls: the present webcams are enumerated, joined with the saved records by
 * device link, and compared with the holders on show; only differences reach the tree. A saved
 * webcam that is not present stays listed through a holder without a device. Joining can empty the
 * settings' webcam list, so loading and polling write it again from the holders. Preview and
 * settings dialogs stop the timer while they are open.
 */
#include "devicetree/widgets/RosterTreeWebcamCategory.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTimerEvent>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "camerasettings/widgets/DeviceSettingsRunners.h"
#include "devicetree/widgets/DeviceTreeHelpers.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "platform/viddb/audio_input.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RosterTreeWebcamCategory)
};

}  // namespace

namespace {

// The first default archive in the map's order, or a default-constructed id when there is none.
utils::EntityId FirstDefaultArchiveId(const trovix::ApplicationSettings& settings) {
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) return entry.first;
  }
  return utils::EntityId();
}

// The target size when the webcam offers it, else the first size at least as
// wide, else the largest. `sizes` is sorted.
std::pair<unsigned, unsigned> ChooseResolution(const webcam::Webcam::Resolutions& sizes,
                                               std::pair<unsigned, unsigned> target) {
  // With 320x240, 640x480 and 1280x720 on offer, a target of 640x480 is taken as it is, 800x600
  // gives 1280x720 as the first that is wide enough, and 1920x1080 falls back to 1280x720.
  if (std::find(sizes.begin(), sizes.end(), target) != sizes.end()) return target;
  const auto wide =
      std::find_if(sizes.begin(), sizes.end(), [&target](const auto& size) { return size.first >= target.first; });
  // The list must not be empty, as back() would then be undefined; CreateWebcamHolders skips
  // webcams without sizes. Pairs sort by width and then height, so the last is the widest.
  return wide != sizes.end() ? *wide : sizes.back();
}

std::string SizeText(const std::pair<unsigned, unsigned>& size) {
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

bool SameWantedSize(const webcam::Webcam& a, const webcam::Webcam& b) {
  int aWidth = 0;
  int aHeight = 0;
  int bWidth = 0;
  int bHeight = 0;
  a.GetResolution(aWidth, aHeight);
  b.GetResolution(bWidth, bHeight);
  return aWidth == bWidth && aHeight == bHeight;
}

}  // namespace

// Reads the same archive that FirstDefaultArchiveId finds; without a default archive the result is
// 0.
int DefaultWebcamResolution(const trovix::ApplicationSettings& settings) {
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) return entry.second.webcamResolution;
  }
  return 0;
}

void CreateWebcamHolders(std::vector<WebcamHolderPtr>& holders, int resolution) {
  holders.clear();
  std::vector<std::shared_ptr<webcam::Webcam>> webcams;
  // A failed enumeration leaves the list empty. MergeWebcamSettings then adds every saved webcam
  // as a holder without a device.
  if (!webcam::Webcam::Enumerate(webcams)) {
    ULX_ERROR(trovix) << "Faild to enumerate webcams!";
    return;
  }
  const QSize targetSize = trovix::WebcamResolutionSize(resolution);
  const std::pair<unsigned, unsigned> target(static_cast<unsigned>(targetSize.width()),
                                             static_cast<unsigned>(targetSize.height()));
  for (const auto& webcam : webcams) {
    webcam::Webcam::Resolutions sizes;
    webcam->GetSupportedResolutions(sizes);
    if (sizes.empty()) continue;
    // ChooseResolution depends on this order, both for the first wide enough size and for the
    // largest.
    std::sort(sizes.begin(), sizes.end());
    const auto chosen = ChooseResolution(sizes, target);
    const std::string name = QString::fromStdWString(webcam->GetName()).toStdString();
    std::string sizeList;
    for (const auto& size : sizes) sizeList += (sizeList.empty() ? "" : ", ") + SizeText(size);
    ULX_INFO(trovix) << "Webcam info: name=`" << name << "', resolutions=[" << sizeList << "], targetResolution=["
                     << SizeText(chosen) << "]";
    // A webcam that refuses the size gets no holder, so for the rest of the code it counts as not
    // present.
    if (!webcam->SetResolution(static_cast<int>(chosen.first), static_cast<int>(chosen.second))) {
      ULX_ERROR(trovix) << "Failed to set webcam resolution: name=`" << name << "'";
      continue;
    }
    ULX_INFO(trovix) << "Webcam resolution is successfully configured: name=`" << name << "', targetResolution=["
                     << SizeText(chosen) << "]";
    const WebcamHolderPtr holder = MakeWebcamHolder(webcam);
    // Skipped webcams leave no gap, since the number is the count of holders made so far.
    holder->SetIndex(static_cast<int>(holders.size()));
    holders.push_back(holder);
  }
}

// Gives each present webcam its saved record, adds a holder for each record whose device is
// absent, then fills in missing ids and archives. A caller has to write the holders back
// afterwards, because the first step may empty the settings' list.
void MergeWebcamSettings(trovix::ApplicationSettings& settings, std::vector<WebcamHolderPtr>& holders) {
  // One configured webcam and one different webcam present: the configured
  // one has moved to another port or been replaced, and keeps its settings.
  if (settings.webCameras.size() == 1 && holders.size() == 1 &&
      holders.front()->GetDeviceLink() != settings.webCameras.front().deviceLink) {
    // Copied before the list is cleared, which would destroy the original. If link A is saved and
    // only link B is present, the record moves to B; clearing keeps the loop below from adding
    // another holder for A.
    trovix::ApplicationSettings::WebCamera record = settings.webCameras.front();
    record.deviceLink = holders.front()->GetDeviceLink();
    holders.front()->GetSettings() = record;
    settings.webCameras.clear();
  }
  for (const trovix::ApplicationSettings::WebCamera& record : settings.webCameras) {
    const auto present = std::find_if(holders.begin(), holders.end(), [&record](const WebcamHolderPtr& holder) {
      return holder->GetDeviceLink() == record.deviceLink;
    });
    if (present != holders.end()) {
      (*present)->GetSettings() = record;
      continue;
    }
    // No device is passed in, which marks the webcam as absent. Such holders are numbered after
    // the ones before them in the list.
    const WebcamHolderPtr holder = MakeWebcamHolder();
    holder->SetIndex(static_cast<int>(holders.size()));
    holder->GetSettings() = record;
    holders.push_back(holder);
  }
  const utils::EntityId defaultArchive = FirstDefaultArchiveId(settings);
  for (const WebcamHolderPtr& holder : holders) {
    trovix::ApplicationSettings::WebCamera& record = holder->GetSettings();
    // Runs after the matching, so a webcam with a saved record keeps its id and only a new one
    // gets a generated id. Once that is saved, the next merge finds it in the settings and does
    // not generate another.
    if (!record.id.IsValid()) record.id = settings.cameraIdGenerator.GenerateId();
    if (!record.archiveId.IsValid()) record.archiveId = defaultArchive;
  }
}

RosterTreeWebcamCategory::RosterTreeWebcamCategory(trovix::ApplicationSettings& settings, CategoryHost& host)
    : RosterTreeTemplateCategory<WebcamHolderPtr>(settings, host, kWebcamTopItemType, kWebcamItemType, true) {}

RosterTreeWebcamCategory::~RosterTreeWebcamCategory() { updateTimer_.stop(); }

std::shared_ptr<RosterTreeWebcamCategory> CreateWebcamCategory(trovix::ApplicationSettings& settings,
                                                               CategoryHost& host) {
  std::shared_ptr<RosterTreeWebcamCategory> category(new RosterTreeWebcamCategory(settings, host));
  category->Init();
  return category;
}

void RosterTreeWebcamCategory::CreateActions() {
  previewAction_ = new QAction(this);
  settingsAction_ = new QAction(this);
  useAction_ = new QAction(ResourceIcon(QStringLiteral("webcam_add.png")), QString(), this);
  notUseAction_ = new QAction(ResourceIcon(QStringLiteral("webcam_delete.png")), QString(), this);
  removeAction_ = new QAction(this);
  connect(previewAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraPreview);
  connect(settingsAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraSettings);
  // OnCameraUse is overloaded, so its plain name would be ambiguous here. The bool form would also
  // receive the action's checked state, which is false for an action that is not checkable, and so
  // switch the webcam off.
  connect(useAction_, &QAction::triggered, this, [this] { OnCameraUse(); });
  connect(notUseAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraNotUse);
  connect(removeAction_, &QAction::triggered, this, &RosterTreeWebcamCategory::OnCameraRemove);
  Retranslate();
}

void RosterTreeWebcamCategory::Retranslate() {
  previewAction_->setText(Texts::tr("Preview..."));
  settingsAction_->setText(Texts::tr("Settings..."));
  useAction_->setText(Texts::tr("Use this camera"));
  notUseAction_->setText(Texts::tr("Don't use this camera"));
  removeAction_->setText(Texts::tr("Remove"));
  RosterTreeObjectCategory::Retranslate();
}

// Treated as if the server had just stopped, so that polling begins at once.
void RosterTreeWebcamCategory::ConnectToTree() { OnServerStateChanged(ServerState::kStopped); }

QString RosterTreeWebcamCategory::Title() const { return Texts::tr("Webcams"); }

QString RosterTreeWebcamCategory::ItemIconName(const WebcamHolderPtr& holder, bool /*error*/) const {
  // Use and presence combine in the name: a webcam that is in use but absent gets
  // webcam_add_removed.png.
  QString name = holder->GetSettings().inUse ? QStringLiteral("webcam_add") : QStringLiteral("webcam_delete");
  if (holder->IsDeviceMissing()) name += QStringLiteral("_removed");
  return name + QStringLiteral(".png");
}

void RosterTreeWebcamCategory::DecorateItem(const WebcamHolderPtr& holder, QTreeWidgetItem* item) const {
  // Black at alpha 130 of 255 makes the text of an absent webcam look faded.
  item->setData(0, Qt::ForegroundRole, QBrush(QColor(0, 0, 0, holder->IsDeviceMissing() ? 130 : 255)));
}

void RosterTreeWebcamCategory::LoadFromSettings() {
  // Merges into the holders already in the list instead of replacing them.
  MergeWebcamSettings(settings_, holders_);
  RebuildItems();
  // Needed right after the merge, which may have emptied the settings' list and given out new ids
  // and archives.
  SaveToSettings();
}

void RosterTreeWebcamCategory::SaveToSettings() {
  std::vector<trovix::ApplicationSettings::WebCamera>& records = settings_.webCameras;
  records.clear();
  records.reserve(holders_.size());
  for (const WebcamHolderPtr& holder : holders_) records.push_back(holder->GetSettings());
}

// Compares a fresh enumeration with the holders on show and changes only what differs. Holders are
// never removed here: for an unplugged webcam the merge yields a fresh holder with the same link
// and no device, and the known holder then loses its device too. The settings of known holders are
// left alone.
void RosterTreeWebcamCategory::UpdateWebcams() {
  trovix::ApplicationSettings& settings = settings_;
  std::vector<WebcamHolderPtr> fresh;
  CreateWebcamHolders(fresh, DefaultWebcamResolution(settings));
  MergeWebcamSettings(settings, fresh);
  bool changed = false;
  for (const WebcamHolderPtr& found : fresh) {
    const QString link = found->GetDeviceLink();
    const auto known = std::find_if(holders_.begin(), holders_.end(),
                                    [&link](const WebcamHolderPtr& holder) { return holder->GetDeviceLink() == link; });
    if (known == holders_.end()) {
      // A re-bound record can come with the id of a holder still listed.
      const utils::EntityId id = found->GetSettings().id;
      const bool idTaken = std::any_of(holders_.begin(), holders_.end(),
                                       [id](const WebcamHolderPtr& holder) { return holder->GetSettings().id == id; });
      // If webcam A with id 5 gives way to webcam B, the merge hands B the record with id 5 while
      // A's holder is still listed. B gets a new id, so that no two holders share one.
      if (idTaken) found->GetSettings().id = settings.cameraIdGenerator.GenerateId();
      found->SetIndex(static_cast<int>(holders_.size()));
      holders_.push_back(found);
      changed = true;
      continue;
    }
    const auto knownDevice = (*known)->GetWebcam();
    const auto foundDevice = found->GetWebcam();
    // Nothing has changed if the device is absent in both, or present in both with the same size.
    // In that case the known device object is kept and the fresh one dropped; a changed default
    // resolution makes the sizes differ and replaces it.
    const bool same =
        (!knownDevice && !foundDevice) || (knownDevice && foundDevice && SameWantedSize(*knownDevice, *foundDevice));
    if (!same) {
      (*known)->SetWebcam(foundDevice);
      changed = true;
    }
  }
  if (changed) UpdateWebcamItems();
  // A re-binding empties the settings' webcam list; it is filled again here
  // even when the tree has nothing new to show.
  if (changed || settings.webCameras.size() != holders_.size()) SaveToSettings();
}

// Refreshes the existing rows in place, so that a poll does not disturb the selection as a rebuild
// could.
void RosterTreeWebcamCategory::UpdateWebcamItems() {
  QTreeWidgetItem* top = TopItem();
  if (top == nullptr) return;
  // Updating in place can add rows but not take any away, so a shorter list needs the rebuild.
  if (static_cast<int>(holders_.size()) < top->childCount()) {
    RebuildItems();
    return;
  }
  const bool wasEmpty = top->childCount() == 0;
  for (std::size_t i = 0; i < holders_.size(); ++i) {
    const WebcamHolderPtr& holder = holders_[i];
    // An item created with a parent is appended as its last child. With two rows and three
    // holders, rows 0 and 1 are reused and the third is new.
    QTreeWidgetItem* item = static_cast<int>(i) < top->childCount() ? top->child(static_cast<int>(i))
                                                                    : new QTreeWidgetItem(top, childItemType_);
    item->setData(0, Qt::UserRole, holder->GetIndex());
    RefreshItem(holder, item, false);
  }
  top->setHidden(top->childCount() == 0);
  // Expanded only when the first webcam appears, so a group that the user has collapsed stays so
  // at later changes.
  if (wasEmpty && top->childCount() > 0) host_.Window().Tree()->expandItem(top);
}

bool RosterTreeWebcamCategory::OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) {
  if (item == nullptr || item->type() != childItemType_) return false;
  const WebcamHolderPtr holder = HolderForItem(item);
  if (!holder) return true;
  // The menu runs its own event loop, in which the remove action or the poll timer may change
  // holders_. The local holder pointer keeps this record alive until the method ends.
  trovix::ApplicationSettings::WebCamera& record = holder->GetSettings();

  QMenu menu(host_.Window().Tree());
  menu.addAction(record.inUse ? notUseAction_ : useAction_);
  menu.addSeparator();

  QMenu* audio = menu.addMenu(ResourceIcon(QStringLiteral("microphone_group.png")), Texts::tr("Set audio input"));
  QAction* notSetUp = audio->addAction(Texts::tr("Not set up"));
  // Only the audio entries carry data; that is how the code after the menu tells them from the
  // other actions. An index of -1 stands for no audio input.
  notSetUp->setData(-1);
  const std::vector<vid_db::audio_input::DeviceInfo> devices = vid_db::audio_input::GetDeviceInfoList();
  if (!devices.empty()) audio->addSeparator();
  QAction* current = nullptr;
  for (const vid_db::audio_input::DeviceInfo& device : devices) {
    const QString name = QString::fromUtf8(device.name.c_str());
    if (name.isEmpty()) continue;
    QAction* action = audio->addAction(name);
    action->setData(device.index);
    if (name != record.audioInputDeviceName) continue;
    // The name decides, and the saved index only settles ties. With two devices of the same name
    // at 1 and 3, a saved 3 checks the second, while a saved 5 leaves the first checked.
    if (current == nullptr || device.index == record.audioInputDeviceIndex) current = action;
  }
  // A saved device that is not connected is still shown as the current choice, but disabled so
  // that it cannot be picked. The separator is added only if the device list above has not already
  // brought one.
  if (current == nullptr && !record.audioInputDeviceName.isEmpty()) {
    if (devices.empty()) audio->addSeparator();
    current = audio->addAction(record.audioInputDeviceName);
    current->setData(-1);
    current->setEnabled(false);
  }
  if (current == nullptr) current = notSetUp;
  current->setCheckable(true);
  current->setChecked(true);

  menu.addSeparator();
  // Removal is offered for absent webcams only, since a present one would be found and listed
  // again by the next poll.
  if (holder->IsDeviceMissing()) {
    menu.addAction(removeAction_);
    menu.addSeparator();
  }
  menu.addAction(settingsAction_);
  menu.addAction(previewAction_);

  QAction* chosen = menu.exec(host_.Window().Tree()->mapToGlobal(pos));
  // The result is null when the menu is dismissed. For actions without data the connected slots
  // have already done the work.
  if (chosen != nullptr && chosen->data().isValid()) {
    const int index = chosen->data().toInt();
    record.audioInputDeviceIndex = index;
    // Choosing "Not set up" has index -1 and clears the saved name, so the entry's own text is
    // never stored as a device name.
    record.audioInputDeviceName = index >= 0 ? chosen->text() : QString();
    host_.CommitChange();
  }
  return true;
}

void RosterTreeWebcamCategory::OnCameraUse(bool use) { SetCurrentUse(use); }

void RosterTreeWebcamCategory::OnCameraUse() { SetCurrentUse(true); }

void RosterTreeWebcamCategory::OnCameraNotUse() { SetCurrentUse(false); }

void RosterTreeWebcamCategory::OnCameraPreview() {
  // A poll sets the resolution of every webcam it finds, the previewed one included, so it must
  // not run during the preview. The catch block makes sure that polling resumes when the preview
  // throws.
  OnStopUpdating();
  try {
    PreviewCurrent();
  } catch (...) {
    OnStartUpdating();
    throw;
  }
  OnStartUpdating();
}

void RosterTreeWebcamCategory::OnCameraSettings() {
  OnStopUpdating();
  try {
    EditCurrent();
  } catch (...) {
    OnStartUpdating();
    throw;
  }
  OnStartUpdating();
}

void RosterTreeWebcamCategory::EditCurrent() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr || item->type() != childItemType_) return;
  const WebcamHolderPtr holder = HolderForItem(item);
  if (!holder) return;
  // The dialog works on a copy, which reaches the holder only when it is accepted.
  trovix::ApplicationSettings::WebCamera record = holder->GetSettings();
  {
    TrayMenuLock lock(host_.Window().TrayMenu());
    if (!RunWebcamSettingsDialog(record, settings_, host_.Window().DialogParent(), EmptyDialogTitle())) return;
  }
  holder->GetSettings() = record;
  RefreshItem(holder, item, false);
  host_.CommitChange();
}

void RosterTreeWebcamCategory::OnCameraRemove() {
  QTreeWidgetItem* item = CurrentItem();
  if (item == nullptr || item->type() != childItemType_) return;
  const int position = TopItem()->indexOfChild(item);
  // indexOfChild gives -1 for an item that is not under the group, and the row must also exist in
  // holders_ before it is used for the erase.
  if (position < 0 || position >= static_cast<int>(holders_.size())) return;
  holders_.erase(holders_.begin() + position);
  RenumberHolders();
  RebuildItems();
  RefreshItems();
  host_.CommitChange();
}

void RosterTreeWebcamCategory::OnStartUpdating() {
  // Updates at once so that the tree does not wait for the first interval. Starting a timer that
  // is already running begins its interval anew.
  UpdateWebcams();
  updateTimer_.start(updateIntervalMs_, this);
}

void RosterTreeWebcamCategory::OnStopUpdating() { updateTimer_.stop(); }

// Polling covers the time from stopped to starting; other states leave the timer as it is.
void RosterTreeWebcamCategory::OnServerStateChanged(ServerState::State_t state) {
  if (state == ServerState::kStopped) {
    OnStartUpdating();
  } else if (state == ServerState::kStarting) {
    OnStopUpdating();
  }
}

void RosterTreeWebcamCategory::timerEvent(QTimerEvent* event) {
  // Timers other than the polling one are passed on to QObject.
  if (event->timerId() == updateTimer_.timerId()) {
    UpdateWebcams();
  } else {
    QObject::timerEvent(event);
  }
}

}  // namespace trovix
