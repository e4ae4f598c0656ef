/*
 * Lets the user set the default archive's folder, size limit and on/off switch, working directly
 * on the wizard's shared settings. The constructor fills the fields from the record, and
 * StoreValues writes them back when the page is left with Next or the archive manager is opened.
 * The manager edits a copy; only when it is accepted are the archives, the cameras' archive
 * choices and the id generator taken over, and the removed folders gathered for the caller.
 */
#include "wizard/widgets/SetupWizardArchivePage.h"

#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QWizard>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "appsettings/ArchiveRules.h"
#include "appsettings/widgets/ArchiveSettings.h"
#include "appsettings/widgets/ArchiveValidator.h"
#include "appsettings/widgets/LocalArchiveManager.h"
#include "common/AppPaths.h"
#include "ui_SetupWizardArchivePage.h"

namespace trovix {

namespace {

const char kLockPicture[] = ":/trovix/wizard/app_resources/wizard/lock_28x28px.png";
// The finish page follows.
constexpr int kNextPageId = 7;

// The webcam encoding and event log values of an archive: they belong to the
// default archive, whichever that is.
void TakeDefaultOnlyValues(ApplicationSettings::Archive& to, const ApplicationSettings::Archive& from) {
  to.webcamBitRate = from.webcamBitRate;
  to.webcamFrameRate = from.webcamFrameRate;
  to.webcamVideoFormat = from.webcamVideoFormat;
  to.webcamResolution = from.webcamResolution;
  to.useEventLog = from.useEventLog;
  to.maxEventLogSize = from.maxEventLogSize;
}

// The cameras of the DVR/NVR channels, which the wizard keeps inside the DVR
// records while it runs, in a fixed order.
std::vector<ApplicationSettings::IpCamera*> ChannelCameras(ApplicationSettings& settings) {
  // Order: DVR/NVRs as listed, for each the enabled channels before the disabled ones, each map by
  // its key. OpenArchiveManager calls this twice and matches the results by position. The pointers
  // lead into the settings and hold only while the DVR/NVR list and its maps stay unchanged.
  std::vector<ApplicationSettings::IpCamera*> cameras;
  for (ApplicationSettings::Dvr& dvr : settings.dvrs) {
    for (auto* channels : {&dvr.channelCameras, &dvr.disabledChannelCameras}) {
      for (auto& entry : *channels) cameras.push_back(&entry.second);
    }
  }
  return cameras;
}

}  // namespace

SetupWizardArchivePage::SetupWizardArchivePage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header,
                                               DiskSpaceQuery diskSpace)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardArchivePage>()),
      settings_(&state.Settings()),
      diskSpace_(std::move(diskSpace)) {
  ui_->setupUi(this);
  connect(ui_->pbAdvancedArchive, &QPushButton::clicked, this, &SetupWizardArchivePage::OpenArchiveManager);

  // operator[] creates a record if the map has none under this id.
  ApplicationSettings::Archive& archive = settings_->archives[DefaultArchiveId(*settings_)];
  // The server resolves a relative folder against its own directory, not the
  // data directory the wizard runs in: the folder is stored in full.
  if (archive.path.isEmpty()) archive.path = QDir::toNativeSeparators(GetDataFilePath(QStringLiteral("archive")));
  // Created as soon as the page is built, missing parent folders included, before the user has
  // confirmed the path.
  if (!QDir(archive.path).exists()) QDir().mkpath(archive.path);

  ui_->pathEdit->setText(archive.path);
  // The limit is unsigned and the spin box takes an int: without the cap 4294967295 would turn
  // into -1; with it the box is given 2147483647.
  ui_->sizeLimitSpin->setValue(static_cast<int>(std::min<std::uint32_t>(archive.sizeLimit, INT_MAX)));
  ui_->archiveGB->setChecked(archive.useArchive);
  // clicked, not toggled: setChecked in OpenArchiveManager must not switch the other archives.
  connect(ui_->archiveGB, &QGroupBox::clicked, this, &SetupWizardArchivePage::DisableAllArchives);

  // Passes the member, because the parameter was moved from in the initializer list.
  validator_ = new ArchiveValidator(ui_->pathEdit, ui_->changePathBtn, ui_->sizeLimitSpin, ui_->sizeLimitLabel, this,
                                    diskSpace_);
  validator_->SetFloorMiB(archive.criticalAvailDiskSpace);
  ui_->label_3->setPixmap(QPixmap(QString::fromLatin1(kLockPicture)));
  ui_->headerWidget->Setup(header);
}

SetupWizardArchivePage::~SetupWizardArchivePage() = default;

int SetupWizardArchivePage::nextId() const { return kNextPageId; }

// Works in both directions: checking the box also switches on local archives that had been off one
// by one. Archives that are not local keep their state.
void SetupWizardArchivePage::DisableAllArchives(bool isChecked) {
  for (auto& entry : settings_->archives) {
    if (entry.second.isLocal) entry.second.useArchive = isChecked;
  }
}

void SetupWizardArchivePage::StoreValues() {
  ApplicationSettings::Archive& archive = settings_->archives[DefaultArchiveId(*settings_)];
  archive.useArchive = ui_->archiveGB->isChecked();
  archive.path = ui_->pathEdit->text();
  archive.sizeLimit = static_cast<std::uint32_t>(ui_->sizeLimitSpin->value());
}

// A switched-off archive is stored without checks. A failed check returns before StoreValues, so
// the settings stay as they were and the wizard stays on this page.
bool SetupWizardArchivePage::validatePage() {
  if (ui_->archiveGB->isChecked()) {
    const QString folder = ui_->pathEdit->text();
    const utils::EntityId self = DefaultArchiveId(*settings_);
    if (IsLocalPath(folder) && RefuseFolderInUse(this, settings_->archives, self, folder)) return false;
    if (!validator_->Check()) return false;
  }
  StoreValues();
  return true;
}

void SetupWizardArchivePage::OpenArchiveManager() {
  // Stored without validatePage's checks, so the manager starts from what the fields show. The
  // values stay in the settings even if the manager is cancelled.
  StoreValues();

  // The manager moves the cameras of a removed archive; the channel cameras
  // held inside the DVR records go to it as IP cameras after the others and
  // take their new archives back from the same places.
  ApplicationSettings handed = *settings_;
  // Marks where the channel cameras start: with 3 IP cameras and 2 channels, the channels sit at 3
  // and 4.
  const std::size_t ipCameraCount = handed.ipCameras.size();
  for (const ApplicationSettings::IpCamera* camera : ChannelCameras(*settings_)) handed.ipCameras.push_back(*camera);

  LocalArchiveManager manager(handed, this, diskSpace_);
  if (manager.exec() != QDialog::Accepted) return;
  // Appended, since the manager can be opened several times on one page.
  removedFolders_.insert(removedFolders_.end(), manager.RemovedFolders().begin(), manager.RemovedFolders().end());
  ApplicationSettings edited = manager.GetSettings();

  // The record the page will show. If the manager left no default archive, it stays switched off
  // and has no valid id.
  ApplicationSettings::Archive shown;
  shown.useArchive = false;
  const utils::EntityId newDefault = FindDefaultArchiveId(edited.archives);
  if (newDefault.IsValid()) shown = edited.archives.at(newDefault);
  const utils::EntityId oldDefault = FindDefaultArchiveId(settings_->archives);
  // If the default goes from A to B, B takes A's webcam and event log values and A falls back to
  // the initial ones. If A stays the default, it is reset here too, but writing the shown record
  // back below restores its values. This must run before the archives are replaced, as the old
  // values are read from there.
  if (oldDefault.IsValid()) {
    const ApplicationSettings::Archive& previous = settings_->archives.at(oldDefault);
    TakeDefaultOnlyValues(shown, previous);
    const auto kept = edited.archives.find(oldDefault);
    if (kept != edited.archives.end()) TakeDefaultOnlyValues(kept->second, ApplicationSettings::Archive());
  }

  ui_->archiveGB->setChecked(shown.useArchive);
  ui_->pathEdit->setText(shown.path);
  ui_->sizeLimitSpin->setValue(static_cast<int>(std::min<std::uint32_t>(shown.sizeLimit, INT_MAX)));
  validator_->SetFloorMiB(shown.criticalAvailDiskSpace);

  settings_->archives = edited.archives;
  // Without a default archive there is no record to put back.
  if (shown.id.IsValid()) settings_->archives[shown.id] = shown;

  // The manager worked on a copy, so the DVR/NVR records here are unchanged and the order matches
  // the one handed over.
  std::vector<ApplicationSettings::IpCamera*> channels = ChannelCameras(*settings_);
  for (std::size_t i = 0; i < channels.size() && ipCameraCount + i < edited.ipCameras.size(); ++i) {
    const ApplicationSettings::IpCamera& moved = edited.ipCameras[ipCameraCount + i];
    channels[i]->archiveId = moved.archiveId;
    channels[i]->localArchiveId = moved.localArchiveId;
  }
  // The appended copies go again; otherwise each channel camera would also stand in the IP camera
  // list.
  if (edited.ipCameras.size() > ipCameraCount) {
    edited.ipCameras.erase(edited.ipCameras.begin() + static_cast<std::ptrdiff_t>(ipCameraCount),
                           edited.ipCameras.end());
  }
  settings_->webCameras = std::move(edited.webCameras);
  settings_->ipCameras = std::move(edited.ipCameras);
  // Without this, an id the manager gave to a new archive could be given out a second time.
  settings_->archiveIdGenerator = edited.archiveIdGenerator;
}

}  // namespace trovix
