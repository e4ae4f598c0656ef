/*
 * Reads the sections of the configuration document into Settings, one function for each section,
 * in the order set by ReadLoadedConfig in config_loader.cpp. The checked readers (ReadText,
 * ReadInteger, ReadIdentifier, IsList) pass a bad value to RefuseValue, which either throws or
 * lets the reading go on without it. Many section readers fill a fresh record and move it into
 * place last, so a throw leaves the target as it was; the system, account and network readers
 * write into the record given, so its values serve as defaults. MergeDvrChannelSettings must run
 * before ReadCameras, and ReadExtendedStreamsCtrl after it.
 */
#include "video_server_lite/config_sections.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include "config_schema/camera_record.h"
#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/strings.h"
#include "utils/json_helpers.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {

// Stands in for the proxy host at encryption level 1 when the configuration names none; see
// ReadNetworkSettings.
const char kAlternativeKorvaneProxyHost[] = "alt-proxy.korvane.invalid";

namespace {

using utils::ExtractSettings;
using utils::ExtractSettingsF;

// The member, or null; never adds it. Non-objects other than null throw.
const Json::Value& Member(const Json::Value& object, const char* key) { return object[key]; }

// The present member of the key; null when missing or null. An object
// that is neither an object nor null is refused.
const Json::Value* PresentMember(const Json::Value& object, const char* key) {
  // Folds a missing key and an explicit null into one answer, for callers that need not tell them
  // apart.
  const Json::Value* member = utils::JsonKey(key).In(object);
  return member == nullptr || member->isNull() ? nullptr : member;
}

// An element of a list that must be an object (or null, read as empty).
bool IsObjectElement(const Json::Value& element) {
  // False comes back only when RefuseValue has recorded the fault; otherwise it throws, so a
  // caller that sees false just skips the element.
  return element.isObject() || element.isNull() || RefuseValue(element, "an object");
}

}  // namespace

// --- values checked where they are read ---

bool RefuseValue(const Json::Value& member, const std::string& expected) {
  // Returns false when the fault was recorded, so that a reader can write "return
  // RefuseValue(...)" and report the key as not read. Otherwise it throws. The expected text
  // finishes the sentence "a value is not ...", so it needs its article, as in "an array".
  if (utils::JsonReadFaults::Record(member, expected.c_str())) return false;
  throw Json::LogicError("a value is not " + expected);
}

// A missing key returns false and leaves the target alone, so a default set by the caller
// survives. An explicit null empties the target and returns true. Another type is refused with the
// target unchanged.
bool ReadText(const Json::Value& object, const char* key, std::string& target) {
  const Json::Value* member = utils::JsonKey(key).In(object);
  if (member == nullptr) return false;
  if (member->isNull()) {
    target.clear();
    return true;
  }
  if (!member->isString()) return RefuseValue(*member, "a text");
  target = member->asString();
  return true;
}

bool ReadPathText(const Json::Value& object, const char* key, std::string& target) {
  // Read into a local first, so a missing or refused key leaves the target's old path in place.
  std::string text;
  if (!ReadText(object, key, text)) return false;
  target = NormalizePathValue(text);
  return true;
}

// The range has to lie within 32 bits, because the accepted value is narrowed to std::int32_t at
// the end. The target changes only when true is returned.
bool ReadInteger(const Json::Value& object, const char* key, std::int32_t& target, std::int64_t min, std::int64_t max) {
  const Json::Value* member = utils::JsonKey(key).In(object);
  if (member == nullptr) return false;
  // DescribeJsonFault in config_loader.cpp looks for the word "integer" in this text to choose its
  // "out of range" wording, so rephrasing it changes that message.
  const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  if (member->isNull()) {
    // Null stands for 0, so it is accepted only where the range holds 0: a range from 1 to 10
    // refuses it, one from -1 up takes it as 0.
    if (min > 0 || max < 0) return RefuseValue(*member, expected);
    target = 0;
    return true;
  }
  // Compared as doubles: 1e30 and 9223372036854775807 are numbers too, only
  // out of the range.
  const bool number = member->isNumeric() && !member->isBool();
  const double value = number ? member->asDouble() : 0.0;
  // The trunc test refuses fractions and lets whole reals through: 2.5 becomes 2 and differs,
  // while 2.0 is read as 2. A value that is no number is refused by the first condition, so the
  // 0.0 given to it above is never taken as its value.
  if (!number || std::trunc(value) != value || value < static_cast<double>(min) || value > static_cast<double>(max)) {
    return RefuseValue(*member, expected);
  }
  // A double holds whole numbers exactly only up to 2^53, so a larger integer may have been
  // rounded for the comparison above; this one is exact.
  if (member->isInt64() && (member->asInt64() < min || member->asInt64() > max)) {
    return RefuseValue(*member, expected);
  }
  target = static_cast<std::int32_t>(member->isInt64() ? member->asInt64() : static_cast<std::int64_t>(value));
  return true;
}

bool ReadIdentifier(const Json::Value& object, const char* key, utils::EntityId& target) {
  const Json::Value* member = utils::JsonKey(key).In(object);
  if (member == nullptr) return false;
  const utils::EntityId id(*member);
  // Null is let through as "no identifier given"; anything else has to make a valid id.
  if (!member->isNull() && !id.IsValid()) return RefuseValue(*member, "an identifier from 0 to 65534");
  target = id;
  return true;
}

// Null counts as a list too, which is why callers also ask isArray() before they go through the
// elements.
bool IsList(const Json::Value& list) { return list.isArray() || list.isNull() || RefuseValue(list, "an array"); }

// --- cameras, streams, DVRs, archives ---

int ParseCameraRtspTransport(const std::string& text) {
  // Case does not matter. Anything but "tcp" and "udp", the empty text included, gives 0 and is
  // not an error.
  const std::string lower = utils::ToLower(text);
  if (lower == "tcp") return 2;
  if (lower == "udp") return 1;
  return 0;
}

// Each quality has its own bit, so "High+low" gives 1 | 4 = 5. Unknown words add nothing and an
// empty text gives 0; ReadCameraSettings refuses unknown words before it gets here. The same
// values 1, 2 and 4 are the keys of the camera's sniffers.
int ParseStreamQualityMask(const std::string& text) {
  int mask = 0;
  for (const std::string& word : utils::SplitString(utils::ToLower(text), '+')) {
    if (word == "high") {
      mask |= 1;
    } else if (word == "medium") {
      mask |= 2;
    } else if (word == "low") {
      mask |= 4;
    }
  }
  return mask;
}

namespace {

// The stream as the server runs it: a limit the object leaves out comes
// from the bit rate and the buffer length.
Settings::Stream ServerStream(const CameraRecord::Stream& stored) {
  Settings::Stream stream;
  stream.url = stored.url;
  // The choice rests on whether the object named the limit, not on its value, so a limit given as
  // 0 is kept and not replaced by the derived one.
  stream.bufferLimitSec = stored.namesBufferLimitSec ? stored.bufferLimitSec : stored.videoBufferLenSec;
  stream.bufferLimitKiB = stored.namesBufferLimitKiB
                              ? stored.bufferLimitKiB
                              : StreamBufferKiB(stored.videoBitrateKbps, stored.videoBufferLenSec);
  stream.videoMaxFrameSize = stored.videoMaxFrameSize;
  stream.audioMaxFrameSize = stored.audioMaxFrameSize;
  return stream;
}

}  // namespace

void ReadStreamSettings(const Json::Value& object, Settings::Stream& stream) {
  stream = ServerStream(ReadCameraStream(object));
}

// Works in three steps: strict checks on the raw object, reading into a CameraRecord, then copying
// into a fresh Settings::Camera. The caller's camera is replaced in the last statement, so it is
// unchanged when any step throws.
void ReadCameraSettings(const Json::Value& object, Settings::Camera& camera) {
  // What the camera record takes silently for none (an id of -3, an archive
  // "one") would leave the camera unrecorded or recorded elsewhere.
  utils::EntityId checked;
  // Only the refusal matters here. The scratch id is dropped, and the ids used come from the
  // camera record further down.
  ReadIdentifier(object, "id", checked);
  ReadIdentifier(object, "archiveId", checked);
  if (const Json::Value* quality = PresentMember(object, "recordQuality")) {
    // Starts false for a value that is empty or no text, and any unknown word turns it false. So
    // "high+loud" is refused here, where ParseStreamQualityMask alone would quietly read it as
    // "high".
    bool words = quality->isString() && !quality->asString().empty();
    for (const std::string& word : utils::SplitString(utils::ToLower(words ? quality->asString() : ""), '+')) {
      words = words && (word == "high" || word == "medium" || word == "low");
    }
    if (!words) RefuseValue(*quality, "\"high\", \"medium\" or \"low\", or some joined by \"+\"");
  }
  // The keys go to two places: the common ones into the record itself, those only the server uses
  // into record.server. The copying below therefore draws on both "record" and "stored".
  CameraRecord record;
  ReadCameraKeys(object, record);
  ReadCameraServerKeys(object, record.server);
  // The server keeps the sensitivity unsigned, as the device database does.
  if (record.mdSensitivity < 0) throw Json::LogicError("a camera's \"mdSensitivity\" is negative");
  const CameraRecord::ServerKeys& stored = record.server;

  Settings::Camera read;
  read.streamHigh = ServerStream(record.streamHigh);
  read.streamMedium = ServerStream(record.streamMedium);
  read.streamLow = ServerStream(record.streamLow);
  read.streamPreview = ServerStream(record.streamPreview);
  read.manufacturer = record.manufacturer;
  read.model = record.model;
  read.id = record.id;
  read.useCamera = record.useCamera;
  read.name = record.name;
  read.instanceId = stored.instanceId;
  read.useMotionDetector = stored.useMotionDetector;
  read.mdType = stored.mdType;
  // Negative values were refused above, so the cast cannot turn one into a huge sensitivity.
  read.mdSensitivity = static_cast<std::uint32_t>(record.mdSensitivity);
  read.mdExcludedZoneList = record.mdExcludedZoneList;
  read.useCameraMotionDetector = stored.useCameraMotionDetector;
  read.rtspTransport = ParseCameraRtspTransport(record.rtspTransport);
  // The stored key switches the ping off and the setting switches it on, hence the negation.
  read.connectionPing = !stored.disableConnectionPing;
  read.customDevInfoType = record.customDevInfoType;
  // The switch alone is not enough: without a PTZ URL the camera runs with PTZ off.
  read.usePtz = stored.usePtz && !record.ptzUrl.empty();
  read.ptzUrl = record.ptzUrl;
  read.audioUrl = stored.audioUrl;
  read.cdiUrl = stored.cdiUrl;
  read.p2tUrl = stored.p2tUrl;
  read.eventUrl = record.eventUrl;
  // Lower-cased once here, so later comparisons need not care how the file spells it.
  read.recordType = utils::ToLower(stored.recordType);
  read.recordState = utils::ToLower(stored.recordState);
  read.firmwareUrl = stored.firmwareUrl;
  read.usePreview = record.usePreview;
  read.useSound = record.useSound;
  read.useSoundDetector = record.useSoundDetector;
  read.soundDetectorThreshold = record.soundDetectorThreshold;
  read.user = stored.user;
  read.password = stored.password;
  read.archiveId = stored.archiveId;
  read.recordQuality = ParseStreamQualityMask(stored.recordQuality);
  if (!stored.osd.isNull()) {
    vs_osd::cfg::OsdModelSettings parsed;
    // OSD settings that cannot be parsed leave the camera's default ones in place, and the camera
    // itself still loads.
    if (CMainApp::ParseOsdModelSettings(stored.osd, parsed)) read.osd = std::move(parsed);
  }
  read.hwdec = stored.hwdec;
  read.hwenc = stored.hwenc;
  read.onvif = record.onvif;
  read.analytics = record.analytics;
  if (!stored.sniffers.isNull()) {
    // Keyed by the bits of ParseStreamQualityMask: 1 high, 2 medium, 4 low. A quality that is not
    // named gets a null value.
    read.sniffers[1] = Member(stored.sniffers, "high");
    read.sniffers[2] = Member(stored.sniffers, "medium");
    read.sniffers[4] = Member(stored.sniffers, "low");
  }
  read.forceStreamAsActive = stored.forceStreamAsActive;
  read.useProbeMode = stored.useProbeMode;
  read.enableTimestampCtl = stored.enableTimestampCtl;
  read.disableTimeShift = stored.disableTimeShift;
  // Has to follow the copying of the URLs, the user and the password, since it works on what the
  // record holds at this moment.
  read.ApplyCredentialsToUrls();
  camera = std::move(read);
}

void ReadCameras(const Json::Value& cameras, Settings& settings) {
  // A null list, or one refused without a throw, leaves no cameras at all; ReadArchives instead
  // keeps what is already there.
  if (!IsList(cameras) || !cameras.isArray()) {
    settings.cameras.clear();
    return;
  }
  // Filled aside and swapped in at the end, so a throw for one camera leaves the caller's whole
  // list as it was.
  std::vector<Settings::Camera> read;
  std::map<utils::EntityId, Json::ArrayIndex> seen;
  for (Json::ArrayIndex i = 0; i < cameras.size(); ++i) {
    if (!IsObjectElement(cameras[i])) continue;
    Settings::Camera camera;
    ReadCameraSettings(cameras[i], camera);
    // Any number of cameras may go without a valid id: they are not compared here, and
    // AssignMissingCameraIds in config_loader.cpp gives them ids afterwards.
    if (camera.id.IsValid()) {
      // emplace keeps the first entry, so the message can name both places: with id 7 at positions
      // 0 and 3 it says that `cameras[3].id' is 7, as `cameras[0].id' is.
      const auto [first, added] = seen.emplace(camera.id, i);
      if (!added) {
        throw ConfigValueError("`cameras[" + std::to_string(i) + "].id' is " + camera.id.ToString() + ", as `cameras[" +
                               std::to_string(first->second) + "].id' is: two cameras cannot share an id");
      }
    }
    read.push_back(std::move(camera));
  }
  settings.cameras.swap(read);
}

namespace {

// The camera object's id as the channel merge compares it: null counts as 0.
int CameraObjectId(const Json::Value& camera) {
  // The camera is const here, so looking up "id" does not add the member to the document.
  const Json::Value& id = camera["id"];
  if (id.isNull()) return 0;
  if (id.isInt()) return id.asInt();
  return utils::EntityId(id).AsInt();
}

}  // namespace

// Changes the camera objects in the document itself, which is why it must run before ReadCameras
// turns them into settings. A camera listed by several DVRs takes the settings of each, in the
// order of the DVRs.
void MergeDvrChannelSettings(Json::Value& cameras, const Json::Value& dvrs) {
  if (!dvrs.isArray() || !cameras.isArray()) return;
  for (const Json::Value& dvr : dvrs) {
    if (!dvr.isObject()) continue;
    const Json::Value& channelSettings = dvr["channelsSettings"];
    if (channelSettings.isNull()) continue;
    // Only "streams" is followed; a camera named just in "disabledStreams" gets nothing from the
    // DVR.
    for (const Settings::DvrStream& stream : ReadDvrStreamList(dvr["streams"])) {
      for (Json::Value& camera : cameras) {
        // The isMember test keeps out cameras with no "id" key, which CameraObjectId would
        // otherwise count as 0; an explicit null does match stream 0.
        if (camera.isObject() && camera.isMember("id") && CameraObjectId(camera) == stream.id.AsInt()) {
          utils::MergeJson(camera, channelSettings);
          // Only the first camera object with the id is changed.
          break;
        }
      }
    }
  }
}

// Takes a list of [id, channel] pairs and drops malformed ones without an error: [[5, "1"], [6,
// 2], [7]] gives stream 5 on channel "1" and stream 6 on channel "2", and the last element is
// dropped because it has one item.
std::vector<Settings::DvrStream> ReadDvrStreamList(const Json::Value& list) {
  std::vector<Settings::DvrStream> streams;
  if (!list.isArray()) return streams;
  for (const Json::Value& element : list) {
    if (!element.isArray() || element.size() != 2) continue;
    const utils::EntityId id(element[0]);
    if (!id.IsValid()) continue;
    const Json::Value& channel = element[1];
    // Just whole numbers and texts become a channel name. With any other type the stream is kept
    // with an empty channel, which also avoids asString() throwing on an array or an object.
    const bool text =
        channel.type() == Json::intValue || channel.type() == Json::uintValue || channel.type() == Json::stringValue;
    streams.push_back({id, text ? channel.asString() : std::string()});
  }
  return streams;
}

void ReadDvrSettings(const Json::Value& object, Settings::Dvr& dvr) {
  Settings::Dvr read;
  read.id = utils::EntityId(Member(object, "id"));
  ExtractSettings(object, "useDvr", read.useDvr);
  ExtractSettings(object, "name", read.name);
  ExtractSettings(object, "instanceId", read.instanceId);
  read.streams = ReadDvrStreamList(Member(object, "streams"));
  read.disabledStreams = ReadDvrStreamList(Member(object, "disabledStreams"));
  dvr = std::move(read);
}

void ReadDvrs(const Json::Value& dvrs, Settings& settings) {
  if (!IsList(dvrs) || !dvrs.isArray()) {
    settings.dvrs.clear();
    return;
  }
  // Sized up front, so each element keeps its place: the DVR at position i of the document is at
  // position i of the settings.
  std::vector<Settings::Dvr> read(dvrs.size());
  for (Json::ArrayIndex i = 0; i < dvrs.size(); ++i) ReadDvrSettings(dvrs[i], read[i]);
  settings.dvrs.swap(read);
}

void ReadArchiveSettings(const Json::Value& object, Settings::Archive& archive) {
  Settings::Archive read;
  if (!object.isObject() && !object.isNull() && !RefuseValue(object, "an object")) {
    // Reached when the refusal was recorded and not thrown: the caller gets an archive that is
    // switched off, not one running on defaults.
    read.useArchive = false;
    archive = std::move(read);
    return;
  }
  ReadIdentifier(object, "id", read.id);
  ReadText(object, "path", read.path);
  ReadText(object, "dbPath", read.dbPath);
  ReadText(object, "dbBackupPath", read.dbBackupPath);
  ExtractSettings(object, "name", read.name);
  ReadText(object, "uuid", read.uuid);
  // The limits that delete: a value below 0, a fraction or one out of the
  // range is no limit anyone meant, and is never taken as none.
  ReadInteger(object, "sizeLimit", read.sizeLimit, 0, INT32_MAX);
  // For these limits an absent key keeps the default of Settings::Archive, while an explicit null
  // is read as 0.
  ReadInteger(object, "sizeToCleanup", read.sizeToCleanup, 0, INT32_MAX);
  ReadInteger(object, "timeLimitHours", read.timeLimitHours, 0, INT32_MAX);
  ReadInteger(object, "maxFragmentDuration", read.maxFragmentDuration, 0, INT32_MAX);
  ReadInteger(object, "maxFragmentSize", read.maxFragmentSize, 0, INT32_MAX);
  // "maxEventLogSize" counts only when "useEventLog" is true; otherwise the size becomes 0
  // whatever the file says.
  bool useEventLog = false;
  ExtractSettings(object, "useEventLog", useEventLog);
  if (useEventLog) {
    ExtractSettings(object, "maxEventLogSize", read.maxEventLogSize);
  } else {
    read.maxEventLogSize = 0;
  }
  ExtractSettings(object, "useEntireDisk", read.useEntireDisk);
  // -1 is the documented "none".
  ReadInteger(object, "criticalAvailDiskSpace", read.criticalAvailDiskSpace, -1, INT32_MAX);
  ExtractSettings(object, "consistencyCheckShift", read.consistencyCheckShift);
  ExtractSettings(object, "useArchive", read.useArchive);

  // "useEntireDisk" is measured on the archive's own disk when it opens
  // (local_arc::ArchiveLimits::entireDisk), never here: the disk under a
  // mount point whose disk is mounted later is not the archive's.
  if (object.isNull()) read.useArchive = false;

  ExtractSettings(object, "preRecordTime", read.preRecordTime);
  ExtractSettings(object, "postRecordTime", read.postRecordTime);
  ExtractSettings(object, "webcamBuffering", read.webcamBuffering);
  // The key is read as unsigned and stored as signed, so a value above 2147483647 ends up negative
  // with the same bits. Starting from the current value keeps the default when the key is absent.
  std::uint32_t webcamVideoFormat = static_cast<std::uint32_t>(read.webcamVideoFormat);
  if (ExtractSettings(object, "webcamVideoFormat", webcamVideoFormat)) {
    read.webcamVideoFormat = static_cast<std::int32_t>(webcamVideoFormat);
  }
  ExtractSettings(object, "webcamBitRate", read.webcamBitRate);
  ExtractSettings(object, "webcamFrameRate", read.webcamFrameRate);
  ExtractSettings(object, "recordEventDuration", read.recordEventDuration);
  archive = std::move(read);
}

void ReadArchives(const Json::Value& archives, Settings& settings) {
  // Returns with the archives untouched, so one already taken from the single "archive" object
  // stays when there is no list.
  if (!IsList(archives) || !archives.isArray()) return;
  // Where each id and uuid was given first, for the message. The archives
  // are kept by their ids, the one without an id under none: a second one
  // without would replace it, its cameras recorded into the other's folder.
  std::map<utils::EntityId, std::string> ids;
  std::map<std::string, std::string> uuids;
  // Seeds both maps with the archives read earlier, so an element of the list cannot reuse the id
  // or uuid of the "archive" object either.
  for (const auto& [id, archive] : settings.archives) {
    ids.emplace(id, id.IsValid() ? "archive.id" : "archive");
    if (!archive.uuid.empty()) uuids.emplace(archive.uuid, "archive.uuid");
  }
  for (Json::ArrayIndex i = 0; i < archives.size(); ++i) {
    // A null element holds no archive to keep.
    if (archives[i].isNull() || !IsObjectElement(archives[i])) continue;
    Settings::Archive archive;
    ReadArchiveSettings(archives[i], archive);
    const std::string element = "archives[" + std::to_string(i) + "]";
    // emplace does not overwrite, so sameId points at the first holder of the id, whose place in
    // the file goes into the message.
    const auto [sameId, newId] = ids.emplace(archive.id, archive.id.IsValid() ? element + ".id" : element);
    if (!newId && archive.id.IsValid()) {
      throw ConfigValueError("`" + element + ".id' is " + archive.id.ToString() + ", as `" + sameId->second +
                             "' is: two archives cannot share an id");
    }
    if (!newId) {
      throw ConfigValueError("`" + element + "' has no \"id\", nor has `" + sameId->second +
                             "': two archives cannot both go without an id");
    }
    // Archives without a uuid are not compared, so several may leave it out.
    if (!archive.uuid.empty()) {
      const auto [first, added] = uuids.emplace(archive.uuid, element + ".uuid");
      if (!added) {
        throw ConfigValueError("`" + element + ".uuid' is \"" + archive.uuid + "\", as `" + first->second +
                               "' is: two archives cannot share a uuid");
      }
    }
    // The key is read before the archive is moved from, since std::move is only a cast and the
    // move happens in the assignment. Elements are stored one at a time, so after a throw the
    // earlier ones remain in this record; LoadConfig reads into a record of its own that is then
    // dropped.
    settings.archives[archive.id] = std::move(archive);
  }
}

// --- account, network and the other sections ---

void ReadSystemSettings(Json::Value& document, Settings& settings) {
  Settings::System& system = settings.system;
  // The document is not const, so this lookup adds a null "system" when there is none. The
  // reference stays good when "gui" is added below, because JsonCpp keeps members in a map.
  const Json::Value& section = document["system"];
  // Only records the folder; resolving and entering it is left to ReadLoadedConfig.
  ReadPathText(section, "cwd", system.cwd);
  ExtractSettings(section, "timezone", system.timezone);
  ExtractSettingsF(section, "removeServerCmd", system.removeServerCmd, NormalizePathValue);
  ExtractSettings(section, "cloudConfig", system.cloudConfig);
  // The language lives outside "system". Missing "gui" and "desktop" members are added to the
  // document by this lookup.
  ExtractSettings(document["gui"]["desktop"], "language", settings.language);
  ExtractSettings(section, "pathToRwConfig", system.pathToRwConfig);
  ExtractSettings(section, "disableTranscoding", system.disableTranscoding);
  ExtractSettings(section, "singleDeviceMode", system.singleDeviceMode);
}

void ReadPluginsSettings(const Json::Value& section, Settings& settings) {
  Settings::Plugins read;
  ExtractSettings(section, "daxoUrl", read.daxoUrl);
  ExtractSettingsF(section, "json", read.json, NormalizePathValue);
  ExtractSettingsF(section, "luaHandler", read.luaHandler, NormalizePathValue);
  settings.plugins = std::move(read);
}

void ReadAccount(const Json::Value& section, Settings::Account& account) {
  // Written straight into the given account, so a key the section leaves out keeps the value the
  // account already had.
  ExtractSettings(section, "uin", account.uin);
  ExtractSettings(section, "password", account.password);
  ExtractSettings(section, "email", account.email);
  ExtractSettings(section, "serverName", account.serverName);
}

void ReadAccountSection(const Json::Value& document, Settings& settings) {
  ReadAccount(Member(document, "account"), settings.account);
}

void ReadLocalViewSettings(const Json::Value& section, Settings& settings) {
  Settings::LocalView read;
  // The mere presence of the section turns the local view on: {} means on, a missing or null
  // section means off. An explicit "useLocalView" then overrides this.
  read.useLocalView = !section.isNull();
  ExtractSettings(section, "useLocalView", read.useLocalView);
  ExtractSettings(section, "streamerPort", read.streamerPort);
  ExtractSettings(section, "limit", read.limit);
  ExtractSettings(section, "liveLimit", read.liveLimit);
  ExtractSettings(section, "password", read.password);
  ExtractSettings(section, "passwordHash", read.passwordHash);
  ExtractSettings(section, "sslCertFile", read.sslCertFile);
  ExtractSettings(section, "sslKeyFile", read.sslKeyFile);
  ExtractSettings(section, "checkInterval", read.checkInterval);
  // Both levels are checked first because JsonCpp throws when a member is looked up in a value
  // that is neither an object nor null.
  if (section.isObject() && section["gui"].isObject()) {
    ExtractSettings(section["gui"]["desktop"], "isNetworkEnabled", read.networkEnabled);
  }
  settings.localView = std::move(read);
}

void ReadNetworkSettings(const Json::Value& section, Settings& settings, bool exportToEnv) {
  Settings::Network& network = settings.network;
  ExtractSettings(section, "httpProxyUrl", network.httpProxyUrl);
  ExtractSettings(section, "useHttpProxy", network.useHttpProxy);
  // Without a URL the proxy is off even if "useHttpProxy" is true. ReadLoadedConfig may afterwards
  // put in the URL of the caller's settings and switch it on again.
  if (network.httpProxyUrl.empty()) network.useHttpProxy = false;
  ExtractSettings(section, "useCloudTimeSync", network.useCloudTimeSync);
  ExtractSettings(section, "korvaneProxyHost", network.korvaneProxyHost);
  ExtractSettings(section, "korvaneProxyPort", network.korvaneProxyPort);
  ExtractSettings(section, "korvaneApiUrl", network.korvaneApiUrl);
  ExtractSettings(section, "authCheckerUrl", network.authCheckerUrl);
  ExtractSettings(section, "authCheckerBypassToken", network.authCheckerBypassToken);
  ExtractSettings(section, "sslCipherList", network.sslCipherList);

  // Starts at 2, so a missing key gives level 2, and so does any number other than 0 or 1, such as
  // 7.
  std::int32_t level = 2;
  ExtractSettings(section, "encryptionLevel", level);
  if (level == 0) {
    network.encryptionLevel = 0;
    // A negative port means that none was given; a port named in the section stays.
    if (network.korvaneProxyPort < 0) network.korvaneProxyPort = 80;
  } else if (level == 1) {
    network.encryptionLevel = 1;
    if (network.korvaneProxyHost.empty()) network.korvaneProxyHost = kAlternativeKorvaneProxyHost;
    if (network.sslCipherList.empty()) network.sslCipherList = "RC4";
  } else {
    network.encryptionLevel = 2;
  }

  static const struct {
    const char* key;
    const char* variable;
  } kExported[] = {
      {"korvaneProxyReconnectTimeout", "KORVANE_PROXY_RECONNECT_TIMEOUT"},
      {"korvaneProxyDataKeepAliveTimeout", "KORVANE_PROXY_DATA_KEEPALIVE_TIMEOUT"},
      {"korvaneProxyTimerPeriod", "KORVANE_PROXY_TIMER_PERIOD"},
      {"korvaneProxyPingAnswerTimeout", "KORVANE_PROXY_PING_ANSWER_TIMEOUT"},
      {"tcpKeepAlive", "KORVANE_VIDEOSERVER_TCP_KEEPALIVE"},
  };
  for (const auto& exported : kExported) {
    // A key the section does not have is not exported, so the variable keeps what the process was
    // started with. With exportToEnv false, as in a check of a configuration, the environment is
    // left alone.
    if (exportToEnv && section.isMember(exported.key)) {
      ExportConfigValueToEnv(section, exported.key, exported.variable);
    }
  }

  ExtractSettings(section, "korvaneProxyMaxConnections", network.korvaneProxyMaxConnections);
  network.connectionMode = utils::GetConnectionMode(
      utils::GetJsonValue<std::string>(section, "connectionMode", std::string()), utils::kConnectionModeAny);
}

void ReadPemuSettings(const Json::Value& section, Settings& settings) {
  // The whole section is kept as it stands, and the URL is also stored by itself for direct use.
  settings.pemu = section;
  settings.pemuUrl = utils::GetJsonValue<std::string>(section, "url", std::string());
}

void ReadRemoteServiceSettings(const Json::Value& section, Settings& settings) {
  Settings::RemoteService read;
  ExtractSettings(section, "enable", read.enable);
  ExtractSettings(section, "host", read.host);
  ExtractSettings(section, "port", read.port);
  // The record is replaced as a whole, so a section that is missing resets all three values to
  // their defaults.
  settings.remoteService = std::move(read);
}

void ReadLocalEventsSettings(const Json::Value& section, Settings& settings) {
  Settings::LocalEvents read;
  ExtractSettings(section, "useLocalStorage", read.useLocalStorage);
  ExtractSettings(section, "dbPath", read.dbPath);
  ExtractSettings(section, "timeLimit", read.timeLimit);
  // Normalized after the reading and not during it, so a default path goes through it as well when
  // the key is absent.
  read.dbPath = utils::NormalizePath(read.dbPath);
  settings.localEvents = std::move(read);
}

void ReadExternalModulesSettings(const Json::Value& section, Settings& settings) {
  Settings::ExternalModules read;
  ExtractSettingsF(section, "path", read.path, NormalizePathValue);
  ExtractSettings(section, "enabled", read.enabled);
  settings.externalModules = std::move(read);
}

void ReadCustomDevInfoSettings(const Json::Value& section, Settings& settings) {
  // RegisterCdiCommandScripts needs both values: with no modules path, or with useModules false,
  // it registers no scripts.
  Settings::CustomDevInfo read;
  ExtractSettings(section, "useModules", read.useModules);
  ExtractSettingsF(section, "modulesPath", read.modulesPath, NormalizePathValue);
  settings.customDevInfo = std::move(read);
}

void ReadHwAccelSettings(const Json::Value& section, Settings& settings) {
  try {
    bool useHwAccel = false;
    ExtractSettings(section, "useHwAccel", useHwAccel);
    // With acceleration off the limits are not cleared; they stay as the caller had them.
    if (!useHwAccel) return;
    // Filled aside and swapped in, so an error halfway through "capabilities" leaves no partly
    // read limits in the settings.
    CMainApp::HwAccelLimits limits;
    CMainApp::ExtractHwAccelLimits(Member(section, "capabilities"), limits);
    settings.hwAccelLimits.swap(limits);
  } catch (const std::exception&) {
    // A section the reader cannot use leaves the limits as they were.
  }
}

void ReadExtendedStreamsCtrl(const Json::Value& section, Settings& settings) {
  Settings::ExtendedStreamsCtrl& control = settings.extendedStreamsCtrl;
  try {
    ExtractSettings(section, "disableStreamForceRestart", control.disableStreamForceRestart);
    ExtractSettings(section, "runForcedStreamsOnDetection", control.runForcedStreamsOnDetection);
    ExtractSettings(section, "forceAllStreamsAsActive", control.forceAllStreamsAsActive);
  } catch (const std::exception&) {
    // What was read before the error stays; the cameras are not touched.
    return;
  }
  // Works on the cameras already in the settings, so it must come after ReadCameras, which would
  // replace them and lose the flag. It only switches the flag on: when false, each camera keeps
  // its own value.
  if (control.forceAllStreamsAsActive) {
    for (Settings::Camera& camera : settings.cameras) camera.forceStreamAsActive = true;
  }
}

void ReadVendorSettings(const Json::Value& system, Settings& settings) {
  std::string vendor, deviceModel, externalVendorFile;
  ExtractSettings(system, "vendor", vendor);
  ExtractSettings(system, "deviceModel", deviceModel);
  ExtractSettingsF(system, "externalVendorFile", externalVendorFile, NormalizePathValue);
  std::string content;
  // A vendor file that can be read wins over the "vendor" key, even when its text is empty after
  // trimming. If it cannot be read, the key's value is used without an error.
  if (!externalVendorFile.empty() && utils::ReadFile(externalVendorFile, &content)) {
    vendor = utils::TrimString(content);
  }
  // Both are assigned in any case, so keys missing from the section empty the values held before.
  settings.system.vendor = vendor;
  settings.system.deviceModel = deviceModel;
}

}  // namespace video_server_lite
