/*
 * Copies a QSettings store into ApplicationSettings section by section, with one reader for each
 * group or device array. A missing key leaves the field as it stood, so a default set before a
 * read survives unless the store replaces it. Group ties the store's current group to a scope, and
 * keys are looked up relative to it. Order counts: schedules are found by camera identifier and so
 * follow the cameras, and new identifiers are handed out last, when the stored ones are
 * registered. The result is true whatever the store holds.
 */
#include "config/LegacyImport.h"

#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <json/value.h>

#include <algorithm>
#include <string>

#include "common/AppPaths.h"
#include "config_schema/camera_schedules.h"
#include "korvane_rest/client.h"
#include "platform/viddb/audio_input.h"
#include "platform/viddb/motion_detector.h"

namespace trovix {

namespace {

// Calls apply with the key's value when the store has the key. Conversions
// are QVariant's: a value that does not convert gives its zero value.
template <class Apply>
void IfPresent(const QSettings& store, const char* key, Apply apply) {
  // An absent key gives an invalid QVariant, which tells it apart from a key stored with an empty
  // text or 0.
  const QVariant value = store.value(QLatin1String(key));
  if (value.isValid()) apply(value);
}

void ReadBool(const QSettings& store, const char* key, bool& target) {
  IfPresent(store, key, [&](const QVariant& v) { target = v.toBool(); });
}

// An unsigned value, into a field of whatever integer type holds it.
template <class Integer>
void ReadUnsigned(const QSettings& store, const char* key, Integer& target) {
  IfPresent(store, key, [&](const QVariant& v) { target = static_cast<Integer>(v.toUInt()); });
}

void ReadInt(const QSettings& store, const char* key, std::int32_t& target) {
  IfPresent(store, key, [&](const QVariant& v) { target = v.toInt(); });
}

void ReadString(const QSettings& store, const char* key, QString& target) {
  IfPresent(store, key, [&](const QVariant& v) { target = v.toString(); });
}

void ReadString(const QSettings& store, const char* key, std::string& target) {
  IfPresent(store, key, [&](const QVariant& v) { target = v.toString().toStdString(); });
}

// An identifier, only when the value is an unsigned number.
void ReadId(const QSettings& store, const char* key, utils::EntityId& target) {
  IfPresent(store, key, [&](const QVariant& v) {
    // Without the flag, a text such as "abc" would turn into identifier 0; with it the target
    // keeps its former value.
    bool ok = false;
    const uint id = v.toUInt(&ok);
    if (ok) target = utils::EntityId::FromInt(id);
  });
}

// A stored 250 gives 100, and a text that is not a number gives 0.
std::uint32_t AtMost100(const QVariant& value) { return std::min(value.toUInt(), 100u); }

// Opens a group for the object's lifetime and closes it on every way out, early returns and
// exceptions included. Groups nest: inside an element of a "Devices" array, "Motion Detector"
// means that element's own subgroup. A group left open would shift the keys read after it.
class Group {
 public:
  Group(QSettings& store, const char* name) : store_(store) { store_.beginGroup(QLatin1String(name)); }
  ~Group() { store_.endGroup(); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 private:
  QSettings& store_;
};

void ReadLegacyWindowSettings(QSettings& store, ApplicationSettings& settings) {
  {
    Group group(store, "RosterWindow");
    // This identifier goes to the generator and not to a camera; AssignCameraIds later asks the
    // same generator for free ones.
    IfPresent(store, "lastId", [&](const QVariant& v) {
      bool ok = false;
      const uint id = v.toUInt(&ok);
      if (ok) settings.cameraIdGenerator.AddId(utils::EntityId::FromInt(id));
    });
    IfPresent(store, "geometry", [&](const QVariant& v) { settings.geometry = v.toRect(); });
    ReadBool(store, "isHidden", settings.isHidden);
    ReadBool(store, "isMaximized", settings.isMaximized);
    ReadBool(store, "startWithWindows", settings.startWithWindows);
    ReadBool(store, "openKorvanePage", settings.openKorvanePage);
    ReadString(store, "language", settings.language);
    // An empty language falls back to the default locale, and the cut to two characters then turns
    // a name such as "de_DE" into "de".
    if (settings.language.isEmpty()) settings.language = QLocale().name();
    settings.language.truncate(2);
    ReadBool(store, "notifyUpdates", settings.notifyUpdates);
    ReadBool(store, "hideMainWindow", settings.hideMainWindow);
    ReadBool(store, "useSecureConnection", settings.useSecureConnection);
  }
  // The block above has closed "RosterWindow" by now; otherwise "Network" would be looked up
  // inside it.
  Group group(store, "Network");
  // The default address depends on useSecureConnection, so it is computed after that flag has been
  // read; a stored "apiUrl" then replaces it.
  settings.korvaneApiUrl = QString::fromStdString(korvane_rest::DefaultApiBaseUrl(settings.useSecureConnection));
  ReadString(store, "apiUrl", settings.korvaneApiUrl);
}

void ReadLegacyArchiveSettings(QSettings& store, ApplicationSettings& settings) {
  Group group(store, "Archive");
  ApplicationSettings::Archive archive;
  archive.uuid = NewArchiveUuid();
  ReadBool(store, "useArchive", archive.useArchive);
  archive.path = trovix::GetDataFilePath(QStringLiteral("archive"));
  ReadString(store, "path", archive.path);
  ReadUnsigned(store, "sizeLimit", archive.sizeLimit);
  ReadUnsigned(store, "sizeToCleanup", archive.sizeToCleanup);
  // Above 100 the cleanup size is derived from the limit and overrides the stored one: 5000 gives
  // 100, and 101 gives 2 because the fraction is dropped. At 100 or below the stored value stands.
  if (archive.sizeLimit > 100) archive.sizeToCleanup = static_cast<std::uint32_t>(archive.sizeLimit * 0.02);
  ReadBool(store, "enableEventLog", archive.useEventLog);
  ReadUnsigned(store, "maxEventLogSize", archive.maxEventLogSize);
  ReadUnsigned(store, "webcamVideoFormat", archive.webcamVideoFormat);
  ReadUnsigned(store, "webcamBitRate", archive.webcamBitRate);
  ReadUnsigned(store, "webcamFrameRate", archive.webcamFrameRate);
  ReadUnsigned(store, "webcamResolution", archive.webcamResolution);
  // The identifier is not read from the store, so the entry goes under the type's default one and
  // replaces an archive already held there.
  settings.archives[archive.id] = archive;
}

void ReadLegacyAccountSettings(QSettings& store, ApplicationSettings::Account& account) {
  Group group(store, "Accaunt");
  IfPresent(store, "UIN", [&](const QVariant& v) { account.uin = v.toLongLong(); });
  ReadString(store, "password", account.password);
  ReadString(store, "email", account.email);
  ReadString(store, "serverName", account.serverName);
}

void ReadLegacyLocalViewSettings(QSettings& store, ApplicationSettings::LocalView& localView) {
  Group group(store, "LocalView");
  ReadBool(store, "isEnabled", localView.useLocalView);
  ReadBool(store, "isNetworkEnabled", localView.isNetworkEnabled);
  ReadUnsigned(store, "streamerPort", localView.streamerPort);
  IfPresent(store, "localPasswordHash",
            [&](const QVariant& v) { localView.passwordHash = v.toString().toUtf8().constData(); });
}

void ReadLegacyProxySettings(QSettings& store, ApplicationSettings::HttpProxy& proxy) {
  Group group(store, "HTTP proxy");
  ReadBool(store, "isEnabled", proxy.useHttpProxy);
  ReadString(store, "host", proxy.host);
  ReadUnsigned(store, "port", proxy.port);
  ReadString(store, "login", proxy.login);
  ReadString(store, "password", proxy.password);
}

// The detector and recording values that webcams and IP cameras share.
template <class Camera>
void ReadLegacyMotionDetectorSettings(QSettings& store, Camera& camera) {
  Group group(store, "Motion Detector");
  IfPresent(store, "sensitivity",
            [&](const QVariant& v) { camera.mdSensitivity = static_cast<std::int32_t>(AtMost100(v)); });
  IfPresent(store, "recordingType", [&](const QVariant& v) {
    const uint mode = v.toUInt();
    // A number outside this range is ignored and not cast, so the camera keeps the mode it had.
    if (mode >= kRecordDisabled && mode <= kRecordBySchedule) camera.recordMode = static_cast<CameraRecordMode>(mode);
  });
  ReadBool(store, "useSoundDetector", camera.useSoundDetector);
  // The key has two spellings; the first one wins when both are present.
  const char* thresholdKey =
      store.contains(QStringLiteral("soundDetectorTreshold")) ? "soundDetectorTreshold" : "soundDetectorThreshold";
  IfPresent(store, thresholdKey, [&](const QVariant& v) { camera.soundDetectorThreshold = AtMost100(v); });
  IfPresent(store, "excludedZoneList", [&](const QVariant& v) {
    vid_db::motion_detector::RectangleListFromJson(std::string(v.toString().toUtf8().constData()),
                                                   camera.mdExcludedZoneList);
  });
}

void ReadLegacyWebcam(QSettings& store, ApplicationSettings::WebCamera& webcam) {
  ReadId(store, "id", webcam.id);
  ReadBool(store, "inUse", webcam.inUse);
  ReadString(store, "name", webcam.name);
  ReadString(store, "deviceLink", webcam.deviceLink);
  // Here -1 means that no device is chosen, and ReadLegacyWebcams skips the name search for it.
  webcam.audioInputDeviceIndex = -1;
  ReadInt(store, "audioInputDeviceIndex", webcam.audioInputDeviceIndex);
  ReadString(store, "audioInputDeviceName", webcam.audioInputDeviceName);
  ReadBool(store, "showAdvancedSettings", webcam.showAdvancedSettings);
  ReadLegacyMotionDetectorSettings(store, webcam);
}

// Calls read for each element of the array in the group "Devices".
template <class Read>
void ForEachDevice(QSettings& store, const char* array, Read read) {
  // The callback gets no index: it reads from the element that setArrayIndex made current.
  // endArray runs before the Group destructor, since QSettings wants arrays and groups closed in
  // reverse order of opening.
  Group group(store, "Devices");
  const int size = store.beginReadArray(QLatin1String(array));
  for (int i = 0; i < size; ++i) {
    store.setArrayIndex(i);
    read();
  }
  store.endArray();
}

void ReadLegacyWebcams(QSettings& store, ApplicationSettings& settings) {
  std::vector<ApplicationSettings::WebCamera> webcams;
  ForEachDevice(store, "Webcams", [&] {
    ApplicationSettings::WebCamera webcam;
    ReadLegacyWebcam(store, webcam);
    webcams.push_back(std::move(webcam));
  });
  std::vector<vid_db::audio_input::DeviceInfo> devices;
  bool devicesListed = false;
  // Resolves an index stored without a name against the devices present now: index 2 takes the
  // name of the listed device 2, or becomes -1 if there is none. The devices are listed at most
  // once, and not at all when no webcam needs it.
  for (auto& webcam : webcams) {
    if (!webcam.audioInputDeviceName.isEmpty() || webcam.audioInputDeviceIndex == -1) continue;
    if (!devicesListed) {
      devices = vid_db::audio_input::GetDeviceInfoList();
      devicesListed = true;
    }
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const auto& device) { return device.index == webcam.audioInputDeviceIndex; });
    if (found == devices.end()) {
      webcam.audioInputDeviceIndex = -1;
    } else {
      webcam.audioInputDeviceName = QString::fromStdString(found->name);
    }
  }
  settings.webCameras = std::move(webcams);
}

void ReadLegacyIpCamera(QSettings& store, ApplicationSettings::IpCamera& camera) {
  ReadId(store, "id", camera.id);
  ReadBool(store, "inUse", camera.useCamera);
  ReadString(store, "name", camera.name);
  ReadUnsigned(store, "channel", camera.channel);
  ReadString(store, "url", camera.streamHigh.url);
  ReadString(store, "urlMedium", camera.streamMedium.url);
  ReadString(store, "urlLow", camera.streamLow.url);
  ReadString(store, "urlPreview", camera.streamPreview.url);
  ReadString(store, "manufacturer", camera.manufacturer);
  ReadString(store, "model", camera.model);
  ReadString(store, "user", camera.user);
  ReadString(store, "password", camera.password);
  ReadBool(store, "enableSound", camera.useSound);
  ReadBool(store, "useExternalAudioSource", camera.useExternalAudioSource);
  camera.audioInputDeviceIndex = -1;
  ReadInt(store, "audioInputDeviceIndex", camera.audioInputDeviceIndex);
  ReadString(store, "audioInputDeviceName", camera.audioInputDeviceName);
  ReadString(store, "rtspTransport", camera.rtspTransport);
  ReadBool(store, "showAdvancedSettings", camera.showAdvancedSettings);
  ReadString(store, "ptzUrl", camera.ptzUrl);
  ReadString(store, "audioUrl", camera.audioUrl);
  ReadBool(store, "usePtz", camera.usePtz);
  // "mdUrl" has to be read before the next key, whose handler tests mdType. With a type set, a
  // stored false for the software detector switches the camera's own detector on, and true
  // switches it off; with an empty type useCameraMotionDetector is left alone.
  IfPresent(store, "mdUrl", [&](const QVariant& v) { camera.mdType = v.toString().toStdString(); });
  IfPresent(store, "useSoftwareMotionDetector", [&](const QVariant& v) {
    camera.useSoftwareMotionDetector = v.toBool();
    if (!camera.mdType.empty()) camera.useCameraMotionDetector = !camera.useSoftwareMotionDetector;
  });
  ReadLegacyMotionDetectorSettings(store, camera);
}

void ReadLegacyIpCameras(QSettings& store, ApplicationSettings& settings) {
  std::vector<ApplicationSettings::IpCamera> cameras;
  ForEachDevice(store, "Ipcams", [&] {
    ApplicationSettings::IpCamera camera;
    ReadLegacyIpCamera(store, camera);
    cameras.push_back(std::move(camera));
  });
  // The whole list is replaced, so a store without IP cameras empties the one the settings held.
  settings.ipCameras = std::move(cameras);
}

void ReadLegacySchedules(ApplicationSettings& settings) {
  utils::CameraSchedules schedules;
  // Schedules are collected in a local object first, so a file that fails partway leaves the
  // cameras' schedules untouched.
  try {
    if (!utils::ReadScheduleFile(trovix::GetDataFilePath(QStringLiteral("schedule.json")).toStdString(), std::string(),
                                 schedules)) {
      return;
    }
  } catch (const Json::Exception&) {
    return;  // a value of the wrong type: as unreadable as a syntax error
  }
  for (auto& camera : settings.ipCameras) utils::GetScheduleForCamera(camera.id, schedules, camera.schedule);
  for (auto& webcam : settings.webCameras) utils::GetScheduleForCamera(webcam.id, schedules, webcam.schedule);
}

// Registers the imported identifiers, then gives each camera without one a
// free identifier: a camera without one is lost at the next save.
void AssignCameraIds(ApplicationSettings& settings) {
  // Both kinds of camera are registered before the first identifier is generated, because they
  // share one generator. If an IP camera has none and a webcam holds 5, a single pass would ask
  // for a free number before 5 was known to be taken.
  for (const auto& camera : settings.ipCameras) settings.cameraIdGenerator.AddId(camera.id);
  for (const auto& webcam : settings.webCameras) settings.cameraIdGenerator.AddId(webcam.id);
  for (auto& camera : settings.ipCameras) {
    if (!camera.id.IsValid()) camera.id = settings.cameraIdGenerator.GenerateId();
  }
  for (auto& webcam : settings.webCameras) {
    if (!webcam.id.IsValid()) webcam.id = settings.cameraIdGenerator.GenerateId();
  }
}

}  // namespace

bool ImportLegacySettings(QSettings& store, ApplicationSettings& settings) {
  ReadLegacyWindowSettings(store, settings);
  ReadLegacyArchiveSettings(store, settings);
  ReadLegacyAccountSettings(store, settings.account);
  ReadLegacyLocalViewSettings(store, settings.localView);
  ReadLegacyProxySettings(store, settings.httpProxy);
  ReadLegacyWebcams(store, settings);
  ReadLegacyIpCameras(store, settings);
  // Runs before AssignCameraIds, so the lookup sees only stored identifiers and a newly generated
  // one cannot pick up an entry of the schedule file by chance.
  ReadLegacySchedules(settings);
  AssignCameraIds(settings);
  return true;
}

}  // namespace trovix
