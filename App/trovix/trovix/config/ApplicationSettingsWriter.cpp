// Merging ApplicationSettings into the configuration document, and saving it.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "config/JsonMerge.h"
#include "platform/vscore/url.h"
#include "utils/json_file.h"

namespace trovix {

using json_merge::ObjectMember;
using json_merge::Set;
using json_merge::SetIf;
using json_merge::StartFrom;

bool SaveJsonFile(const QString& path, const Json::Value& document) {
  return utils::WriteJsonFile(path.toUtf8().toStdString(), document);
}

void WriteGuiSettings(const ApplicationSettings& settings, Json::Value& document) {
  Json::Value& desktop = ObjectMember(ObjectMember(document, "gui"), "desktop");
  Set(desktop, "language", settings.language);
  desktop["lastId"] = settings.cameraIdGenerator.GetLastId().AsInt();
  desktop["lastDvrId"] = settings.dvrIdGenerator.GetLastId().AsInt();
  desktop["lastArchiveId"] = settings.archiveIdGenerator.GetLastId().AsInt();
  Json::Value geometry(Json::arrayValue);
  const QRect& g = settings.geometry;
  geometry.append(g.left());
  geometry.append(g.top());
  geometry.append(g.right() - g.left() + 1);
  geometry.append(g.bottom() - g.top() + 1);
  desktop["geometry"] = std::move(geometry);
  desktop["isHidden"] = settings.isHidden;
  desktop["isHiddenMode"] = settings.isHiddenMode;
  desktop["isMaximized"] = settings.isMaximized;
  desktop["startWithWindows"] = settings.startWithWindows;
  desktop["openKorvanePage"] = settings.openKorvanePage;
  desktop["notifyUpdates"] = settings.notifyUpdates;
  desktop["useSecureConnection"] = settings.useSecureConnection;
  desktop["enableTamperingPage"] = settings.enableTamperingPage;
  // Read but never written: kept, one start with "hide-main-window" would
  // hide the window on every later start.
  json_merge::Remove(desktop, "hideMainWindow");

  if (settings.useSecureConnection) {
    if (document.isMember("network")) json_merge::Remove(document["network"], "korvaneProxyPort");
  } else {
    ObjectMember(document, "network")["korvaneProxyPort"] = 80;
  }
  ObjectMember(document, "system")["cloudConfig"] = settings.cloudConfig;
}

void WriteAccountSettings(const ApplicationSettings::Account& account, Json::Value& document) {
  Json::Value& object = ObjectMember(document, "account");
  object["uin"] = Json::Int64(account.uin);
  Set(object, "password", account.password);
  Set(object, "serverName", account.serverName);
  Set(object, "email", account.email);
  Set(object, "uid", account.uid);
}

namespace {

// A size held in gigabytes and stored in megabytes. The stored value stays as
// it is while it still means the same number of gigabytes, so sizes that are
// not whole gigabytes survive a save unchanged.
void WriteSizeMb(Json::Value& object, const char* key, std::uint32_t gigabytes, bool writeZero) {
  const Json::Value* stored = object.find(key, key + std::char_traits<char>::length(key));
  if (stored && stored->isUInt64() && stored->asUInt64() / 1024 == gigabytes) return;
  SetIf(object, key, gigabytes != 0 || writeZero, Json::Int64(gigabytes) * 1024);
}

// The identifier an archive object stands for: "id", or 0 when it has none.
utils::EntityId ArchiveObjectId(const Json::Value& object) {
  return object.isMember("id") ? utils::EntityId(object["id"]) : kZeroEntityId;
}

}  // namespace

Json::Value WriteDefaultArchive(const ApplicationSettings::Archive& archive,
                                const Json::Value& previous) {
  Json::Value object = StartFrom(previous);
  object["id"] = archive.id.AsInt();
  object["useArchive"] = archive.useArchive;
  Set(object, "path", archive.path);
  Set(object, "name", archive.name);
  WriteSizeMb(object, "sizeLimit", archive.sizeLimit, true);
  WriteSizeMb(object, "sizeToCleanup", archive.sizeToCleanup, true);
  SetIf(object, "maxFragmentDuration", archive.maxFragmentDuration != 0,
        Json::Int64(archive.maxFragmentDuration));
  SetIf(object, "maxFragmentSize", archive.maxFragmentSize != 0, Json::Int64(archive.maxFragmentSize));
  SetIf(object, "consistencyCheckShift", archive.consistencyCheckShift != 0,
        Json::Int64(archive.consistencyCheckShift));
  object["useEventLog"] = archive.useEventLog;
  object["maxEventLogSize"] = Json::Int64(archive.maxEventLogSize);
  object["webcamBitRate"] = Json::Int64(archive.webcamBitRate);
  object["webcamFrameRate"] = Json::Int64(archive.webcamFrameRate);
  object["webcamVideoFormat"] = archive.webcamVideoFormat;
  object["webcamResolution"] = archive.webcamResolution;
  SetIf(object, "recordEventDuration", archive.recordEventDuration >= 0,
        Json::Int64(archive.recordEventDuration));
  SetIf(object, "preRecordTime", archive.preRecordTime >= 0, archive.preRecordTime);
  SetIf(object, "postRecordTime", archive.postRecordTime >= 0, archive.postRecordTime);
  SetIf(object, "dbPath", !archive.dbPath.empty(), archive.dbPath);
  return object;
}

Json::Value WriteArchive(const ApplicationSettings::Archive& archive, const Json::Value& previous) {
  // Only what differs from the plain defaults; the event-recording keys and
  // "dbPath" are the server's here and stay as they were.
  Json::Value object = StartFrom(previous);
  object["id"] = archive.id.AsInt();
  object["useArchive"] = archive.useArchive;
  Set(object, "path", archive.path);
  SetIf(object, "name", !archive.name.isEmpty(), archive.name);
  WriteSizeMb(object, "sizeLimit", archive.sizeLimit, false);
  WriteSizeMb(object, "sizeToCleanup", archive.sizeToCleanup, false);
  SetIf(object, "maxFragmentDuration", archive.maxFragmentDuration != 0,
        Json::Int64(archive.maxFragmentDuration));
  SetIf(object, "maxFragmentSize", archive.maxFragmentSize != 0, Json::Int64(archive.maxFragmentSize));
  SetIf(object, "consistencyCheckShift", archive.consistencyCheckShift != 0,
        Json::Int64(archive.consistencyCheckShift));
  SetIf(object, "useEventLog", archive.useEventLog, true);
  SetIf(object, "maxEventLogSize", archive.maxEventLogSize != 0, Json::Int64(archive.maxEventLogSize));
  SetIf(object, "webcamBitRate", archive.webcamBitRate != 2048, Json::Int64(archive.webcamBitRate));
  SetIf(object, "webcamFrameRate", archive.webcamFrameRate != 30, Json::Int64(archive.webcamFrameRate));
  SetIf(object, "webcamVideoFormat", archive.webcamVideoFormat != 1, archive.webcamVideoFormat);
  SetIf(object, "webcamResolution", archive.webcamResolution != 0, archive.webcamResolution);
  return object;
}

void WriteArchives(const std::map<utils::EntityId, ApplicationSettings::Archive>& archives,
                   Json::Value& document) {
  // The previous object of every archive, wherever it was stored, so that an
  // archive keeps its keys also when it becomes or stops being the default.
  // Elements are matched by the identifiers the reader gave them.
  std::map<utils::EntityId, Json::Value> previous;
  std::set<utils::EntityId> listed;  // previous objects that are elements of "archives"
  const Json::Value& before = document;  // read without adding members
  const Json::Value& oldDefault = before["archive"];
  if (oldDefault.isObject()) previous[ArchiveObjectId(oldDefault)] = oldDefault;
  const Json::Value& oldArchives = before["archives"];
  if (oldArchives.isArray()) {
    utils::EntityId::Generator generator;
    const Json::Value& gui = before["gui"];
    if (gui.isObject() && gui["desktop"].isObject()) {
      generator.AddId(utils::EntityId(gui["desktop"]["lastArchiveId"]));
    }
    const utils::EntityId defaultId = oldDefault.isObject() ? ArchiveObjectId(oldDefault) : kDefaultArchiveId;
    const std::vector<utils::EntityId> ids = ArchiveElementIds(oldArchives, {defaultId}, generator);
    for (Json::ArrayIndex i = 0; i < oldArchives.size(); ++i) {
      if (!oldArchives[i].isObject()) continue;
      previous[ids[i]] = oldArchives[i];
      listed.insert(ids[i]);
    }
  }

  Json::Value others(Json::arrayValue);
  Json::Value defaultObject;
  bool hasDefault = false;
  for (const auto& entry : archives) {
    const ApplicationSettings::Archive& archive = entry.second;
    const auto found = previous.find(archive.id);
    const Json::Value& stored = found != previous.end() ? found->second : Json::Value::nullSingleton();
    if (archive.path.isEmpty()) {
      // Nothing to write, but an element read from the list stays in it,
      // under the identifier it was read with.
      if (listed.count(archive.id) != 0) {
        Json::Value kept = stored;
        kept["id"] = archive.id.AsInt();
        others.append(std::move(kept));
      }
      continue;
    }
    if (archive.isDefault) {
      defaultObject = WriteDefaultArchive(archive, stored);
      hasDefault = true;
    } else {
      others.append(WriteArchive(archive, stored));
    }
  }
  if (hasDefault) document["archive"] = std::move(defaultObject);
  if (others.empty()) {
    document.removeMember("archives");
  } else {
    document["archives"] = std::move(others);
  }
}

void WriteLocalViewSettings(const ApplicationSettings::LocalView& localView, Json::Value& document) {
  Json::Value& object = ObjectMember(document, "localView");
  object["useLocalView"] = localView.useLocalView;
  ObjectMember(ObjectMember(object, "gui"), "desktop")["isNetworkEnabled"] = localView.isNetworkEnabled;
  object["streamerPort"] = Json::Int64(localView.streamerPort);
  object["passwordHash"] = localView.passwordHash;
  const bool hasWebSocket = localView.webSocketPort > 0;
  SetIf(object, "webSocketPort", hasWebSocket, localView.webSocketPort);
  SetIf(object, "useWebSocket", hasWebSocket, localView.useWebSocket);
}

namespace {

// True when the stored proxy URL text reads as the proxy the record holds
// (a text that does not parse reads as the record's defaults).
bool StoredProxyUrlHolds(const Json::Value& stored, const ApplicationSettings::HttpProxy& proxy) {
  if (!stored.isString()) return false;
  ApplicationSettings::HttpProxy read;
  ReadHttpProxyUrl(stored.asString(), read);
  return read.host == proxy.host && read.port == proxy.port && read.login == proxy.login &&
         read.password == proxy.password;
}

}  // namespace

void WriteNetworkSettings(const ApplicationSettings& settings, Json::Value& document) {
  const ApplicationSettings::HttpProxy& proxy = settings.httpProxy;
  Json::Value& network = ObjectMember(document, "network");
  network["useHttpProxy"] = proxy.useHttpProxy;
  // The stored text stays until the proxy is edited: rebuilding it would turn
  // an https or socks5 proxy, or a text the URL parser reads otherwise, into
  // a different http URL.
  const Json::Value& stored = static_cast<const Json::Value&>(network)["httpProxyUrl"];
  if (StoredProxyUrlHolds(stored, proxy)) return;
  network["httpProxyUrl"] = utils::BuildUrl(
      "http", utils::MakeUrlEscapedUserInfo(proxy.login.toStdString(), proxy.password.toStdString()),
      proxy.host.toStdString(), std::to_string(proxy.port), "", "", "");
}

void MakeLogRule(Json::Value& rules, const std::string& path, int size,
                 const std::vector<std::string>& channels, const std::string& level) {
  Json::Value rule(Json::objectValue);
  Json::Value in(Json::arrayValue);
  for (const auto& channel : channels) in.append(channel);
  rule["in"] = std::move(in);
  rule["level"] = level;
  Json::Value file(Json::objectValue);
  file["file"] = path + "{1}~" + std::to_string(static_cast<long long>(size) * 512) + "K";
  file["async"] = true;
  rule["out"] = Json::Value(Json::arrayValue);
  rule["out"].append(std::move(file));
  rules.append(std::move(rule));
}

void WriteSystemSettings(const ApplicationSettings& settings, Json::Value& document) {
  ObjectMember(document, "system")["cwd"] = trovix::GetDataDir().toUtf8().toStdString();
  document.removeMember("logging");
  document.removeMember("ulxlog");

  Json::Value& logs = ObjectMember(document, "logs");
  Json::Value& profiles = ObjectMember(logs, "profiles");
  Json::Value rules(Json::arrayValue);
  if (!settings.logFilePath.empty() && settings.logLimit != 0) {
    MakeLogRule(rules, settings.logFilePath, settings.logLimit, {"trovix"}, "info");
  }
  const auto dataFile = [](const char* name) { return trovix::GetDataFilePath(QString::fromUtf8(name)).toUtf8().toStdString(); };
  MakeLogRule(rules, dataFile("service.log"), 4, {"*", "!rtsp"}, "info");
  MakeLogRule(rules, dataFile("RTSPClientDll.log"), 4, {"rtsp"}, "info");
  MakeLogRule(rules, dataFile("analytics.log"), 16, {"vsdll.analyt"}, "debug");
  Json::Value& profile = ObjectMember(profiles, "default");
  profile["queue"] = 1024;
  profile["rules"] = std::move(rules);

  const Json::Value& selected = logs["profile"];
  const bool keep = selected.isObject() || (selected.isString() && profiles.isMember(selected.asString()));
  if (!keep) logs["profile"] = "default";

  document.removeMember("hwaccel");
  if (!settings.hwaccel.empty()) document["hwaccel"] = settings.hwaccel;
  if (!settings.debug.empty()) document["debug"] = settings.debug;
  if (!settings.analytics.empty()) document["analytics"] = settings.analytics;
  if (!settings.externalModules.empty()) document["externalModules"] = settings.externalModules;
  if (!settings.localEvents.empty()) document["localEvents"] = settings.localEvents;
}

void ApplicationSettingsToJson(const ApplicationSettings& settings, Json::Value& document) {
  DictionaryDvrChannelBaseLookup channelBases;
  ApplicationSettingsToJson(settings, document, channelBases);
}

void ApplicationSettingsToJson(const ApplicationSettings& settings, Json::Value& document,
                               DvrChannelBaseLookup& channelBases) {
  if (document.isNull()) document = Json::Value(Json::objectValue);

  // The previous camera objects, taken out of the document: each camera is
  // written over its own.
  PreviousCameraObjects previousCameras = TakeCameraObjects(document);

  // The archives first: their objects are matched with the "lastArchiveId"
  // of the document as read, which the desktop section rewrites.
  WriteArchives(settings.archives, document);
  WriteGuiSettings(settings, document);
  WriteAccountSettings(settings.account, document);
  WriteLocalViewSettings(settings.localView, document);
  WriteNetworkSettings(settings, document);
  WriteDvrs(settings.dvrs, document, channelBases);
  WriteCameras(settings, previousCameras, document);
  WriteSystemSettings(settings, document);
}

}  // namespace trovix
