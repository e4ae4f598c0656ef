/*
 * Sorts the event, PTZ and p2t settings of cameras into service units. Each Build function takes
 * one camera, derives a service type, URL and channel, and passes them to AssignUnit, which
 * creates a unit or extends an existing one. Channels of one DVR with the same service type share
 * a unit, while other cameras get their own. The channel table has to be complete, with its
 * channels corrected, before the first camera is handled, since both unit ids and channels come
 * from it.
 */
#include "video_server_lite/device_units.h"

#include "introspection/url_schemes.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "utils/json_helpers.h"

namespace video_server_lite {

namespace {

// A DVR unit keeps the channels it has; the new camera adds its own.
void MergeChannels(vid_db::event::SourceSettings& unit, const vid_db::event::SourceSettings& added) {
  // insert skips keys already present, so when two cameras name the same channel the first one's
  // channel settings stay.
  unit.channels.insert(added.channels.begin(), added.channels.end());
}
void MergeChannels(vid_db::ptz::PtzServiceSettings& unit, const vid_db::ptz::PtzServiceSettings& added) {
  unit.channels.insert(added.channels.begin(), added.channels.end());
}
// Nothing is merged for p2t: the unit keeps the first camera's settings, and only the
// stream-to-channel map in AssignUnit grows.
void MergeChannels(vid_db::p2t::Settings&, const vid_db::p2t::Settings&) {}

// Fills both halves of a unit: the settings for the service, and "out", which maps each stream to
// its channel. cameraUnit forces a unit of the camera's own even when the camera is a DVR channel.
template <class Units, class ServiceSettings>
void AssignUnit(Units& units, ServiceSettings settings, const utils::StreamId& stream, const std::string& channel,
                const DvrChannelTable& table, bool cameraUnit) {
  const auto dvr = table.find(stream);
  if (cameraUnit || dvr == table.end()) {
    const std::string unitId = MakeCameraUnitId(stream);
    auto& unit = units[unitId];
    unit.settings = std::move(settings);
    unit.settings.unitId = unitId;
    unit.out.unitId = unitId;
    unit.out.channels[stream].channel = channel;
    return;
  }
  // The type is part of the id, so DVR 5 with type "dahua" gives "dvr:5:dahua", and another type
  // on that DVR gets a separate unit.
  const std::string unitId = MakeDvrUnitId(dvr->second.dvrId, settings.type);
  const auto existing = units.find(unitId);
  if (existing != units.end()) {
    // The URL and other shared settings come from the first camera that created the unit; those of
    // later cameras are dropped.
    MergeChannels(existing->second.settings, settings);
    existing->second.out.channels[stream].channel = channel;
    return;
  }
  auto& unit = units[unitId];
  unit.settings = std::move(settings);
  unit.settings.unitId = unitId;
  unit.out.unitId = unitId;
  unit.out.dvrId = dvr->second.dvrId;
  unit.out.channels[stream].channel = channel;
}

std::string ChannelOf(const utils::StreamId& stream, const DvrChannelTable& table) {
  const auto entry = table.find(stream);
  return entry == table.end() ? std::string() : entry->second.channel;
}

// These types get a unit per camera, with the stream's own number as the channel.
bool IsCameraOwnType(const std::string& type) { return type == "default" || type == "standard"; }

}  // namespace

std::string MakeCameraUnitId(const utils::StreamId& stream) { return "cam:" + utils::IntToString(stream.AsInt()); }

std::string MakeDvrUnitId(utils::EntityId dvrId, const std::string& service) {
  return "dvr:" + utils::IntToString(dvrId.AsInt()) + ":" + service;
}

std::string GetUrlScheme(const std::string& url) {
  utils::Url parsed;
  return parsed.Parse(url, true) ? parsed.Scheme() : std::string();
}

void BuildEventSourceSettings(EventSourceUnits& units, const Settings::Camera& camera, const DvrChannelTable& table) {
  const utils::StreamId stream(camera.id);
  const std::string channel = ChannelOf(stream, table);
  std::string type = camera.mdType;
  if (type == "@embedded") {
    const std::string scheme = GetUrlScheme(camera.streamHigh.url);
    // If the stream's scheme is no event source, the type stays "@embedded" and no unit is built
    // further down.
    if (introspection::SchemeIsEventSource(scheme)) type = scheme;
  }
  // Comes after "@embedded" is resolved, so a switched-off camera detector overrides whatever type
  // was found.
  if (!camera.useCameraMotionDetector || type.empty()) type = "default";

  vid_db::event::SourceSettings settings;
  if (IsCameraOwnType(type)) {
    const std::string source = utils::IntToString(stream.AsInt());
    settings.type = type;
    settings.channels[source] = vid_db::event::ChannelSettings();
    AssignUnit(units, std::move(settings), stream, source, table, true);
    return;
  }
  if (!camera.useMotionDetector || type == "@embedded") return;

  const std::vector<std::string> parts = utils::SplitString(type, '?');
  settings.type = parts.front();
  if (settings.type.empty()) return;
  utils::StringPairList query;
  // A query that cannot be parsed leaves the camera without an event unit.
  if (parts.size() > 1 && !parts[1].empty() && !utils::ParseQuery(parts[1], &query)) return;

  std::string port;
  std::string source = channel;
  int number = 0;
  // For this type the source is one less than the channel: "3" becomes "2". Text that is not a
  // number, and numbers below 1, stay as they are.
  if (!source.empty() && settings.type == "dahua" && utils::StringToInt(source, &number) && number > 0) {
    source = utils::IntToString(number - 1);
  }
  bool https = false;
  std::string host;
  utils::ValueOf(query, "port", &port);
  // Read after the shift above, so a source given in the query is used exactly as written.
  utils::ValueOf(query, "source", &source);
  utils::ValueOf(query, "https", &https);
  utils::ValueOf(query, "host", &host);
  utils::ValueOf(query, "all_events", &settings.allEvents);

  // An explicit event URL is taken whole; the host, port and https values of the query then have
  // no effect.
  if (!camera.eventUrl.empty()) {
    settings.url = camera.eventUrl;
  } else {
    utils::Url high;
    if (!high.Parse(camera.streamHigh.url, true)) return;
    if (port.empty() && introspection::SchemeIsEventSource(type)) port = high.Port();
    if (host.empty()) host = high.Host();
    // Only the user info, host and port are carried over; the stream's path and query are left
    // out.
    settings.url = utils::BuildUrl(https ? "https" : "http", high.UserInfo(), host, port, "", "", "");
  }
  settings.channels[source].settings = camera.onvif;
  AssignUnit(units, std::move(settings), stream, source, table, false);
}

void BuildPtzServiceSettings(PtzUnits& units, const Settings::Camera& camera, const DvrChannelTable& table) {
  utils::Url url;
  // PTZ must be switched on and its URL must parse, else no unit is made.
  if (!camera.usePtz || !url.Parse(camera.ptzUrl, true)) return;
  const utils::StreamId stream(camera.id);
  vid_db::ptz::PtzServiceSettings settings;
  settings.type = url.Scheme();
  utils::StringPairList query;
  url.DissectQuery(&query);

  std::string channel = ChannelOf(stream, table);
  utils::ValueOf(query, "channel", &channel);
  std::string target;
  // A non-empty target wins over "channel", which wins over the table: "channel=2&target=5" gives
  // "5", and "channel=2&target=" gives "2".
  if (utils::ValueOf(query, "target", &target) && !target.empty()) channel = target;
  std::string invert;
  utils::ValueOf(query, "invertPt", &invert);

  // These types keep the full URL. For the others the scheme has already become the type, so the
  // address is rebuilt as plain http or https.
  if (utils::StartsWith(settings.type, "pemu")) {
    settings.url = camera.ptzUrl;
  } else {
    bool https = false;
    utils::ValueOf(query, "https", &https);
    settings.url = utils::BuildUrl(https ? "https" : "http", url.UserInfo(), url.Host(), url.Port(), "", "", "");
  }
  // A missing parameter leaves the text empty and so means false; letter case does not matter.
  settings.channels[channel].invertPanTilt = utils::ToLower(invert) == "true";
  AssignUnit(units, std::move(settings), stream, channel, table, false);
}

void BuildP2tSettings(P2tUnits& units, const Settings::Camera& camera, const DvrChannelTable& table) {
  utils::Url url;
  if (camera.p2tUrl.empty() || !url.Parse(camera.p2tUrl, true)) return;
  const utils::StreamId stream(camera.id);
  vid_db::p2t::Settings settings;
  settings.type = url.Scheme();
  settings.url = camera.p2tUrl;
  // The suffix is added once: "dahua" becomes "dahua-p2t", and a type that already ends in it is
  // unchanged. It must be in place before AssignUnit, which builds the DVR unit id from the type.
  if (!utils::StartsWith(settings.type, "pemu") && !utils::EndsWith(settings.type, "-p2t")) {
    settings.type += "-p2t";
  }
  AssignUnit(units, std::move(settings), stream, ChannelOf(stream, table), table, false);
}

}  // namespace video_server_lite
