/*
 * Works out which cameras are DVR channels and posts the names of devices to the core's message
 * bus. BuildDvrChannelTable fills the table, FixHikvisionIsapiChannels corrects entries already in
 * it, and AnnounceDevices uses it to tell stand-alone cameras from channels. The table must
 * therefore be built before the other two run.
 */
#include "video_server_lite/device_announcements.h"

#include <set>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace video_server_lite {

namespace {

// The part before the first "?".
std::string ProtocolOf(const std::string& type) { return type.substr(0, type.find('?')); }

// Either type field is enough. Only the text before "?" is compared, so "isapi?port=80" matches.
bool IsIsapi(const Settings::Camera& camera) {
  static const std::set<std::string> kIsapiProtocols{"isapi", "hikvision_bin", "hikvision-bin"};
  return kIsapiProtocols.count(ProtocolOf(camera.mdType)) != 0 ||
         kIsapiProtocols.count(ProtocolOf(camera.customDevInfoType)) != 0;
}

// The segment after "channels" in the URL's path, less its last two digits
// (the stream number) when longer than two characters.
std::string IsapiChannelOf(const std::string& url) {
  utils::Url parsed;
  if (!parsed.Parse(url, true)) return std::string();
  const std::vector<std::string> segments = utils::SplitString(parsed.Path(), '/');
  // The bound leaves room for a following segment, so a path that ends in "channels" gives an
  // empty result.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != "channels") continue;
    const std::string& next = segments[i + 1];
    // "101" gives "1" and "1602" gives "16", while "12" is too short to hold a stream number and
    // stays "12".
    return next.size() > 2 ? next.substr(0, next.size() - 2) : next;
  }
  return std::string();
}

// The patch id is derived from the device id alone, so announcing a device again reuses the same
// patch id.
void PostPatch(utils::mbus::MsgBus& bus, const vs_msg::Id& id, const Json::Value& data) {
  const std::string text = id.Serialize();
  bus.Post(MakeDeviceInfoPatchMessage(id, data, "init_" + text), utils::mbus::MsgParams());
}

}  // namespace

void BuildDvrChannelTable(const Settings& settings, DvrChannelTable& table) {
  for (std::size_t index = 0; index < settings.dvrs.size(); ++index) {
    const Settings::Dvr& dvr = settings.dvrs[index];
    for (const Settings::DvrStream& stream : dvr.streams) {
      // emplace does not replace an existing entry, which is what lets the first DVR keep a camera
      // listed twice.
      table.emplace(utils::StreamId(stream.id), DvrChAddr{dvr.id, stream.channel, index});
    }
  }
}

void FixHikvisionIsapiChannels(const std::vector<Settings::Camera>& cameras, DvrChannelTable& table) {
  for (const Settings::Camera& camera : cameras) {
    const auto entry = table.find(utils::StreamId(camera.id));
    // Only entries already in the table are corrected; a camera outside every DVR is not added.
    if (entry == table.end() || !IsIsapi(camera)) continue;
    const std::string candidate = IsapiChannelOf(camera.streamHigh.url);
    // An empty candidate means the URL names no channel, and the configured one is kept.
    if (candidate.empty() || candidate == entry->second.channel) continue;
    ULX_DEBUG(vslite) << "fix channel for cam: " << camera.id << ", from: " << entry->second.channel
                      << ", to: " << candidate;
    entry->second.channel = candidate;
  }
}

utils::mbus::MessagePtr MakeDeviceInfoPatchMessage(const vs_msg::Id& id, const Json::Value& data,
                                                   const std::string& patchId) {
  Json::Value payload(Json::objectValue);
  payload["id"] = patchId;
  payload["data"] = data;
  return utils::mbus::MakeDataMessage("ulx.device.info.patch." + id.Serialize(), std::move(payload));
}

void AnnounceDevices(const VideoServer::Settings& coreSettings, const Settings& settings,
                     const DvrChannelTable& table) {
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  const std::shared_ptr<utils::mbus::MsgBus> bus = core ? core->GetMsgBus() : nullptr;
  // Without a running core or its bus there is nobody to tell, and the call does nothing.
  if (!bus) return;
  for (const VideoServer::DvrSettings& dvr : coreSettings.dvrs) {
    Json::Value data(Json::objectValue);
    data["name"] = dvr.name;
    data["id"] = dvr.id.AsInt();
    data["instance_id"] = dvr.instanceId;
    // A DVR without channels gets no "channels" member at all, rather than an empty array.
    if (!dvr.channels.empty()) {
      Json::Value& channels = data["channels"] = Json::Value(Json::arrayValue);
      for (const auto& channel : dvr.channels) channels.append(channel.stream.AsInt());
    }
    PostPatch(*bus, dvr.id.IsValid() ? vs_msg::Id(dvr.id.ToString(), 2) : vs_msg::Id(), data);
  }
  for (const Settings::Camera& camera : settings.cameras) {
    const utils::StreamId stream(camera.id);
    // The table also holds the streams of disabled DVRs, so their cameras are not announced as
    // stand-alone either.
    if (!camera.useCamera || table.count(stream) != 0) continue;
    Json::Value data(Json::objectValue);
    data["name"] = camera.name;
    PostPatch(*bus, vs_msg::Id(camera.id.IsValid() ? std::to_string(stream.AsInt()) : "", 1), data);
  }
}

}  // namespace video_server_lite
