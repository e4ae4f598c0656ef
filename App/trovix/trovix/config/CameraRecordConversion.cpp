// A camera object of the configuration as the desktop's Qt types hold it,
// from and to the camera record that reads and writes the object.
#include <QString>

#include <string>

#include "config/ApplicationSettingsJson.h"
#include "config/JsonMerge.h"
#include "video_server_lite/camera_record.h"

namespace trovix {

namespace {

// Copies a camera field by field between the desktop's settings type, whose texts are QString, and
// a record whose texts are UTF-8 std::string. CameraRecordFromIpCamera and
// IpCameraFromCameraRecord are mirror images, and both hand the four streams to the same pair of
// stream helpers. ReadStreamConfig and WriteStreamConfig use those helpers too, but start from or
// end in the JSON of a single stream. A field present in both types has to be listed in both
// directions, or its value is lost on the way.
QString FromStd(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
// Lengths change here: a QString holding the single character "é" becomes two bytes. Zero
// characters inside a text survive both ways, because the length is carried rather than searched
// for. Malformed UTF-8 does not: FromStd turns it into replacement characters, which this then
// encodes as such.
std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }

// Overwrites the listed fields of an existing stream and leaves anything else in it alone. Numbers
// are copied without range checks or conversion of units.
void StreamFromRecord(const video_server_lite::CameraRecord::Stream& from, ApplicationSettings::StreamConfig& to) {
  to.url = FromStd(from.url);
  to.bufferLimitKiB = from.bufferLimitKiB;
  to.bufferLimitSec = from.bufferLimitSec;
  to.videoBitrateKbps = from.videoBitrateKbps;
  to.videoBufferLenSec = from.videoBufferLenSec;
  to.audioBitrateKbps = from.audioBitrateKbps;
  to.audioBufferLenSec = from.audioBufferLenSec;
  to.videoMaxFrameSize = from.videoMaxFrameSize;
  to.audioMaxFrameSize = from.audioMaxFrameSize;
}

// Must list the same fields as StreamFromRecord; one left out here would reach the record as its
// default instead of the desktop's value.
video_server_lite::CameraRecord::Stream StreamToRecord(const ApplicationSettings::StreamConfig& from) {
  video_server_lite::CameraRecord::Stream to;
  to.url = ToStd(from.url);
  to.bufferLimitKiB = from.bufferLimitKiB;
  to.bufferLimitSec = from.bufferLimitSec;
  to.videoBitrateKbps = from.videoBitrateKbps;
  to.videoBufferLenSec = from.videoBufferLenSec;
  to.audioBitrateKbps = from.audioBitrateKbps;
  to.audioBufferLenSec = from.audioBufferLenSec;
  to.videoMaxFrameSize = from.videoMaxFrameSize;
  to.audioMaxFrameSize = from.audioMaxFrameSize;
  return to;
}

}  // namespace

// Builds a fresh record, so a field not assigned below keeps the record's own default. The
// camera's dvrId is not passed on; ReadDvrs derives it from the channel lists of the DVRs.
video_server_lite::CameraRecord CameraRecordFromIpCamera(const ApplicationSettings::IpCamera& c) {
  video_server_lite::CameraRecord r;
  r.streamHigh = StreamToRecord(c.streamHigh);
  r.streamMedium = StreamToRecord(c.streamMedium);
  r.streamLow = StreamToRecord(c.streamLow);
  r.streamPreview = StreamToRecord(c.streamPreview);
  r.id = c.id;
  r.archiveId = c.archiveId;
  r.localArchiveId = c.localArchiveId;
  r.remoteArchiveId = c.remoteArchiveId;
  r.name = ToStd(c.name);
  r.manufacturer = ToStd(c.manufacturer);
  r.model = ToStd(c.model);
  r.user = ToStd(c.user);
  r.password = ToStd(c.password);
  r.channel = c.channel;
  r.useCamera = c.useCamera;
  r.useSound = c.useSound;
  r.useExternalAudioSource = c.useExternalAudioSource;
  r.audioInputDeviceIndex = c.audioInputDeviceIndex;
  r.audioInputDeviceName = ToStd(c.audioInputDeviceName);
  r.rtspTransport = ToStd(c.rtspTransport);
  r.ptzUrl = ToStd(c.ptzUrl);
  r.eventUrl = ToStd(c.eventUrl);
  r.audioUrl = ToStd(c.audioUrl);
  r.customDevInfoType = ToStd(c.customDevInfoType);
  r.usePtz = c.usePtz;
  r.showAdvancedSettings = c.showAdvancedSettings;
  r.showSubstreamsSettings = c.showSubstreamsSettings;
  r.syncSubstreams = c.syncSubstreams;
  r.useSoftwareMotionDetector = c.useSoftwareMotionDetector;
  r.useCameraMotionDetector = c.useCameraMotionDetector;
  r.usePreview = c.usePreview;
  r.mdSensitivity = c.mdSensitivity;
  // The cast carries the number over unchecked, so both enumerations must give each mode the same
  // value. Renumbering one alone would silently change the mode.
  r.recordMode = static_cast<video_server_lite::CameraRecordMode_t>(c.recordMode);
  r.schedule = c.schedule;
  r.mdExcludedZoneList = c.mdExcludedZoneList;
  r.useSoundDetector = c.useSoundDetector;
  r.soundDetectorThreshold = c.soundDetectorThreshold;
  r.mdType = c.mdType;
  r.onvif = c.onvif;
  // Passed on as held. A quality read as "High" was lowered on the way in, so the record now gets
  // "high".
  r.recordQuality = ToStd(c.recordQuality);
  r.specificControlPort = c.specificControlPort;
  r.specificControlHttps = c.specificControlHttps;
  r.backendProtocol = ToStd(c.backendProtocol);
  r.showBackendSettings = c.showBackendSettings;
  r.analytics = c.analytics;
  return r;
}

// Fills a camera the caller already has: dvrId, which is not assigned here, keeps its earlier
// value.
void IpCameraFromCameraRecord(const video_server_lite::CameraRecord& r, ApplicationSettings::IpCamera& c) {
  StreamFromRecord(r.streamHigh, c.streamHigh);
  StreamFromRecord(r.streamMedium, c.streamMedium);
  StreamFromRecord(r.streamLow, c.streamLow);
  StreamFromRecord(r.streamPreview, c.streamPreview);
  c.id = r.id;
  // An invalid archive identifier is copied too; choosing the default archive is left to
  // ReadCameras.
  c.archiveId = r.archiveId;
  c.localArchiveId = r.localArchiveId;
  c.remoteArchiveId = r.remoteArchiveId;
  c.name = FromStd(r.name);
  c.manufacturer = FromStd(r.manufacturer);
  c.model = FromStd(r.model);
  c.user = FromStd(r.user);
  c.password = FromStd(r.password);
  c.channel = r.channel;
  c.useCamera = r.useCamera;
  c.useSound = r.useSound;
  c.useExternalAudioSource = r.useExternalAudioSource;
  c.audioInputDeviceIndex = r.audioInputDeviceIndex;
  c.audioInputDeviceName = FromStd(r.audioInputDeviceName);
  c.rtspTransport = FromStd(r.rtspTransport);
  c.ptzUrl = FromStd(r.ptzUrl);
  c.eventUrl = FromStd(r.eventUrl);
  c.audioUrl = FromStd(r.audioUrl);
  c.customDevInfoType = FromStd(r.customDevInfoType);
  c.usePtz = r.usePtz;
  c.showAdvancedSettings = r.showAdvancedSettings;
  c.showSubstreamsSettings = r.showSubstreamsSettings;
  c.syncSubstreams = r.syncSubstreams;
  c.useSoftwareMotionDetector = r.useSoftwareMotionDetector;
  c.useCameraMotionDetector = r.useCameraMotionDetector;
  c.usePreview = r.usePreview;
  c.mdSensitivity = r.mdSensitivity;
  // The reverse of the cast in CameraRecordFromIpCamera, relying on the same matching values.
  c.recordMode = static_cast<CameraRecordMode>(r.recordMode);
  // Assignment replaces the whole schedule the camera held; nothing is merged with it.
  c.schedule = r.schedule;
  c.mdExcludedZoneList = r.mdExcludedZoneList;
  c.useSoundDetector = r.useSoundDetector;
  c.soundDetectorThreshold = r.soundDetectorThreshold;
  c.mdType = r.mdType;
  c.onvif = r.onvif;
  // The desktop keeps the quality in lower case, whatever the file's case.
  c.recordQuality = FromStd(r.recordQuality).toLower();
  c.specificControlPort = r.specificControlPort;
  c.specificControlHttps = r.specificControlHttps;
  c.backendProtocol = FromStd(r.backendProtocol);
  c.showBackendSettings = r.showBackendSettings;
  c.analytics = r.analytics;
}

// The JSON is first read into a record stream, then its texts are converted to QString, so the
// parsing rules stay with ReadCameraStream.
ApplicationSettings::StreamConfig ReadStreamConfig(const Json::Value& stream) {
  ApplicationSettings::StreamConfig config;
  StreamFromRecord(video_server_lite::ReadCameraStream(stream), config);
  return config;
}

// The merge works in place on the value StartFrom makes of the earlier object, and that value is
// returned. The caller's object is const and stays unchanged.
Json::Value WriteStreamConfig(const ApplicationSettings::StreamConfig& stream, const Json::Value& previous) {
  Json::Value object = json_merge::StartFrom(previous);
  video_server_lite::MergeCameraStream(StreamToRecord(stream), object);
  return object;
}

}  // namespace trovix
