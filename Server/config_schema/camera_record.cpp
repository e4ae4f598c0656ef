/*
 * Translates one camera object between JSON and CameraRecord, in both directions. Reading fills a
 * copy of the caller's record, part by part through the stream, audio and detector helpers, and
 * moves it back only at the end, so an exception midway leaves the caller's record as it was.
 * Writing hands a changed flag to a JsonMergeObject and returns it once the keys are merged. Some
 * stored keys depend on others, such as the archive identifiers and the record mode, or the
 * control port and its HTTPS flag, so the order of steps matters when reading and the same rules
 * are mirrored when writing.
 */
#include "config_schema/camera_record.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "config_schema/camera_schedules.h"
#include "platform/vscore/utils/maybe.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "utils/json_helpers.h"
#include "utils/json_list_merge.h"
#include "utils/json_merge.h"

namespace video_server_lite {

namespace {

using Object = utils::JsonMergeObject;

// Two modes share the text "disable", so the text alone cannot bring the remote-archive mode back:
// ReadCameraKeys recognises it by comparing the archive identifiers. The on-detector mode and a
// value outside the enumeration both become "motion".
const char* RecordTypeText(CameraRecordMode_t mode) {
  switch (mode) {
    case kCameraRecordDisabled:
    case kCameraRecordRemoteArchive: return "disable";
    case kCameraRecordContinuous: return "continuous";
    case kCameraRecordBySchedule: return "schedule";
    default: return "motion";
  }
}

// Expects text already in lower case, which ReadDetectors sees to: "Schedule" would fall through
// to the on-detector mode, as unknown and empty texts do. The remote-archive mode is not returned
// here, because no text stands for it.
CameraRecordMode_t RecordModeFromText(const std::string& lowerText) {
  if (lowerText == "continuous") return kCameraRecordContinuous;
  if (lowerText == "schedule") return kCameraRecordBySchedule;
  if (lowerText == "disable") return kCameraRecordDisabled;
  return kCameraRecordOnDetector;
}

// One entry of a zone list, read and written in the device database's form.
bool ReadZone(const Json::Value& entry, vid_db::motion_detector::Rectangle& zone) {
  return vid_db::motion_detector::RectangleFromJson(entry, zone);
}

// The device database's form of a zone, set member by member.
void WriteZone(const vid_db::motion_detector::Rectangle& zone, utils::JsonMergeObject& object) {
  // The member names must stay ones that ReadZone accepts, since the merge in MergeDetectors uses
  // both functions on the same list.
  object.Set("left", Json::Int64(zone.left));
  object.Set("top", Json::Int64(zone.top));
  object.Set("right", Json::Int64(zone.right));
  object.Set("bottom", Json::Int64(zone.bottom));
}

void ReadAudio(const Json::Value& element, CameraRecord& c) {
  utils::ExtractSettings(element, "useSound", c.useSound);
  const std::string text = utils::GetJsonValue<std::string>(element, "audioUrl", std::string());
  if (text.empty()) return;
  utils::Url url;
  // The parse has to come first: the scheme is only asked for once the URL has been accepted.
  if (!url.Parse(text, true) || url.Scheme() != "audio-input") {
    // Kept as it stands, also when the URL parser refuses it (a space in it):
    // the text is the server's to judge.
    c.audioUrl = text;
    return;
  }
  c.useExternalAudioSource = true;
  utils::StringPairList query;
  url.DissectQuery(&query);
  std::string name;
  query.Value("name", &name, false);
  c.audioInputDeviceName = name;
  std::string indexText;
  int index = -1;
  // A missing index and one that is no number both end as -1, whatever a failed conversion left in
  // the variable. CameraAudioUrl takes a negative index as none.
  if (!query.Value("index", &indexText, false) || !utils::StringToInt(indexText, &index)) index = -1;
  c.audioInputDeviceIndex = index;
}

void ReadDetectors(const Json::Value& element, CameraRecord& c) {
  // The cap applies only to a value that was just read, so 250 in the object becomes 100 while the
  // record's own value is left alone when the key is absent.
  if (utils::ExtractSettings(element, "mdSensitivity", c.mdSensitivity) && c.mdSensitivity > 100) {
    c.mdSensitivity = 100;
  }
  std::string recordType;
  // The mode changes only when the key was read. Without this condition an absent key would pass
  // empty text to RecordModeFromText and turn the record's mode into on-detector.
  if (utils::ExtractSettingsF(element, "recordType", recordType,
                              [](const std::string& text) { return utils::ToLower(text); })) {
    c.recordMode = RecordModeFromText(recordType);
  }
  utils::ExtractSettings(element, "useSoundDetector", c.useSoundDetector);
  // "soundDetectorTreshold" is the older spelling, still found in files.
  const bool threshold = utils::ExtractSettings(element, "soundDetectorThreshold", c.soundDetectorThreshold) ||
                         utils::ExtractSettings(element, "soundDetectorTreshold", c.soundDetectorThreshold);
  // The newer spelling wins when both are present, because the || above stops at the first key
  // that is read. A stored 140 ends as 100.
  if (threshold && c.soundDetectorThreshold > 100) c.soundDetectorThreshold = 100;
  // Zone by zone: one zone that cannot be read does not cost the others.
  c.mdExcludedZoneList.clear();
  // The element is const, so looking up a missing key yields a null value and adds nothing to the
  // object; the array test then leaves the list empty.
  const Json::Value& zones = element["mdExcludedZoneList"];
  if (zones.isArray()) {
    for (const auto& entry : zones) {
      vid_db::motion_detector::Rectangle zone;
      if (ReadZone(entry, zone)) c.mdExcludedZoneList.push_back(zone);
    }
  }

  const std::string mdType = utils::GetJsonValue<std::string>(element, "mdType", std::string());
  const bool useMotionDetector = utils::GetJsonValue<bool>(element, "useMotionDetector", false);
  const bool useCameraMotionDetector = utils::GetJsonValue<bool>(element, "useCameraMotionDetector", false);
  // An empty type and the two standard names choose the software detector, and the two flags are
  // not consulted. With another type either flag is enough to choose the camera's detector; with
  // both false the type is kept but the software detector is used. In both branches exactly one of
  // the record's two detector flags ends up true.
  if (mdType.empty() || mdType == "standard" || mdType == "default") {
    c.useSoftwareMotionDetector = true;
    c.useCameraMotionDetector = false;
  } else {
    c.mdType = mdType;
    c.useCameraMotionDetector = useMotionDetector || useCameraMotionDetector;
    c.useSoftwareMotionDetector = !c.useCameraMotionDetector;
  }

  // An absent or null schedule keeps the record's intervals, which by default cover the whole
  // week. Anything else replaces them, so an empty array means no intervals at all.
  const Json::Value& schedule = element["schedule"];
  if (!schedule.isNull()) {
    c.schedule.clear();
    utils::DayIntervalsFromJson(schedule, c.schedule);
  }
}

void ReadServerKeysInto(const Json::Value& element, CameraRecord::ServerKeys& s) {
  utils::ExtractSettings(element, "instanceId", s.instanceId);
  utils::ExtractSettings(element, "mdType", s.mdType);
  utils::ExtractSettings(element, "useMotionDetector", s.useMotionDetector);
  utils::ExtractSettings(element, "useCameraMotionDetector", s.useCameraMotionDetector);
  utils::ExtractSettings(element, "usePtz", s.usePtz);
  utils::ExtractSettings(element, "disableConnectionPing", s.disableConnectionPing);
  utils::ExtractSettings(element, "audioUrl", s.audioUrl);
  utils::ExtractSettings(element, "cdiUrl", s.cdiUrl);
  utils::ExtractSettings(element, "p2tUrl", s.p2tUrl);
  utils::ExtractSettings(element, "firmwareUrl", s.firmwareUrl);
  utils::ExtractSettings(element, "recordType", s.recordType);
  utils::ExtractSettings(element, "recordState", s.recordState);
  utils::ExtractSettings(element, "recordQuality", s.recordQuality);
  utils::ExtractSettings(element, "archiveId", s.archiveId);
  utils::ExtractSettings(element, "user", s.user);
  utils::ExtractSettings(element, "password", s.password);
  // These two are copied whole, and become null when absent, while the scalar keys around them
  // keep the value they had.
  s.osd = element["osd"];
  s.sniffers = element["sniffers"];
  utils::ExtractSettings(element, "hwdec", s.hwdec);
  utils::ExtractSettings(element, "hwenc", s.hwenc);
  utils::ExtractSettings(element, "forceStreamAsActive", s.forceStreamAsActive);
  utils::ExtractSettings(element, "useProbeMode", s.useProbeMode);
  utils::ExtractSettings(element, "enableTimestampCtl", s.enableTimestampCtl);
  utils::ExtractSettings(element, "disableTimeShift", s.disableTimeShift);
}

// A stream is stored either by its rates and buffer lengths or by its limits alone. One non-zero
// rate or length writes all four of those keys, zeros included; with none, all four are left out.
void MergeStream(const CameraRecord::Stream& stream, const Object& object) {
  const bool rates = stream.videoBitrateKbps != 0 || stream.audioBitrateKbps != 0 || stream.videoBufferLenSec != 0 ||
                     stream.audioBufferLenSec != 0;
  object.SetIf("videoBitrateKbps", rates, Json::Int64(stream.videoBitrateKbps));
  object.SetIf("audioBitrateKbps", rates, Json::Int64(stream.audioBitrateKbps));
  object.SetIf("videoBufferLenSec", rates, Json::Int64(stream.videoBufferLenSec));
  object.SetIf("audioBufferLenSec", rates, Json::Int64(stream.audioBufferLenSec));
  // With rates present a zero limit is left out, so that the reader's namesBufferLimitKiB stays
  // false and the limit can be derived. Without rates the limit is written even when it is 0. A
  // stream with only videoBitrateKbps 4000 therefore gets no limit keys, and a default stream gets
  // both as 0.
  object.SetIf("bufferLimitKiB", !rates || stream.bufferLimitKiB != 0, Json::Int64(stream.bufferLimitKiB));
  object.SetIf("bufferLimitSec", !rates || stream.bufferLimitSec != 0, Json::Int64(stream.bufferLimitSec));
  object.Set("videoMaxFrameSize", Json::Int64(stream.videoMaxFrameSize));
  object.Set("audioMaxFrameSize", Json::Int64(stream.audioMaxFrameSize));
}

void MergeDetectors(const CameraRecord& camera, const Object& object) {
  object.Set("mdSensitivity", camera.mdSensitivity);
  object.Set("recordType", RecordTypeText(camera.recordMode));
  object.Set("useSoundDetector", camera.useSoundDetector);
  object.Set("soundDetectorThreshold", Json::Int64(camera.soundDetectorThreshold));
  // The list merge reports a change through its return value, so the flag has to be raised by hand
  // or the caller would not learn of it. It is only ever set to true here: assigning the result
  // directly would erase changes noted earlier.
  if (utils::MergeJsonListInto<vid_db::motion_detector::Rectangle>(object.Member("mdExcludedZoneList"),
                                                                   camera.mdExcludedZoneList, ReadZone, WriteZone)) {
    object.Changed() = true;
  }
  object.Set("mdType", camera.mdType);
  // Both flags carry the same value because ReadDetectors accepts either one. They count on
  // reading only when mdType is neither empty nor one of the standard names.
  object.Set("useMotionDetector", !camera.useSoftwareMotionDetector);
  object.Set("useCameraMotionDetector", !camera.useSoftwareMotionDetector);
  if (utils::MergeDayIntervalsIntoJson(camera.schedule, object.Member("schedule"))) object.Changed() = true;
}

}  // namespace

// Gives ReadDetectors a schedule to fall back on when the object has none.
CameraRecord::CameraRecord() { utils::MakeWeekSchedule(1, schedule); }

std::string CameraAudioUrl(const CameraRecord& camera) {
  if (!camera.useExternalAudioSource) return camera.audioUrl;
  if (camera.audioInputDeviceIndex < 0 && camera.audioInputDeviceName.empty()) return std::string();
  utils::StringPairList query;
  if (!camera.audioInputDeviceName.empty()) query.AddValue("name", camera.audioInputDeviceName);
  // Index 0 is a valid device, so only negative values count as unset.
  if (camera.audioInputDeviceIndex >= 0) query.AddValue("index", camera.audioInputDeviceIndex);
  return "audio-input://?" + utils::BuildQueryString(query);
}

// Reader and writer must agree on this value: the writer leaves out a port equal to the default,
// and the reader puts the default back when the key is absent.
std::uint32_t DefaultControlPort(bool https) { return https ? 443 : 80; }

// The division drops any remainder: 4000 kbit/s over 10 s gives 5000, and 3 kbit/s over 5 s gives
// 1.
std::uint32_t StreamBufferKiB(std::uint32_t bitrateKbps, std::uint32_t seconds) {
  // Both are 32-bit: the product fits in 64 bits.
  const std::uint64_t kib = std::uint64_t{bitrateKbps} * seconds / 8;
  // The limit must be applied before narrowing. 4294967295 kbit/s over 16 s comes to 8589934590,
  // which the cast alone would wrap to 4294967294.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kib, UINT32_MAX));
}

// --- reading ---

void ReadCameraMainUrl(const Json::Value& element, std::string& url) {
  // Collects the value apart from the caller's string, so that string is written only when one of
  // the two keys supplied a URL. The order of the two calls gives "urlHigh" precedence.
  utils::maybe::Maybe<std::string> mainUrl;
  utils::maybe::ExtractJsonValue(mainUrl, element, "urlHigh");
  utils::maybe::ExtractJsonValue(mainUrl, element, "url");
  mainUrl.Extract(url);
}

CameraRecord::Stream ReadCameraStream(const Json::Value& stream) {
  CameraRecord::Stream config;
  if (stream.isNull()) return config;
  // The results are kept because a stored limit of 0 and an absent one leave the same number in
  // the field; only these flags tell them apart.
  config.namesBufferLimitKiB = utils::ExtractSettings(stream, "bufferLimitKiB", config.bufferLimitKiB);
  config.namesBufferLimitSec = utils::ExtractSettings(stream, "bufferLimitSec", config.bufferLimitSec);
  utils::ExtractSettings(stream, "videoBitrateKbps", config.videoBitrateKbps);
  utils::ExtractSettings(stream, "videoBufferLenSec", config.videoBufferLenSec);
  utils::ExtractSettings(stream, "audioBitrateKbps", config.audioBitrateKbps);
  utils::ExtractSettings(stream, "audioBufferLenSec", config.audioBufferLenSec);
  utils::ExtractSettings(stream, "videoMaxFrameSize", config.videoMaxFrameSize);
  utils::ExtractSettings(stream, "audioMaxFrameSize", config.audioMaxFrameSize);
  return config;
}

bool ReadCameraRecord(const Json::Value& element, CameraRecord& camera) {
  if (!element.isObject()) return false;
  // Starts from the record's own identifier, so an element without "id" is accepted when the
  // record already has a valid one. The check uses a local copy and runs before ReadCameraKeys,
  // which is why a refusal changes nothing.
  utils::EntityId id = camera.id;
  utils::ExtractSettings(element, "id", id);
  if (!id.IsValid()) return false;
  ReadCameraKeys(element, camera);
  return true;
}

void ReadCameraKeys(const Json::Value& element, CameraRecord& camera) {
  CameraRecord c = camera;
  utils::ExtractSettings(element, "id", c.id);
  utils::ExtractSettings(element, "archiveId", c.archiveId);
  utils::ExtractSettings(element, "useCamera", c.useCamera);
  utils::ExtractSettings(element, "name", c.name);

  // Replaces everything in the stream but its URL, which is stored outside the stream object. An
  // absent stream object therefore resets rates, lengths and limits to their defaults instead of
  // keeping the record's, while the URL survives unless one of the URL keys below replaces it.
  const auto readStream = [&element](const char* key, CameraRecord::Stream& stream) {
    CameraRecord::Stream read = ReadCameraStream(element[key]);
    read.url = std::move(stream.url);
    stream = std::move(read);
  };
  readStream("streamHigh", c.streamHigh);
  readStream("streamMedium", c.streamMedium);
  readStream("streamLow", c.streamLow);
  readStream("streamPreview", c.streamPreview);

  ReadCameraMainUrl(element, c.streamHigh.url);
  utils::ExtractSettings(element, "urlMedium", c.streamMedium.url);
  utils::ExtractSettings(element, "urlLow", c.streamLow.url);
  utils::ExtractSettings(element, "urlPreview", c.streamPreview.url);
  utils::ExtractSettings(element, "usePtz", c.usePtz);
  utils::ExtractSettings(element, "rtspTransport", c.rtspTransport);
  utils::ExtractSettings(element, "ptzUrl", c.ptzUrl);
  utils::ExtractSettings(element, "eventUrl", c.eventUrl);
  ReadAudio(element, c);
  ReadDetectors(element, c);
  c.onvif = element["onvif"];
  utils::ExtractSettings(element, "customDevInfoType", c.customDevInfoType);
  utils::ExtractSettings(element, "specificControlHttps", c.specificControlHttps);
  // Has to follow the reading of specificControlHttps, which selects the default. An absent port
  // does not keep the record's old one: with HTTPS on it becomes 443, otherwise 80.
  if (!utils::ExtractSettings(element, "specificControlPort", c.specificControlPort)) {
    c.specificControlPort = DefaultControlPort(c.specificControlHttps);
  }
  utils::ExtractSettingsF(element, "recordQuality", c.recordQuality,
                          [](const std::string& text) { return utils::ToLower(text); });
  utils::ExtractSettings(element, "usePreview", c.usePreview);

  // On const values a missing "gui" or "desktop" yields null, so an object without that section
  // simply leaves these fields as they were.
  const Json::Value& desktop = element["gui"]["desktop"];
  utils::ExtractSettings(desktop, "channel", c.channel);
  utils::ExtractSettings(desktop, "showAdvancedSettings", c.showAdvancedSettings);
  utils::ExtractSettings(desktop, "showSubstreamsSettings", c.showSubstreamsSettings);
  utils::ExtractSettings(desktop, "syncSubstreams", c.syncSubstreams);
  utils::ExtractSettings(desktop, "manufacturer", c.manufacturer);
  utils::ExtractSettings(desktop, "model", c.model);
  utils::ExtractSettings(desktop, "user", c.user);
  utils::ExtractSettings(desktop, "password", c.password);
  utils::ExtractSettings(desktop, "localArchiveId", c.localArchiveId);
  utils::ExtractSettings(desktop, "remoteArchiveId", c.remoteArchiveId);
  utils::ExtractSettings(desktop, "backendProtocol", c.backendProtocol);
  utils::ExtractSettings(desktop, "showBackendSettings", c.showBackendSettings);

  // These three steps depend on their order, and on ReadDetectors having run, since the second
  // overrides the mode it read. With archiveId 7, localArchiveId 3 and remoteArchiveId 7, the mode
  // becomes remote archive and archiveId ends as 3. Assigning archiveId earlier would hide the
  // match with 7. With archiveId 7 and no local identifier, the local one becomes 7.
  if (!c.localArchiveId.IsValid()) c.localArchiveId = c.archiveId;
  if (c.archiveId.IsValid() && c.archiveId == c.remoteArchiveId) c.recordMode = kCameraRecordRemoteArchive;
  c.archiveId = c.localArchiveId;

  c.analytics = element["analytics"];
  camera = std::move(c);
}

void ReadCameraServerKeys(const Json::Value& element, CameraRecord::ServerKeys& keys) {
  CameraRecord::ServerKeys read = keys;
  ReadServerKeysInto(element, read);
  keys = std::move(read);
}

// --- writing ---

bool MergeCameraStream(const CameraRecord::Stream& stream, Json::Value& object) {
  bool changed = false;
  MergeStream(stream, Object(object, changed));
  return changed;
}

bool MergeCameraRecord(const CameraRecord& camera, Json::Value& element) {
  bool changed = false;
  const Object object(element, changed);
  object.Set("id", camera.id.AsInt());
  // Mirrors the archive rules of ReadCameraKeys. With local archive 3 and remote archive 7, the
  // remote-archive mode stores 7, which the reader later matches against remoteArchiveId; the
  // other modes store 3. The record's archiveId only fills in when the chosen one is not valid.
  utils::EntityId archiveId =
      camera.recordMode == kCameraRecordRemoteArchive ? camera.remoteArchiveId : camera.localArchiveId;
  if (!archiveId.IsValid()) archiveId = camera.archiveId;
  object.Set("archiveId", archiveId.AsInt());
  object.Set("useCamera", camera.useCamera);
  object.Set("name", camera.name);
  MergeStream(camera.streamHigh, object.Object("streamHigh"));
  MergeStream(camera.streamMedium, object.Object("streamMedium"));
  MergeStream(camera.streamLow, object.Object("streamLow"));
  MergeStream(camera.streamPreview, object.Object("streamPreview"));
  object.Set("urlHigh", camera.streamHigh.url);
  object.Set("urlMedium", camera.streamMedium.url);
  object.Set("urlLow", camera.streamLow.url);
  object.Set("urlPreview", camera.streamPreview.url);
  object.Set("usePtz", camera.usePtz);
  object.Set("rtspTransport", camera.rtspTransport);
  object.Set("ptzUrl", camera.ptzUrl);
  object.Set("useSound", camera.useSound);
  object.Set("audioUrl", CameraAudioUrl(camera));
  MergeDetectors(camera, object);
  object.SetIf("onvif", !camera.onvif.empty(), camera.onvif);
  object.SetIf("customDevInfoType", !camera.customDevInfoType.empty(), camera.customDevInfoType);
  object.SetIf("specificControlHttps", camera.specificControlHttps, true);
  // Left out when it equals the default for the HTTPS flag: 443 with HTTPS is not written, 8443
  // is.
  object.SetIf("specificControlPort", camera.specificControlPort != DefaultControlPort(camera.specificControlHttps),
               Json::Int64(camera.specificControlPort));
  object.Set("recordQuality", camera.recordQuality);
  object.Set("usePreview", camera.usePreview);

  const Object desktop = object.Object("gui").Object("desktop");
  desktop.Set("channel", Json::Int64(camera.channel));
  desktop.Set("showAdvancedSettings", camera.showAdvancedSettings);
  desktop.Set("showSubstreamsSettings", camera.showSubstreamsSettings);
  desktop.Set("syncSubstreams", camera.syncSubstreams);
  desktop.Set("manufacturer", camera.manufacturer);
  desktop.Set("model", camera.model);
  desktop.Set("user", camera.user);
  desktop.Set("password", camera.password);
  // A local archive that is also the remote one would read back as recording
  // to the remote archive: the pair is only written when it cannot.
  const bool archives =
      camera.localArchiveId.IsValid() && camera.remoteArchiveId.IsValid() &&
      (camera.localArchiveId != camera.remoteArchiveId || camera.recordMode == kCameraRecordRemoteArchive);
  // Both identifiers are written or neither. With 3 for both in continuous mode the pair is left
  // out, and "archiveId" still carries 3, from which the reader restores the local archive.
  desktop.SetIf("localArchiveId", archives, camera.localArchiveId.AsInt());
  desktop.SetIf("remoteArchiveId", archives, camera.remoteArchiveId.AsInt());
  // The protocol decides for both keys: without one, showBackendSettings is left out even when it
  // is true.
  const bool backend = !camera.backendProtocol.empty();
  desktop.SetIf("backendProtocol", backend, camera.backendProtocol);
  desktop.SetIf("showBackendSettings", backend, camera.showBackendSettings);

  // Unlike "onvif", an empty value here does not touch the key, so an empty "analytics" already in
  // the object stays and counts as no change.
  if (!camera.analytics.empty()) object.Set("analytics", camera.analytics);
  return changed;
}

}  // namespace video_server_lite
