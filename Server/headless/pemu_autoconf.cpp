/*
 * Builds a server's settings from what a PEMU device reports about itself. LoadSettingsViaPemu
 * makes a context and PemuSettingsLoader drives it: one request fetches identity and targets, a
 * second fetches a stored account, and both write to the context only. GenerateSettings then
 * merges the context into the settings, where configured values mostly win over reported ones.
 * Cameras carry their target's name through the merge, since configured cameras, stream maps and
 * the DVR refer to it, and are renamed at the very end. A failure of the first request ends the
 * load, while a bad answer to the second is only logged.
 */
#include "headless/pemu_autoconf.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "platform/pemu/pemu.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/log.h"
#include "utils/msgpack_text.h"

ULXLOG_DEFINE_CHANNEL(pemu_autoconf, "pemu.autoconf")

namespace video_server_lite {

namespace {

// Passed to each exchange separately, so the two requests in a row can hold the loader for twice
// as long.
constexpr int kRequestTimeoutMs = 10000;
const char kSystemGetInfo[] = "system.get_info";
const char kPersistentDataGet[] = "persistent_data.get";

// The value of the map's first entry whose key is that text; null when none.
const msgpack::object* Find(const msgpack::object& map, const std::string& key) {
  // A value that is not a map simply has no entries, so callers may search an optional section
  // without checking its type. The pointer returned points into the map's own data and is valid
  // only as long as the answer it came from.
  if (map.type != msgpack::type::MAP) return nullptr;
  for (std::uint32_t i = 0; i < map.via.map.size; ++i) {
    const msgpack::object_kv& entry = map.via.map.ptr[i];
    // The type is checked first because msgpack keys need not be text; other keys are passed over.
    if (entry.key.type == msgpack::type::STR && utils::msgpack::AsString(entry.key, std::string()) == key) {
      return &entry.val;
    }
  }
  return nullptr;
}

// A missing key reads as empty text, so fields such as the vendor or the serial number may be
// absent from an answer.
std::string TextOf(const msgpack::object& map, const std::string& key) {
  const msgpack::object* value = Find(map, key);
  return value ? utils::msgpack::AsString(*value, std::string()) : std::string();
}

// Guards each read of via.map, which is meaningful only for a map. Some callers drop the result
// and use it purely as a check that throws.
const msgpack::object& MapOf(const msgpack::object& object) {
  if (object.type != msgpack::type::MAP) throw msgpack::type_error();
  return object;
}

// Writes two lower-case digits per byte with no separators: the bytes 0x0a and 0xff become "0aff".
std::string Hex(const char* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative, and the shifted value would
    // index before the digit table.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Creates the request (a std::runtime_error when it cannot be) and waits for
// its answer; the answer's status.
int Exchange(const PemuAutoconfContext& context, const char* method, pemu::Response& response, std::string& name) {
  std::shared_ptr<pemu::Request> request =
      context.endpoint->Send(pemu::Request::Data(method, 0), pemu::Request::ResponseHandler(), 2, 1, pemu::Window());
  if (!request) throw std::runtime_error(std::string(method) + ": failed to create request");
  // Set before the wait, so callers can name the request in their messages even when it ends with
  // an error status.
  name = request->GetName();
  return request->Wait(response, 0, kRequestTimeoutMs);
}

// The archive the cameras of the protocol record into: after the largest
// configured one, else the first free id.
utils::EntityId ChooseArchiveId(const Settings& settings) {
  if (settings.archives.empty()) return utils::EntityId::FromInt(0);
  // The map is ordered by id, so its last entry has the largest one: with archives 0 and 4
  // configured, the new id is 5.
  const utils::EntityId next = utils::EntityId::FromInt(settings.archives.rbegin()->first.AsInt() + 1);
  if (next.IsValid() && settings.archives.count(next) == 0) return next;
  // Reached when the id after the largest is out of range; takes the lowest gap instead.
  for (int id = 0; id < utils::EntityId::kNone; ++id) {
    if (settings.archives.count(utils::EntityId::FromInt(id)) == 0) return utils::EntityId::FromInt(id);
  }
  // Every id is taken. The id returned is not valid, and GenerateSettings leaves cameras with such
  // an id out of the stream maps.
  return utils::EntityId();
}

std::string TargetUrl(const PemuAutoconfContext& context, const std::string& target) {
  return RebuildUrlWithQuery(context.url, {{"target", target}});
}

// Turns one target's map of abilities into a camera: each section present adds its URL and
// switches the camera on. A target whose value is not a map throws and so ends the load, while an
// empty map gives a camera without URLs.
Settings::Camera MakeTargetCamera(PemuAutoconfContext& context, const Settings& settings, const std::string& target,
                                  const msgpack::object& value, const std::string& vendor, const std::string& model) {
  Settings::Camera camera;
  if (MapOf(value).via.map.size != 0) {
    if (const msgpack::object* live = Find(value, "live")) {
      MapOf(*live);
      const msgpack::object* profiles = Find(*live, "profiles");
      // A live section without a list of profiles still has a stream: profile "0" is used as the
      // high one.
      if (profiles == nullptr || (profiles->type == msgpack::type::ARRAY && profiles->via.array.size == 0)) {
        camera.streamHigh.url = MakeProfileUrl(context.url, target, "0");
      } else if (profiles->type != msgpack::type::ARRAY) {
        ULX_WARN(pemu_autoconf) << "FillCameraInfo: Target " << target
                                << " has incorrect live profile type. Only profile \"0\" will be added.";
        camera.streamHigh.url = MakeProfileUrl(context.url, target, "0");
      } else {
        const msgpack::object_array& list = profiles->via.array;
        // The order of the list decides the quality: ["main", "sub"] gives high "main" and medium
        // "sub", and low stays empty. Entries after the third are ignored.
        SetProfileUrl(camera.streamHigh.url, "high", context, target, list.ptr[0]);
        if (list.size > 1) SetProfileUrl(camera.streamMedium.url, "medium", context, target, list.ptr[1]);
        if (list.size > 2) SetProfileUrl(camera.streamLow.url, "low", context, target, list.ptr[2]);
      }
      // Assigns rather than adds, so this has to run before the sections below, which only ever
      // switch the camera on. A live section whose profile names are all empty does not switch it
      // on.
      camera.useCamera =
          !camera.streamHigh.url.empty() || !camera.streamMedium.url.empty() || !camera.streamLow.url.empty();
    }
    if (Find(value, "snapshot")) {
      camera.streamPreview.url =
          RebuildUrlWithQuery(context.url, {{"target", target}, {"profile", "0"}, {"preview", "true"}});
      camera.usePreview = true;
      camera.useCamera = true;
    }
    if (Find(value, "p2t")) {
      camera.p2tUrl = RebuildUrlWithQuery(context.url, {{"target", target}, {"opus", "1"}});
      camera.useCamera = true;
    }
    if (Find(value, "archive")) {
      // Chosen once per load: the first target with an archive picks the id and the later ones
      // share it.
      if (!context.archiveId.IsValid()) context.archiveId = ChooseArchiveId(settings);
      camera.archiveId = context.archiveId;
      camera.useCamera = true;
    }
    if (Find(value, "config")) {
      camera.cdiUrl = TargetUrl(context, target);
      camera.customDevInfoType = "pemu";
      camera.useCamera = true;
    }
    if (Find(value, "ptz")) {
      camera.ptzUrl = TargetUrl(context, target);
      camera.usePtz = true;
      camera.useCamera = true;
    }
  }
  // The type is checked first because jsoncpp looks up a member by name only in an object or a
  // null value.
  const Json::Value firmwareUrl = settings.pemu.isObject() ? settings.pemu["firmwareUrl"] : Json::Value();
  if (firmwareUrl.isString()) camera.firmwareUrl = firmwareUrl.asString();
  if (camera.useCamera) {
    // This name is the key by which configured cameras are matched and is also written into stream
    // maps and the DVR.
    camera.name = target;
    camera.mdType = "pemu";
    camera.eventUrl = TargetUrl(context, target);
    camera.useMotionDetector = true;
    // Only ever turns the flag on; a false setting leaves the camera's default.
    if (settings.extendedStreamsCtrl.forceAllStreamsAsActive) camera.forceStreamAsActive = true;
    camera.manufacturer = vendor;
    camera.model = model;
  }
  return camera;
}

// Takes the other stream's limits, and its URL when it has one.
void MergeStream(Settings::Stream& stream, const Settings::Stream& other) {
  if (!other.url.empty()) stream.url = other.url;
  // The limits are taken even when the configured stream has no URL, so a camera entry can tune a
  // generated stream without naming its address.
  stream.bufferLimitKiB = other.bufferLimitKiB;
  stream.bufferLimitSec = other.bufferLimitSec;
  stream.videoMaxFrameSize = other.videoMaxFrameSize;
  stream.audioMaxFrameSize = other.audioMaxFrameSize;
}

// Lays a configured camera over a generated one. Fields that depend on each other move as a group,
// and only when the group's key field is set. What is not named here, such as id, name and
// useCamera, keeps its generated value.
void MergeCounterpart(Settings::Camera& camera, const Settings::Camera& configured) {
  MergeStream(camera.streamHigh, configured.streamHigh);
  MergeStream(camera.streamMedium, configured.streamMedium);
  MergeStream(camera.streamLow, configured.streamLow);
  MergeStream(camera.streamPreview, configured.streamPreview);
  // The detector's type and flags belong to the event URL; without a configured URL the generated
  // set stays together.
  if (!configured.eventUrl.empty()) {
    camera.eventUrl = configured.eventUrl;
    camera.mdType = configured.mdType;
    camera.useMotionDetector = configured.useMotionDetector;
    camera.useHttpMotionDetector = configured.useHttpMotionDetector;
    camera.useCameraMotionDetector = configured.useCameraMotionDetector;
  }
  camera.rtspTransport = configured.rtspTransport;
  // Either field being set takes both, so a configured type is never paired with the generated
  // URL, even if the configured URL is empty.
  if (!configured.customDevInfoType.empty() || !configured.cdiUrl.empty()) {
    camera.customDevInfoType = configured.customDevInfoType;
    camera.cdiUrl = configured.cdiUrl;
  }
  if (!configured.ptzUrl.empty()) {
    camera.ptzUrl = configured.ptzUrl;
    camera.usePtz = configured.usePtz;
  }
  if (!configured.p2tUrl.empty()) camera.p2tUrl = configured.p2tUrl;
  if (!configured.firmwareUrl.empty()) camera.firmwareUrl = configured.firmwareUrl;
  // Moves the camera to the configured archive, which then gets the camera's entry in its stream
  // map.
  if (configured.archiveId.IsValid()) camera.archiveId = configured.archiveId;
}

// The configured camera a generated one takes its settings from; null when none.
const Settings::Camera* Counterpart(const PemuAutoconfContext& context, const std::vector<Settings::Camera>& configured,
                                    const Settings::Camera& camera) {
  // With a single camera its name does not matter: the first configured entry applies whatever it
  // is called.
  if (context.singleCamera) return configured.empty() ? nullptr : &configured.front();
  const Settings::Camera* byName = nullptr;
  const Settings::Camera* wildcard = nullptr;
  for (const Settings::Camera& candidate : configured) {
    // An exact name beats "*" wherever either stands in the list. Among equal names the last one
    // counts, among wildcards the first.
    if (candidate.name == camera.name) byName = &candidate;
    if (candidate.name == "*" && wildcard == nullptr) wildcard = &candidate;
  }
  return byName != nullptr ? byName : wildcard;
}

// Empty text stays empty, so the log tells whether a secret is set but shows neither its content
// nor its length.
std::string Masked(const std::string& secret) { return secret.empty() ? std::string() : "****"; }

// Leaves out the URL, which CameraJson writes itself after passing it through
// PrepareUrlForLogging.
Json::Value StreamJson(const Settings::Stream& stream) {
  Json::Value json(Json::objectValue);
  json["audioMaxFrameSize"] = Json::UInt(stream.audioMaxFrameSize);
  json["bufferLimitKiB"] = Json::UInt(stream.bufferLimitKiB);
  json["bufferLimitSec"] = Json::UInt(stream.bufferLimitSec);
  json["videoMaxFrameSize"] = Json::UInt(stream.videoMaxFrameSize);
  return json;
}

Json::Value DvrStreamsJson(const std::vector<Settings::DvrStream>& streams) {
  Json::Value json(Json::arrayValue);
  for (const Settings::DvrStream& stream : streams) {
    // Each stream becomes a pair of id and channel, such as [2, "front"].
    Json::Value pair(Json::arrayValue);
    pair.append(stream.id.AsInt());
    pair.append(stream.channel);
    json.append(pair);
  }
  return json;
}

Json::Value CameraJson(const Settings::Camera& camera) {
  Json::Value json(Json::objectValue);
  const std::pair<const char*, const Settings::Stream*> streams[] = {{"High", &camera.streamHigh},
                                                                     {"Medium", &camera.streamMedium},
                                                                     {"Low", &camera.streamLow},
                                                                     {"Preview", &camera.streamPreview}};
  // The suffix builds both keys: "High" gives "urlHigh" and "streamHigh".
  for (const auto& stream : streams) {
    json[std::string("url") + stream.first] = utils::PrepareUrlForLogging(stream.second->url);
    json[std::string("stream") + stream.first] = StreamJson(*stream.second);
  }
  json["id"] = camera.id.AsInt();
  json["useCamera"] = camera.useCamera;
  json["name"] = camera.name;
  json["instanceId"] = camera.instanceId;
  json["useMotionDetector"] = camera.useMotionDetector;
  json["useHttpMotionDetector"] = camera.useHttpMotionDetector;
  json["mdType"] = camera.mdType;
  json["useCameraMotionDetector"] = camera.useCameraMotionDetector;
  json["rtspTransport"] = Json::UInt(static_cast<unsigned>(camera.rtspTransport));
  json["customDevInfoType"] = camera.customDevInfoType;
  json["usePtz"] = camera.usePtz;
  json["ptzUrl"] = utils::PrepareUrlForLogging(camera.ptzUrl);
  json["cdiUrl"] = utils::PrepareUrlForLogging(camera.cdiUrl);
  json["p2tUrl"] = utils::PrepareUrlForLogging(camera.p2tUrl);
  json["eventUrl"] = utils::PrepareUrlForLogging(camera.eventUrl);
  json["firmwareUrl"] = utils::PrepareUrlForLogging(camera.firmwareUrl);
  json["archiveId"] = camera.archiveId.AsInt();
  json["forceStreamAsActive"] = camera.forceStreamAsActive;
  json["useProbeMode"] = camera.useProbeMode;
  return json;
}

}  // namespace

// Keeps the scheme, user info, host, port and path, and puts the given pairs in place of the whole
// query. Parameters that were in the URL are not carried over, so callers must list everything
// they need.
std::string RebuildUrlWithQuery(const utils::Url& url, const utils::StringPairList& pairs) {
  return utils::BuildUrl(url.Scheme(), url.UserInfo(), url.Host(), url.Port(), url.Path(),
                         utils::BuildQueryString(pairs), std::string());
}

std::string MakeProfileUrl(const utils::Url& pemuUrl, const std::string& target, const std::string& profile) {
  return RebuildUrlWithQuery(pemuUrl, {{"target", target}, {"profile", profile}});
}

// Compares byte by byte, so "cam10" comes before "cam2". This order decides the camera ids.
bool CompareCamerasByName(const Settings::Camera& a, const Settings::Camera& b) { return a.name < b.name; }

// Accepts a profile either as a map with a "name" or as the plain value itself. With an empty
// result it warns and leaves url as it was, so the stream stays without an address.
void SetProfileUrl(std::string& url, const std::string& quality, const PemuAutoconfContext& context,
                   const std::string& target, const msgpack::object& profile) {
  std::string id;
  if (profile.type == msgpack::type::MAP) {
    const msgpack::object* name = Find(profile, "name");
    if (name != nullptr) id = utils::msgpack::AsString(*name, std::string());
  } else {
    id = utils::msgpack::AsString(profile, std::string());
  }
  if (id.empty()) {
    ULX_WARN(pemu_autoconf) << "SetProfileUrl: Target " << target << ": empty " << quality
                            << " quality live stream profile!";
    return;
  }
  url = MakeProfileUrl(context.url, target, id);
}

// Reads the identity, the device id, the token and the targets into the context. It appends to
// context.cameras, so the list must be empty beforehand; PemuSettingsLoader clears it.
void FillCameraInfo(PemuAutoconfContext& context, const pemu::Response& response, const Settings& settings) {
  const msgpack::object answer = response.AsObject();
  MapOf(answer);
  const std::string vendor = TextOf(answer, "vendor");
  const std::string model = TextOf(answer, "model");
  Settings::System system;
  system.vendor = vendor;
  system.deviceModel = model;
  system.firmwareVersion = TextOf(answer, "fw_version");
  system.deviceSerialNumber = TextOf(answer, "serial");
  system.deviceSerialNumberFormat = "pemu";
  context.system = system;

  const msgpack::object* macs = Find(answer, "macs");
  // Only the first address is used: text is taken as it is, and six binary bytes become twelve hex
  // digits. Another type clears the device id, while a missing or empty list leaves it unchanged.
  if (macs != nullptr && macs->type == msgpack::type::ARRAY && macs->via.array.size > 0) {
    const msgpack::object& first = macs->via.array.ptr[0];
    if (first.type == msgpack::type::STR) {
      context.deviceId = utils::msgpack::AsString(first, std::string());
    } else if (first.type == msgpack::type::BIN) {
      context.deviceId = Hex(first.via.bin.ptr, first.via.bin.size);
    } else {
      context.deviceId.clear();
    }
  }
  const msgpack::object* token = Find(answer, "token");
  if (token != nullptr && token->type == msgpack::type::STR) {
    context.token = utils::msgpack::AsString(*token, std::string());
  }

  const msgpack::object* targets = Find(answer, "targets");
  // The one field that must be present: without targets there are no cameras to build, so the
  // whole answer is rejected.
  if (targets == nullptr) throw msgpack::type_error();
  MapOf(*targets);
  for (std::uint32_t i = 0; i < targets->via.map.size; ++i) {
    const msgpack::object_kv& entry = targets->via.map.ptr[i];
    if (entry.key.type != msgpack::type::STR) continue;
    const std::string name = utils::msgpack::AsString(entry.key, std::string());
    // The "default" entry does not become a camera of its own.
    if (name == "default") continue;
    context.cameras.push_back(MakeTargetCamera(context, settings, name, entry.val, vendor, model));
  }
  // Counts every target, including those that ended up switched off.
  if (context.singleCamera && context.cameras.size() > 1) {
    throw std::runtime_error("Multiple channels are forbidden for the single camera configuration");
  }
  // Sorting comes before numbering so that ids do not depend on the order in which the device
  // lists its targets: used targets "b" and "a" become a with id 0 and b with id 1.
  std::stable_sort(context.cameras.begin(), context.cameras.end(), CompareCamerasByName);
  for (std::size_t i = 0; i < context.cameras.size(); ++i) {
    context.cameras[i].id = utils::EntityId::FromInt(static_cast<long long>(i));
  }
}

// Any failure here is thrown on, because nothing can be generated without the device's answer.
void QuerySystemGetInfo(PemuAutoconfContext& context, const Settings& settings) {
  pemu::Response response;
  std::string name;
  const int status = Exchange(context, kSystemGetInfo, response, name);
  if (status != 0) throw std::runtime_error(name + ": error " + std::to_string(status));
  try {
    FillCameraInfo(context, response, settings);
  } catch (const std::exception& e) {
    // Puts the request's name in front, since a msgpack type error alone would not tell which
    // answer was malformed.
    throw std::runtime_error(name + ": exception: " + e.what());
  }
}

// Fetches the account kept on the device. An error status or an unreadable answer is only logged
// and the load goes on; a request that cannot be created still throws, because Exchange is called
// outside the try block.
void QueryPersistentDataGet(PemuAutoconfContext& context) {
  pemu::Response response;
  std::string name;
  const int status = Exchange(context, kPersistentDataGet, response, name);
  if (status != 0) {
    ULX_ERROR(pemu_autoconf) << "QueryPersistentDataGet: " << name << ": error " << status;
    return;
  }
  try {
    const msgpack::object answer = response.AsObject();
    MapOf(answer);
    const msgpack::object* data = Find(answer, "data");
    // The account arrives as JSON text inside a binary value, so any other type is refused. The
    // message shows type 0 for a missing entry as well.
    if (data == nullptr || data->type != msgpack::type::BIN) {
      throw std::runtime_error("got invalid data type: " +
                               std::to_string(data != nullptr ? static_cast<int>(data->type) : 0));
    }
    Json::Value json;
    Json::Reader reader;
    // Takes the begin and end of the bytes, so the data needs no terminating zero; the last
    // argument tells the reader not to collect comments.
    if (!reader.parse(data->via.bin.ptr, data->via.bin.ptr + data->via.bin.size, json, false)) {
      throw std::runtime_error("failed to parse JSON data: " + reader.getFormattedErrorMessages());
    }
    Settings::Account account;
    // Missing members read as empty text or 0. JSON that is not an object makes jsoncpp throw,
    // which the handler below catches.
    account.email = json["email"].asString();
    account.password = json["password"].asString();
    account.serverName = json["serverName"].asString();
    account.uin = json["uin"].asInt64();
    // Comes from the first request's answer, so QuerySystemGetInfo has to run before this.
    if (!context.deviceId.empty()) account.deviceId = context.deviceId;
    context.account = account;
  } catch (const std::exception& e) {
    ULX_ERROR(pemu_autoconf) << "QueryPersistentDataGet: " << name << ": exception: " << e.what();
    // Differs from the error status above: the account is now set but blank, so GenerateSettings
    // still copies it when the settings have no uin.
    context.account = Settings::Account();
  }
}

// Fills the "personalization" section with the device's own data, but only when the section names
// no processor or names "pemu". A section that belongs to another processor is left unchanged.
void MergePersonalization(const PemuAutoconfContext& context, Settings& settings) {
  if (context.deviceId.empty() && context.token.empty()) {
    ULX_DEBUG(pemu_autoconf) << "MergePersonalization: PEMU did't send any personalization data. "
                                "The personalization section won't be overrided.";
    return;
  }
  Json::Value& personalization = settings.config["personalization"];
  if (personalization.isNull()) personalization = Json::Value(Json::objectValue);
  // Read through a constant view, which adds no members.
  const Json::Value& read = personalization;
  const Json::Value& type = read["processor"]["type"];
  // Copied into a string before anything is written, so later changes to the section cannot affect
  // the decision. A type that is not text counts as missing.
  const std::string processor = type.isString() ? type.asString() : std::string();
  if (processor.empty()) {
    personalization["processor"]["type"] = "pemu";
  } else if (processor != "pemu") {
    return;
  }
  // Adds a snapshot only to a "qrcode" object that is already configured. The first camera in name
  // order supplies it, with its generated URL, since configured cameras are merged later.
  if (read["qrcode"].isObject() && !context.cameras.empty() && !context.cameras.front().streamPreview.url.empty()) {
    personalization["qrcode"]["snapshotUrl"] = context.cameras.front().streamPreview.url;
    personalization["qrcode"]["downscale"] = 0;
  }
  personalization["processor"]["url"] = context.url.ToString();
  if (!context.deviceId.empty()) {
    // One device id serves as both values.
    personalization["macAddr"] = context.deviceId;
    personalization["deviceId"] = context.deviceId;
  }
  if (!context.token.empty()) personalization["token"] = context.token;
}

// Merges the context into the settings in a fixed order: identity, account, personalization,
// cameras, archives, DVR and finally the camera names. Each of the later steps relies on the
// cameras the earlier ones left.
void GenerateSettings(PemuAutoconfContext& context, Settings& settings) {
  if (context.system) {
    const std::pair<std::string Settings::System::*, std::string Settings::System::*> identity[] = {
        {&Settings::System::vendor, &Settings::System::vendor},
        {&Settings::System::deviceModel, &Settings::System::deviceModel},
        {&Settings::System::deviceSerialNumber, &Settings::System::deviceSerialNumber},
        {&Settings::System::deviceSerialNumberFormat, &Settings::System::deviceSerialNumberFormat},
        {&Settings::System::firmwareVersion, &Settings::System::firmwareVersion}};
    for (const auto& field : identity) {
      // Fills gaps only: a configured vendor stays, while an empty deviceModel takes the device's
      // value.
      if ((settings.system.*field.first).empty()) settings.system.*field.first = (*context.system).*field.second;
    }
  }
  // An account that is already linked is not replaced; uin 0 means there is none.
  if (context.account && settings.account.uin == 0) {
    const Settings::Account& account = *context.account;
    settings.account.uin = account.uin;
    settings.account.email = account.email;
    settings.account.password = account.password;
    settings.account.serverName = account.serverName;
    settings.account.deviceId = account.deviceId;
    // The JSON document gets the same values as the struct, so that readers of either see one
    // account.
    Json::Value& stored = settings.config["account"];
    stored["uin"] = Json::Int64(account.uin);
    stored["email"] = account.email;
    stored["password"] = account.password;
    stored["serverName"] = account.serverName;
    stored["deviceId"] = account.deviceId;
  }
  MergePersonalization(context, settings);

  // Works on a copy because Counterpart returns pointers into settings.cameras, which must stay in
  // place until the loop is done.
  std::vector<Settings::Camera> cameras = context.cameras;
  for (Settings::Camera& camera : cameras) {
    if (const Settings::Camera* configured = Counterpart(context, settings.cameras, camera)) {
      MergeCounterpart(camera, *configured);
    }
  }
  // The generated list replaces the configured one, so a configured camera that matched no target
  // disappears.
  settings.cameras = std::move(cameras);

  // Stream maps and the DVR use the names the targets gave.
  std::map<utils::EntityId, std::string> streamMap;
  for (const Settings::Camera& camera : settings.cameras) {
    if (!camera.useCamera || !camera.archiveId.IsValid()) continue;
    // Collects one text per archive: cameras "front" and "gate" with stream ids 0 and 1 give
    // "0=front;1=gate;".
    streamMap[camera.archiveId] += std::to_string(utils::StreamId(camera.id).AsInt()) + "=" + camera.name + ";";
  }
  // The generated archive is added only if a used camera still records into it after the merge. An
  // id that was never chosen is not a key here, because invalid ids were skipped above.
  if (streamMap.count(context.archiveId) != 0) {
    Settings::Archive& archive = settings.archives[context.archiveId];
    archive.id = context.archiveId;
    archive.name = context.url.Scheme();
    // Just the base address; the next loop adds the stream map to it, so the archive must exist by
    // then.
    archive.path = settings.pemuUrl;
    archive.useArchive = true;
  }
  // Covers configured archives too, when cameras were pointed at them; an id without a configured
  // archive is skipped.
  for (const auto& entry : streamMap) {
    const auto archive = settings.archives.find(entry.first);
    if (archive == settings.archives.end()) continue;
    utils::Url path;
    // Without a valid URL there is nowhere to put the stream map, so the archive is switched off.
    if (!path.Parse(archive->second.path, true)) {
      archive->second.useArchive = false;
      continue;
    }
    archive->second.path = RebuildUrlWithQuery(path, {{"stream_map", entry.second}});
  }
  // A single camera needs no DVR. With several, the generated one replaces all configured DVRs,
  // and switched-off cameras go to its separate list.
  if (settings.cameras.size() > 1) {
    Settings::Dvr dvr;
    dvr.id = utils::EntityId::FromInt(0);
    dvr.useDvr = true;
    dvr.name = "Device";
    for (const Settings::Camera& camera : settings.cameras) {
      (camera.useCamera ? dvr.streams : dvr.disabledStreams).push_back({camera.id, camera.name});
    }
    settings.dvrs = {dvr};
  }
  // Has to stay last: the merge, the stream maps and the DVR above all use the target names, which
  // are lost here in favour of "Camera0", "Camera1" and so on.
  for (std::size_t i = 0; i < settings.cameras.size(); ++i) {
    settings.cameras[i].name = "Camera" + std::to_string(i);
  }
}

// Logs the resulting settings as one line of JSON, with the password and token masked and URLs
// passed through PrepareUrlForLogging. New fields that hold a secret need the same treatment here.
void DumpSettings(const Settings& settings) {
  Json::Value dump(Json::objectValue);
  Json::Value& system = dump["system"];
  system["vendor"] = settings.system.vendor;
  system["deviceModel"] = settings.system.deviceModel;
  system["deviceSerialNumber"] = settings.system.deviceSerialNumber;
  system["deviceSerialNumberFormat"] = settings.system.deviceSerialNumberFormat;
  system["firmwareVersion"] = settings.system.firmwareVersion;
  system["buildType"] = settings.system.buildType;
  Json::Value& account = dump["account"];
  account["uin"] = Json::Int64(settings.account.uin);
  account["password"] = Masked(settings.account.password);
  account["email"] = settings.account.email;
  account["serverName"] = settings.account.serverName;
  account["iface"] = settings.account.iface;
  account["deviceId"] = settings.account.deviceId;
  account["personalizationTime"] = settings.account.personalizationTime;
  account["extra"] = settings.account.extra;

  const Json::Value& config = settings.config;
  // A copy, so that masking the token and rewriting the URL do not reach the real settings.
  Json::Value personalization = config.isObject() ? config["personalization"] : Json::Value();
  if (personalization.isObject()) {
    if (personalization["processor"].isObject() && personalization["processor"]["url"].isString()) {
      personalization["processor"]["url"] = utils::PrepareUrlForLogging(personalization["processor"]["url"].asString());
    }
    // The device's token is as secret as a password.
    if (personalization.isMember("token")) {
      const Json::Value& token = personalization["token"];
      // A token that is not text is replaced by "?", which is not empty, so it is masked like a
      // set one.
      personalization["token"] = Masked(token.isString() ? token.asString() : "?");
    }
  }
  dump["personalization"] = personalization;

  // Made an array explicitly, so that an empty list is logged as [] and not as null.
  Json::Value& archives = dump["archives"] = Json::Value(Json::arrayValue);
  for (const auto& entry : settings.archives) {
    Json::Value archive(Json::objectValue);
    archive["id"] = entry.second.id.AsInt();
    archive["useArchive"] = entry.second.useArchive;
    archive["path"] = utils::PrepareUrlForLogging(entry.second.path);
    archive["name"] = entry.second.name;
    archives.append(archive);
  }
  Json::Value& dvrs = dump["dvrs"] = Json::Value(Json::arrayValue);
  for (const Settings::Dvr& entry : settings.dvrs) {
    Json::Value dvr(Json::objectValue);
    dvr["id"] = entry.id.AsInt();
    dvr["useDvr"] = entry.useDvr;
    dvr["name"] = entry.name;
    dvr["instanceId"] = entry.instanceId;
    dvr["streams"] = DvrStreamsJson(entry.streams);
    dvr["disabledStreams"] = DvrStreamsJson(entry.disabledStreams);
    dvrs.append(dvr);
  }
  Json::Value& cameras = dump["cameras"] = Json::Value(Json::arrayValue);
  for (const Settings::Camera& camera : settings.cameras) cameras.append(CameraJson(camera));

  ULX_INFO(pemu_autoconf) << "DumpSettings: Autogenerated part of config:\n" << Json::FastWriter().write(dump);
}

// Runs one complete load: resets the context, sends both requests, merges and logs. The settings
// change only in GenerateSettings, so a failed request leaves them untouched.
void PemuSettingsLoader(PemuAutoconfContext& context, const std::shared_ptr<pemu::Service>& service,
                        Settings& settings) {
  context.url = utils::Url(settings.pemuUrl, true);
  // A missing service is treated like a missing endpoint and throws below, before the try block,
  // so that message does not get the "pemu_autoconf: " prefix.
  context.endpoint = service ? service->GetEndpoint(pemu::EpParams(context.url)) : nullptr;
  if (!context.endpoint) {
    throw std::runtime_error("no pemu endpoint for " + utils::PrepareUrlForLogging(settings.pemuUrl));
  }
  // Decided by the end of the build type: "x_camera" counts as a single camera, "camera_x" does
  // not.
  context.singleCamera = utils::EndsWith(settings.system.buildType, "_camera");
  // Clears what an earlier load may have left, because the queries fill some fields only when the
  // device sends them and append to the camera list.
  context.account.reset();
  context.system.reset();
  context.deviceId.clear();
  context.token.clear();
  context.cameras.clear();
  context.archiveId = utils::EntityId();
  try {
    // The order matters: the second query uses the device id from the first, and the merge needs
    // the results of both.
    QuerySystemGetInfo(context, settings);
    QueryPersistentDataGet(context);
    GenerateSettings(context, settings);
  } catch (const std::exception& e) {
    ULX_ERROR(pemu_autoconf) << "PemuSettingsLoader: " << e.what();
    throw std::runtime_error(std::string("pemu_autoconf: ") + e.what());
  }
  // The settings are already complete at this point, so a failure to log them must not fail the
  // load.
  try {
    DumpSettings(settings);
  } catch (const std::exception& e) {
    ULX_ERROR(pemu_autoconf) << "DumpSettings: Failed to dump autogenerated part of config: " << e.what();
  }
}

void LoadSettingsViaPemu(const std::shared_ptr<pemu::Service>& service, Settings& settings) {
  // No PEMU URL means the settings are used as configured.
  if (settings.pemuUrl.empty()) return;
  try {
    // Lives for this one load; what is to be kept has been copied into the settings by the time it
    // goes.
    PemuAutoconfContext context;
    PemuSettingsLoader(context, service, settings);
  } catch (const std::exception& e) {
    ULX_ERROR(vslite) << "Failed to load settings via pemu: " << e.what();
    // Rethrows the same exception, so the caller decides what a failed load means for the server.
    throw;
  }
}

}  // namespace video_server_lite
