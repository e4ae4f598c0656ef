/*
 * Supplies the defaults, conversions and id rules that go with the settings records. A webcam
 * becomes a camera record through MakeIpCameraFromWebcam, which packs its device link and frame
 * size into a "webcam" URL. Archive ids depend on kDefaultArchiveId: DefaultArchiveId falls back
 * to it, and NewArchiveId keeps it from being handed to another archive. Those two functions
 * change the settings passed in, so callers must not treat them as plain queries.
 */
#include "config/ApplicationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include "common/AppPaths.h"
#include "config_schema/camera_schedules.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"

namespace trovix {

const utils::EntityId kDefaultArchiveId = utils::EntityId::FromInt(0);

ApplicationSettings::IpCamera::IpCamera() {
  // Registered by name on first use so that the record can travel in queued calls.
  static const int kMetaTypeId = qRegisterMetaType<ApplicationSettings::IpCamera>("ApplicationSettings::IpCamera");
  (void)kMetaTypeId;
}

ApplicationSettings::WebCamera::WebCamera() { utils::MakeWeekSchedule(1, schedule); }

QString NewArchiveUuid() { return CreateUuidString(); }

ApplicationSettings::Archive MakeDefaultArchive() {
  ApplicationSettings::Archive archive;
  archive.id = kDefaultArchiveId;
  archive.uuid = NewArchiveUuid();
  archive.useArchive = true;
  archive.path = trovix::GetDataFilePath(QStringLiteral("archive"));
  // The name is stored as text in the language active at this moment.
  archive.name = QCoreApplication::translate("ApplicationSettings", "Local archive");
  archive.isDefault = true;
  archive.isLocal = true;
  archive.sizeLimit = 5;
  archive.sizeToCleanup = 1;
  archive.useEventLog = false;
  archive.maxEventLogSize = 10;
  return archive;
}

bool IsInvalidCameraId(const ApplicationSettings::IpCamera& camera) { return !camera.id.IsValid(); }

QSize WebcamResolutionSize(std::int32_t resolution) {
  switch (resolution) {
    case 1: return QSize(640, 480);
    case 2: return QSize(320, 240);
    default: return QSize(1280, 720);
  }
}

ApplicationSettings::IpCamera MakeIpCameraFromWebcam(const ApplicationSettings::WebCamera& webcam,
                                                     std::int32_t resolution, bool createDummy,
                                                     ApplicationSettings::IpCamera base) {
  // Fields not assigned below keep the value from `base`, so a setting that a webcam cannot hold
  // survives the conversion.
  ApplicationSettings::IpCamera camera = std::move(base);
  camera.name = webcam.name.toStdString();
  camera.id = webcam.id;
  camera.archiveId = webcam.archiveId;
  camera.localArchiveId = webcam.archiveId;
  camera.audioInputDeviceIndex = webcam.audioInputDeviceIndex;
  camera.audioInputDeviceName = webcam.audioInputDeviceName.toStdString();
  camera.mdSensitivity = webcam.mdSensitivity;
  camera.recordMode = webcam.recordMode;
  camera.schedule = webcam.schedule;
  camera.mdExcludedZoneList = webcam.mdExcludedZoneList;
  camera.useSoundDetector = webcam.useSoundDetector;
  camera.soundDetectorThreshold = webcam.soundDetectorThreshold;
  camera.mdType = webcam.mdType;
  camera.useCamera = webcam.inUse;
  camera.analytics = webcam.analytics;
  camera.recordQuality = "high";
  // Index 0 with an empty name means no sound; a name turns sound on even when the index is -1.
  camera.useSound = webcam.audioInputDeviceIndex > 0 || !webcam.audioInputDeviceName.isEmpty();

  const QSize size = WebcamResolutionSize(resolution);
  utils::StringPairList query;
  query.AddValue("id", webcam.deviceLink.toUtf8().toStdString());
  query.AddValue("width", static_cast<unsigned int>(size.width()));
  query.AddValue("height", static_cast<unsigned int>(size.height()));
  // The key is left out altogether when no dummy is wanted.
  if (createDummy) query.AddValue("doCreateDummyIfNotFound", true);
  camera.streamHigh.url = "webcam://?" + utils::BuildQueryString(query);

  camera.useExternalAudioSource = true;
  camera.useSoftwareMotionDetector = true;
  camera.useCameraMotionDetector = false;
  return camera;
}

QString StreamHost(const std::string& url) {
  return QUrl(QString::fromStdString(url), QUrl::TolerantMode).host(QUrl::FullyDecoded);
}

bool IsLocalPath(const QString& path) {
  const QString withSlashes = QDir::fromNativeSeparators(path);
  utils::Url url;
  // A text that does not parse as a URL is taken for a folder.
  if (!url.Parse(withSlashes.toUtf8().toStdString(), true)) return true;
  // A one-letter scheme is a drive letter: "C:/video" is local, while "ftp" with its three letters
  // marks a URL. An empty scheme counts as local too.
  return url.Scheme().size() < 2;
}

bool IsDefaultArchive(const ApplicationSettings::Archive& archive) { return archive.isDefault; }

utils::EntityId DefaultArchiveId(ApplicationSettings& settings) {
  // The map is ordered by id, so the lowest flagged id wins.
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) return entry.first;
  }
  // An existing record under this id is left untouched, and repeated calls do not replace the uuid
  // made by the first.
  if (settings.archives.count(kDefaultArchiveId) == 0) {
    ApplicationSettings::Archive archive;
    archive.id = kDefaultArchiveId;
    archive.uuid = NewArchiveUuid();
    settings.archives[kDefaultArchiveId] = archive;
  }
  return kDefaultArchiveId;
}

utils::EntityId NewArchiveId(ApplicationSettings& settings) {
  const utils::EntityId id = settings.archiveIdGenerator.GenerateId();
  // When the generator yields the reserved id, that draw is dropped and the next one taken. The
  // map is not touched; storing an archive under the new id is up to the caller.
  return id == kDefaultArchiveId ? settings.archiveIdGenerator.GenerateId() : id;
}

}  // namespace trovix
