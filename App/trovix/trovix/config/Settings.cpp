/*
 * Converts the IP camera, webcam and DVR records of ApplicationSettings into one Settings record
 * for editing, and back again. A webcam comes in by way of the IP camera conversion but goes out
 * field by field. A DVR is condensed from its channels: a value they share is shown, and one on
 * which they differ becomes a neutral value or a partial flag. ToDvr tests exactly those neutral
 * values and flags to decide what to overwrite in the channels, so FromDvr and ToDvr must be
 * changed together. The functions that write back fill a record supplied by the caller and leave
 * its other fields alone.
 */
#include "config/Settings.h"

#include "config/DvrSchedule.h"
#include "config_schema/camera_schedules.h"

#include <algorithm>

namespace trovix {

// A new detector starts with the week schedule for recording on motion, the same one FromDvr gives
// a DVR that has no channels.
Settings::Detector::Detector() { utils::MakeWeekSchedule(utils::kActionRecordOnMotion, schedule); }

Settings::Settings() {
  // Registered by name on first use so that the record travels in item data
  // and queued calls.
  static const int kMetaTypeIds[] = {qRegisterMetaType<Settings>("Settings"),
                                     qRegisterMetaType<Settings::PreviewState>("Settings::PreviewState")};
  (void)kMetaTypeIds;
}

// The position in this list is the index that the two functions below exchange, so reordering
// changes the meaning of an index. RecordQualityIndex also relies on the spelling: one capital at
// the start of each part and no spaces around the plus.
const QStringList& RecordQualityNames() {
  static const QStringList kNames = {QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("High+Medium"),
                                     QStringLiteral("Low"), QStringLiteral("High+Low")};
  return kNames;
}

// Out-of-range indices are clamped to 0..4: -1 gives "high" and 9 gives "high+low". The -1 that
// RecordQualityIndex returns for an empty quality therefore does not turn back into an empty one.
QString RecordQualityName(int index) {
  const QStringList& names = RecordQualityNames();
  return names.at(std::clamp(index, 0, static_cast<int>(names.size()) - 1)).toLower();
}

// Returns -1 for an empty quality, which is what FromDvr stores when channels differ, and 0 for a
// text that is not in the list. The order of the parts counts: "high+medium" gives 2, but
// "medium+high" is not found and gives 0.
int RecordQualityIndex(const QString& quality) {
  if (quality.isEmpty()) return -1;
  // Each part capitalised, so "high+LOW" finds "High+Low"; empty parts stay,
  // so "high+" finds nothing.
  QStringList parts = quality.toLower().split(QLatin1Char('+'));
  for (QString& part : parts) {
    // An empty part has no first character to change, hence the test.
    if (!part.isEmpty()) part[0] = part[0].toUpper();
  }
  const int index = RecordQualityNames().indexOf(parts.join(QLatin1Char('+')));
  return index < 0 ? 0 : index;
}

// Starts from a default Settings, so what an IP camera record does not supply here, such as the
// address, the channel count, the port and the partial flags, keeps its default.
Settings Settings::FromIpCamera(const ApplicationSettings::IpCamera& camera) {
  Settings s;
  Common& c = s.common;
  c.deviceType = kDeviceIpCamera;
  c.use = camera.useCamera;
  c.name = QString::fromStdString(camera.name);
  c.id = camera.id;
  // Only read here: ToIpCamera writes localArchiveId to both archive fields and ignores this one,
  // so a newly chosen archive has to be put into localArchiveId to be saved.
  c.archiveId = camera.archiveId;
  c.localArchiveId = camera.localArchiveId;
  c.remoteArchiveId = camera.remoteArchiveId;
  c.manufacturer = QString::fromStdString(camera.manufacturer);
  c.model = QString::fromStdString(camera.model);
  c.user = QString::fromStdString(camera.user);
  c.password = QString::fromStdString(camera.password);
  c.dvrId = camera.dvrId;
  c.recordQuality = QString::fromStdString(camera.recordQuality);
  c.customDevInfoType = QString::fromStdString(camera.customDevInfoType);
  c.locked = camera.locked;
  c.specificControlPort = static_cast<int>(camera.specificControlPort);
  c.specificControlHttps = camera.specificControlHttps;

  // The order is high, medium, low, preview, as in FromDvr; the values are assigned by position,
  // so swapping two would swap the streams without an error.
  s.streamUrls = {QString::fromStdString(camera.streamHigh.url), QString::fromStdString(camera.streamMedium.url),
                  QString::fromStdString(camera.streamLow.url), QString::fromStdString(camera.streamPreview.url)};

  s.audio.useSound = camera.useSound;
  s.audio.useAudioInput = camera.useExternalAudioSource;
  s.audio.audioIndex = camera.audioInputDeviceIndex;
  s.audio.audioDeviceName = QString::fromStdString(camera.audioInputDeviceName);
  s.audio.audioUrl = QString::fromStdString(camera.audioUrl);

  Connection& n = s.connection;
  n.showAdvancedSettings = camera.showAdvancedSettings;
  n.showSubstreamsSettings = camera.showSubstreamsSettings;
  n.syncSubstreams = camera.syncSubstreams;
  n.channel = static_cast<int>(camera.channel);
  n.rtspTransport = QString::fromStdString(camera.rtspTransport);
  n.useCustomPort = camera.usePort;
  n.backendProtocol = QString::fromStdString(camera.backendProtocol);
  n.showBackendSettings = camera.showBackendSettings;
  n.usePreview = camera.usePreview;

  s.ptz.usePtz = camera.usePtz;
  s.ptz.ptzUrl = QString::fromStdString(camera.ptzUrl);

  Detector& d = s.detector;
  d.useSoftwareDetector = camera.useSoftwareMotionDetector;
  d.useCameraDetector = camera.useCameraMotionDetector;
  d.mdSensitivity = camera.mdSensitivity;
  d.recordType = camera.recordMode;
  d.schedule = camera.schedule;
  d.mdExcludedZoneList = camera.mdExcludedZoneList;
  d.useSoundDetector = camera.useSoundDetector;
  d.soundDetectorThreshold = static_cast<int>(camera.soundDetectorThreshold);
  d.mdType = camera.mdType;
  d.onvif = camera.onvif;
  d.eventUrl = QString::fromStdString(camera.eventUrl);

  s.externalArchiveUrl = QString::fromStdString(camera.externalArchiveUrl);
  s.analytics = camera.analytics;
  return s;
}

// Fields not assigned here keep what the caller's record held, so an edited camera should be
// written over its existing record and not over a fresh one.
void Settings::ToIpCamera(const Settings& s, ApplicationSettings::IpCamera& camera) {
  const Common& c = s.common;
  camera.useCamera = c.use;
  camera.name = c.name.toStdString();
  camera.id = c.id;
  // The two archive ids of a saved camera are always the one chosen.
  camera.archiveId = c.localArchiveId;
  camera.localArchiveId = c.localArchiveId;
  camera.remoteArchiveId = c.remoteArchiveId;
  camera.manufacturer = c.manufacturer.toStdString();
  camera.model = c.model.toStdString();
  camera.user = c.user.toStdString();
  camera.password = c.password.toStdString();
  camera.dvrId = c.dvrId;
  camera.recordQuality = c.recordQuality.toStdString();
  camera.customDevInfoType = c.customDevInfoType.toStdString();
  camera.locked = c.locked;
  // The editing record holds ports, channel and sound threshold as int. They must not be negative
  // here, as -1 would be stored as 4294967295.
  camera.specificControlPort = static_cast<std::uint32_t>(c.specificControlPort);
  camera.specificControlHttps = c.specificControlHttps;

  camera.streamHigh.url = s.streamUrls.urlHigh.toStdString();
  camera.streamMedium.url = s.streamUrls.urlMedium.toStdString();
  camera.streamLow.url = s.streamUrls.urlLow.toStdString();
  camera.streamPreview.url = s.streamUrls.urlPreview.toStdString();

  camera.useSound = s.audio.useSound;
  camera.useExternalAudioSource = s.audio.useAudioInput;
  camera.audioInputDeviceIndex = s.audio.audioIndex;
  camera.audioInputDeviceName = s.audio.audioDeviceName.toStdString();
  camera.audioUrl = s.audio.audioUrl.toStdString();

  const Connection& n = s.connection;
  camera.showAdvancedSettings = n.showAdvancedSettings;
  camera.showSubstreamsSettings = n.showSubstreamsSettings;
  camera.syncSubstreams = n.syncSubstreams;
  camera.channel = static_cast<std::uint32_t>(n.channel);
  camera.rtspTransport = n.rtspTransport.toStdString();
  camera.usePort = n.useCustomPort;
  camera.backendProtocol = n.backendProtocol.toStdString();
  camera.showBackendSettings = n.showBackendSettings;
  camera.usePreview = n.usePreview;

  camera.usePtz = s.ptz.usePtz;
  camera.ptzUrl = s.ptz.ptzUrl.toStdString();

  // With an empty mdType and both detector flags false, the software flag is still saved as true,
  // so reading the camera back with FromIpCamera gives a record that differs from the one saved.
  const Detector& d = s.detector;
  // A camera with no motion source of its own is analysed by the software
  // detector, as the configuration reader takes it: a camera being added is
  // then the camera it will be once saved and read again (its preview runs
  // the detectors that give the sound levels).
  camera.useSoftwareMotionDetector = d.useSoftwareDetector || d.mdType.empty();
  camera.useCameraMotionDetector = d.useCameraDetector;
  camera.mdSensitivity = d.mdSensitivity;
  // The record mode travels as a plain int in Settings and is cast back without a range check, so
  // it must hold a value of CameraRecordMode.
  camera.recordMode = static_cast<CameraRecordMode>(d.recordType);
  camera.schedule = d.schedule;
  camera.mdExcludedZoneList = d.mdExcludedZoneList;
  camera.useSoundDetector = d.useSoundDetector;
  camera.soundDetectorThreshold = static_cast<std::uint32_t>(d.soundDetectorThreshold);
  camera.mdType = d.mdType;
  camera.onvif = d.onvif;
  camera.eventUrl = d.eventUrl.toStdString();

  camera.externalArchiveUrl = s.externalArchiveUrl.toStdString();
  camera.analytics = s.analytics;
}

// The webcam is first turned into an IP camera record, so its fields are mapped in one place.
// FromIpCamera marks the result as an IP camera, which is why the device type is set again
// afterwards.
Settings Settings::FromWebCamera(const ApplicationSettings::WebCamera& webcam, int resolution) {
  Settings s = FromIpCamera(MakeIpCameraFromWebcam(webcam, resolution, false));
  s.common.deviceType = kDeviceWebcam;
  return s;
}

// Writes only what is listed here: stream URLs, account data and PTZ settings in the Settings
// record have no effect on a webcam.
void Settings::ToWebCamera(const Settings& s, ApplicationSettings::WebCamera& webcam) {
  const Detector& d = s.detector;
  webcam.name = s.common.name;
  webcam.inUse = s.common.use;
  webcam.mdSensitivity = d.mdSensitivity;
  webcam.recordMode = static_cast<CameraRecordMode>(d.recordType);
  webcam.schedule = d.schedule;
  webcam.mdExcludedZoneList = d.mdExcludedZoneList;
  webcam.useSoundDetector = d.useSoundDetector;
  webcam.soundDetectorThreshold = static_cast<std::uint32_t>(d.soundDetectorThreshold);
  webcam.mdType = d.mdType;
  webcam.archiveId = s.common.localArchiveId;
  webcam.showAdvancedSettings = s.connection.showAdvancedSettings;
  // The sound switch is stored through the device: without sound the index is -1 and the name
  // empty. Switching sound off for device 2 and saving thus drops the choice of device 2.
  webcam.audioInputDeviceIndex = s.audio.useSound ? s.audio.audioIndex : -1;
  webcam.audioInputDeviceName = s.audio.useSound ? s.audio.audioDeviceName : QString();
  webcam.analytics = s.analytics;
}

namespace {

// The one value every channel has, or the fallback when they differ.
template <class T>
class Agreement {
 public:
  // Each value is compared with the first one only, which is enough to find a difference, and once
  // mixed the state stays mixed. Adding 1 and 1 makes Or(0) return 1; adding 1 and 2 makes it
  // return 0.
  void Add(const T& value) {
    if (!seen_) {
      value_ = value;
      seen_ = true;
    } else if (!(value == value_)) {
      mixed_ = true;
    }
  }
  bool Mixed() const { return mixed_; }
  // With nothing added this returns a value-initialised T and not the fallback. FromDvr leaves
  // early when there are no channels, so each of its agreements has seen at least one value.
  T Or(const T& fallback) const { return mixed_ ? fallback : value_; }

 private:
  T value_{};
  bool seen_ = false;
  bool mixed_ = false;
};

}  // namespace

// Copies the DVR's own fields first, then derives recording, detector, PTZ and archive values from
// the channels. The default archive is used only for a DVR without any channel.
Settings Settings::FromDvr(const ApplicationSettings::Dvr& dvr, utils::EntityId defaultArchiveId) {
  Settings s;
  Common& c = s.common;
  c.deviceType = kDeviceDvr;
  c.use = dvr.useDvr;
  c.id = dvr.id;
  c.name = dvr.name;
  c.manufacturer = dvr.manufacturer;
  c.model = dvr.model;
  c.channels = dvr.channels;
  c.ip = dvr.ip;
  c.user = dvr.user;
  c.password = dvr.password;
  c.specificControlPort = static_cast<int>(dvr.specificControlPort);
  c.specificControlHttps = dvr.specificControlHttps;
  c.archiveId = dvr.archiveId;
  s.externalArchiveUrl = dvr.externalArchiveUrl;
  s.externalArchiveType = dvr.externalArchiveType;
  s.streamUrls = {dvr.urlHigh, dvr.urlMedium, dvr.urlLow, dvr.urlPreview};
  s.connection.showAdvancedSettings = false;
  s.connection.rtspTransport = dvr.rtspTransport;
  s.detector.mdType = dvr.mdType.toUtf8().toStdString();
  s.connection.port = static_cast<int>(dvr.port);
  s.connection.backendProtocol = dvr.backendProtocol;
  s.connection.showBackendSettings = dvr.showBackendSettings;
  s.channelsSettings = dvr.channelCameras;
  s.disabledChannels = dvr.disabledChannelCameras;
  s.dvrFieldLock = dvr.dvrFieldLock;

  Detector& d = s.detector;
  // With no channel there is nothing to condense, so fixed starting values are set. The early
  // return also guarantees that the begin() below finds an entry.
  if (dvr.channelCameras.empty() && dvr.disabledChannelCameras.empty()) {
    d.recordType = kRecordOnDetector;
    c.recordQuality = QStringLiteral("high");
    d.useSoftwareDetector = false;
    d.useCameraDetector = false;
    d.useSoundDetector = false;
    s.ptz.usePtz = false;
    c.archiveId = defaultArchiveId;
    utils::MakeWeekSchedule(utils::kActionRecordOnMotion, d.schedule);
    return s;
  }

  // Takes the first enabled channel, or the first disabled one when none is enabled. Both operands
  // are maps inside dvr, so this refers to the stored camera and makes no copy.
  const ApplicationSettings::IpCamera& first =
      (dvr.channelCameras.empty() ? dvr.disabledChannelCameras : dvr.channelCameras).begin()->second;
  // ONVIF has no partial state: the first channel's value stands for all, and ToDvr writes it to
  // every channel.
  d.onvif = first.onvif;
  std::set<utils::DayInterval> schedule = CompleteSchedule(first.schedule);
  Agreement<int> recordType;
  Agreement<QString> recordQuality;
  Agreement<bool> softwareDetector, cameraDetector, soundDetector, ptz;
  Agreement<utils::EntityId> archive;
  // Disabled channels count as well: if two enabled channels have PTZ on and a disabled one has it
  // off, PTZ is shown as partial.
  for (const auto* channels : {&dvr.channelCameras, &dvr.disabledChannelCameras}) {
    for (const auto& entry : *channels) {
      const ApplicationSettings::IpCamera& camera = entry.second;
      recordType.Add(camera.recordMode);
      recordQuality.Add(QString::fromStdString(camera.recordQuality));
      softwareDetector.Add(camera.useSoftwareMotionDetector);
      cameraDetector.Add(camera.useCameraMotionDetector);
      soundDetector.Add(camera.useSoundDetector);
      ptz.Add(camera.usePtz);
      archive.Add(camera.localArchiveId);
      MergeScheduleInto(schedule, camera.schedule);
    }
  }
  // The fallback 0 is the value that makes ToDvr leave each channel's own record mode; the empty
  // quality below works the same way.
  d.recordType = recordType.Or(0);
  c.recordQuality = recordQuality.Or(QString());
  // A flag on which the channels differ shows as partial and reads false.
  // The motion detector choice is the pair of flags: channels that agree on
  // the camera's own detector keep it when the DVR is saved unedited.
  d.motionPartial = softwareDetector.Mixed() || cameraDetector.Mixed();
  // Example: channels with software true and false but camera true on both give motionPartial
  // true, software false and camera true. ToDvr then leaves both flags of each channel alone,
  // because it looks at motionPartial before the pair.
  d.useSoftwareDetector = softwareDetector.Or(false);
  d.useCameraDetector = cameraDetector.Or(false);
  d.soundPartial = soundDetector.Mixed();
  d.useSoundDetector = soundDetector.Or(false);
  s.ptz.ptzPartial = ptz.Mixed();
  s.ptz.usePtz = ptz.Or(false);
  // Channels recording into different archives give no archive: the
  // Recording page shows the partial entry and saving leaves each its own.
  c.archiveId = archive.Or(utils::EntityId());
  d.schedule = std::move(schedule);
  return s;
}

// Writes the DVR's own fields, then takes over the channel maps, and last puts the shared values
// into the channels. A value that stands for "they differ" is skipped, so an unedited save does
// not level those channels.
void Settings::ToDvr(const Settings& s, ApplicationSettings::Dvr& dvr) {
  const Common& c = s.common;
  const Detector& d = s.detector;
  dvr.useDvr = c.use;
  dvr.id = c.id;
  dvr.name = c.name;
  dvr.manufacturer = c.manufacturer;
  dvr.model = c.model;
  dvr.channels = c.channels;
  dvr.ip = c.ip;
  dvr.user = c.user;
  dvr.password = c.password;
  dvr.specificControlPort = static_cast<std::uint32_t>(c.specificControlPort);
  dvr.specificControlHttps = c.specificControlHttps;
  dvr.externalArchiveUrl = s.externalArchiveUrl;
  dvr.externalArchiveType = s.externalArchiveType;
  // The chosen archive is handed on in this field alone; dvr.archiveId and the archive ids of the
  // channels are not changed here.
  dvr.channelArchiveId = c.localArchiveId;
  dvr.urlHigh = s.streamUrls.urlHigh;
  dvr.urlMedium = s.streamUrls.urlMedium;
  dvr.urlLow = s.streamUrls.urlLow;
  dvr.urlPreview = s.streamUrls.urlPreview;
  // The port is kept only while useCustomPort is set: 8554 with the flag off is stored as 0.
  // FromDvr fills the port but not the flag.
  dvr.port = s.connection.useCustomPort ? static_cast<std::uint32_t>(s.connection.port) : 0;
  dvr.backendProtocol = s.connection.backendProtocol;
  dvr.showBackendSettings = s.connection.showBackendSettings;
  dvr.rtspTransport = s.connection.rtspTransport;
  dvr.mdType = QString::fromUtf8(d.mdType.c_str());
  // These copies must come before the loops below, which change the channels in place; done later,
  // they would undo those changes.
  dvr.channelCameras = s.channelsSettings;
  dvr.disabledChannelCameras = s.disabledChannels;
  dvr.dvrFieldLock = 2;

  for (auto& entry : dvr.channelCameras) {
    ApplicationSettings::IpCamera& camera = entry.second;
    if (d.recordType != 0) camera.recordMode = static_cast<CameraRecordMode>(d.recordType);
    if (!c.recordQuality.isEmpty()) camera.recordQuality = c.recordQuality.toStdString();
    // Software and camera detector are written as a pair or not at all, since one partial flag
    // covers both.
    if (!d.motionPartial) {
      camera.useSoftwareMotionDetector = d.useSoftwareDetector;
      camera.useCameraMotionDetector = d.useCameraDetector;
    }
    if (!d.soundPartial) camera.useSoundDetector = d.useSoundDetector;
    if (!s.ptz.ptzPartial) camera.usePtz = s.ptz.usePtz;
    // Unlike the values above, the schedule has no partial test: each enabled channel gets the
    // result of combining the DVR's schedule with its own.
    camera.schedule = ApplyDvrSchedule(d.schedule, camera.schedule);
    camera.onvif = d.onvif;
  }
  // Disabled channels take over ONVIF only; their recording, detector, PTZ and schedule settings
  // stay as they are in s.disabledChannels.
  for (auto& entry : dvr.disabledChannelCameras) entry.second.onvif = d.onvif;
}

}  // namespace trovix
