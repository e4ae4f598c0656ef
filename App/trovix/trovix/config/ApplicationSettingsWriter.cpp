// Merging ApplicationSettings into the configuration document, and saving it.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "config/JsonMerge.h"
#include "platform/vscore/utils/url.h"
#include "utils/json_file.h"

namespace trovix {

using json_merge::Object;
using json_merge::StartFrom;

bool SaveJsonFile(const QString& path, const Json::Value& document) {
  return utils::WriteJsonFile(path.toUtf8().toStdString(), document);
}

bool WriteGuiSettings(const ApplicationSettings& settings, Json::Value& document) {
  bool changed = false;
  const Object root(document, changed);
  const Object desktop = root.Child("gui").Child("desktop");
  desktop.Set("language", settings.language);
  desktop.Set("lastId", settings.cameraIdGenerator.GetLastId().AsInt());
  desktop.Set("lastDvrId", settings.dvrIdGenerator.GetLastId().AsInt());
  desktop.Set("lastArchiveId", settings.archiveIdGenerator.GetLastId().AsInt());
  Json::Value geometry(Json::arrayValue);
  const QRect& g = settings.geometry;
  geometry.append(g.left());
  geometry.append(g.top());
  geometry.append(g.right() - g.left() + 1);
  geometry.append(g.bottom() - g.top() + 1);
  desktop.Set("geometry", std::move(geometry));
  desktop.Set("isHidden", settings.isHidden);
  desktop.Set("isHiddenMode", settings.isHiddenMode);
  desktop.Set("isMaximized", settings.isMaximized);
  desktop.Set("startWithWindows", settings.startWithWindows);
  desktop.Set("openKorvanePage", settings.openKorvanePage);
  desktop.Set("notifyUpdates", settings.notifyUpdates);
  desktop.Set("useSecureConnection", settings.useSecureConnection);
  desktop.Set("enableTamperingPage", settings.enableTamperingPage);
  // Read but never written: kept, one start with "hide-main-window" would
  // hide the window on every later start.
  desktop.Remove("hideMainWindow");

  if (settings.useSecureConnection) {
    if (static_cast<const Json::Value&>(document)["network"].isObject())
      root.Child("network").Remove("korvaneProxyPort");
  } else {
    root.Child("network").Set("korvaneProxyPort", 80);
  }
  root.Child("system").Set("cloudConfig", settings.cloudConfig);
  return changed;
}

bool WriteAccountSettings(const ApplicationSettings::Account& account, Json::Value& document) {
  bool changed = false;
  const Object object = Object(document, changed).Child("account");
  object.Set("uin", Json::Int64(account.uin));
  object.Set("password", account.password);
  object.Set("serverName", account.serverName);
  object.Set("email", account.email);
  object.Set("uid", account.uid);
  return changed;
}

namespace {

// A size held in gigabytes and stored in megabytes. The stored value stays as
// it is while it still means the same number of gigabytes, so sizes that are
// not whole gigabytes survive a save unchanged.
void WriteSizeMb(const Object& object, const char* key, std::uint32_t gigabytes, bool writeZero) {
  const Json::Value* stored = object.Value().find(key, key + std::char_traits<char>::length(key));
  if (stored && stored->isUInt64() && stored->asUInt64() / 1024 == gigabytes) return;
  object.SetIf(key, gigabytes != 0 || writeZero, Json::Int64(gigabytes) * 1024);
}

// The identifier an archive object stands for: "id", or 0 when it has none.
utils::EntityId ArchiveObjectId(const Json::Value& object) {
  return object.isMember("id") ? utils::EntityId(object["id"]) : kZeroEntityId;
}

// The keys every archive object gets.
void WriteArchiveIdentity(const ApplicationSettings::Archive& archive, const Object& object) {
  object.Set("id", archive.id.AsInt());
  object.Set("useArchive", archive.useArchive);
  object.Set("path", archive.path);
  // The record's own, never one that an archive of the same id left.
  object.SetIf("uuid", !archive.uuid.isEmpty(), archive.uuid);
}

}  // namespace

Json::Value WriteDefaultArchive(const ApplicationSettings::Archive& archive, const Json::Value& previous) {
  Json::Value written = StartFrom(previous);
  bool changed = false;
  const Object object(written, changed);
  WriteArchiveIdentity(archive, object);
  object.Set("name", archive.name);
  WriteSizeMb(object, "sizeLimit", archive.sizeLimit, true);
  WriteSizeMb(object, "sizeToCleanup", archive.sizeToCleanup, true);
  object.SetIf("maxFragmentDuration", archive.maxFragmentDuration != 0, Json::Int64(archive.maxFragmentDuration));
  object.SetIf("maxFragmentSize", archive.maxFragmentSize != 0, Json::Int64(archive.maxFragmentSize));
  object.SetIf("consistencyCheckShift", archive.consistencyCheckShift != 0, Json::Int64(archive.consistencyCheckShift));
  object.Set("useEventLog", archive.useEventLog);
  object.Set("maxEventLogSize", Json::Int64(archive.maxEventLogSize));
  object.Set("webcamBitRate", Json::Int64(archive.webcamBitRate));
  object.Set("webcamFrameRate", Json::Int64(archive.webcamFrameRate));
  object.Set("webcamVideoFormat", archive.webcamVideoFormat);
  object.Set("webcamResolution", archive.webcamResolution);
  object.SetIf("recordEventDuration", archive.recordEventDuration >= 0, Json::Int64(archive.recordEventDuration));
  object.SetIf("preRecordTime", archive.preRecordTime >= 0, archive.preRecordTime);
  object.SetIf("postRecordTime", archive.postRecordTime >= 0, archive.postRecordTime);
  object.SetIf("dbPath", !archive.dbPath.empty(), archive.dbPath);
  return written;
}

Json::Value WriteArchive(const ApplicationSettings::Archive& archive, const Json::Value& previous) {
  // Only what differs from the plain defaults; the event-recording keys and
  // "dbPath" are the server's here and stay as they were.
  Json::Value written = StartFrom(previous);
  bool changed = false;
  const Object object(written, changed);
  WriteArchiveIdentity(archive, object);
  object.SetIf("name", !archive.name.isEmpty(), archive.name);
  WriteSizeMb(object, "sizeLimit", archive.sizeLimit, false);
  WriteSizeMb(object, "sizeToCleanup", archive.sizeToCleanup, false);
  object.SetIf("maxFragmentDuration", archive.maxFragmentDuration != 0, Json::Int64(archive.maxFragmentDuration));
  object.SetIf("maxFragmentSize", archive.maxFragmentSize != 0, Json::Int64(archive.maxFragmentSize));
  object.SetIf("consistencyCheckShift", archive.consistencyCheckShift != 0, Json::Int64(archive.consistencyCheckShift));
  object.SetIf("useEventLog", archive.useEventLog, true);
  object.SetIf("maxEventLogSize", archive.maxEventLogSize != 0, Json::Int64(archive.maxEventLogSize));
  object.SetIf("webcamBitRate", archive.webcamBitRate != 2048, Json::Int64(archive.webcamBitRate));
  object.SetIf("webcamFrameRate", archive.webcamFrameRate != 30, Json::Int64(archive.webcamFrameRate));
  object.SetIf("webcamVideoFormat", archive.webcamVideoFormat != 1, archive.webcamVideoFormat);
  object.SetIf("webcamResolution", archive.webcamResolution != 0, archive.webcamResolution);
  return written;
}

bool WriteArchives(const std::map<utils::EntityId, ApplicationSettings::Archive>& archives, Json::Value& document) {
  // The previous object of every archive, wherever it was stored, so that an
  // archive keeps its keys also when it becomes or stops being the default.
  // Elements are matched by the identifiers the reader gave them.
  std::map<utils::EntityId, Json::Value> previous;
  std::set<utils::EntityId> listed;      // previous objects that are elements of "archives"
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
  // The few archive objects are rebuilt and compared with what was there.
  bool changed = false;
  const Object root(document, changed);
  if (hasDefault) root.Set("archive", std::move(defaultObject));
  if (others.empty()) {
    root.Remove("archives");
  } else {
    root.Set("archives", std::move(others));
  }
  return changed;
}

bool WriteLocalViewSettings(const ApplicationSettings::LocalView& localView, Json::Value& document) {
  bool changed = false;
  const Object object = Object(document, changed).Child("localView");
  object.Set("useLocalView", localView.useLocalView);
  object.Child("gui").Child("desktop").Set("isNetworkEnabled", localView.isNetworkEnabled);
  object.Set("streamerPort", Json::Int64(localView.streamerPort));
  object.Set("passwordHash", localView.passwordHash);
  const bool hasWebSocket = localView.webSocketPort > 0;
  object.SetIf("webSocketPort", hasWebSocket, localView.webSocketPort);
  object.SetIf("useWebSocket", hasWebSocket, localView.useWebSocket);
  return changed;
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

bool WriteNetworkSettings(const ApplicationSettings& settings, Json::Value& document) {
  const ApplicationSettings::HttpProxy& proxy = settings.httpProxy;
  bool changed = false;
  const Object network = Object(document, changed).Child("network");
  network.Set("useHttpProxy", proxy.useHttpProxy);
  // The stored text stays until the proxy is edited: rebuilding it would turn
  // an https or socks5 proxy, or a text the URL parser reads otherwise, into
  // a different http URL.
  const Json::Value& stored = static_cast<const Json::Value&>(network.Value())["httpProxyUrl"];
  if (StoredProxyUrlHolds(stored, proxy)) return changed;
  network.Set(
      "httpProxyUrl",
      utils::BuildUrl("http", utils::MakeUrlEscapedUserInfo(proxy.login.toStdString(), proxy.password.toStdString()),
                      proxy.host.toStdString(), std::to_string(proxy.port), "", "", ""));
  return changed;
}

void MakeLogRule(Json::Value& rules, const std::string& path, int size, const std::vector<std::string>& channels,
                 const std::string& level) {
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

bool WriteSystemSettings(const ApplicationSettings& settings, Json::Value& document) {
  bool changed = false;
  const Object root(document, changed);
  root.Child("system").Set("cwd", trovix::GetDataDir().toUtf8().toStdString());
  root.Remove("logging");
  root.Remove("ulxlog");

  const Object logs = root.Child("logs");
  const Object profiles = logs.Child("profiles");
  Json::Value rules(Json::arrayValue);
  if (!settings.logFilePath.empty() && settings.logLimit != 0) {
    MakeLogRule(rules, settings.logFilePath, settings.logLimit, {"trovix"}, "info");
  }
  const auto dataFile = [](const char* name) {
    return trovix::GetDataFilePath(QString::fromUtf8(name)).toUtf8().toStdString();
  };
  MakeLogRule(rules, dataFile("service.log"), 4, {"*", "!rtsp"}, "info");
  MakeLogRule(rules, dataFile("RTSPClientDll.log"), 4, {"rtsp"}, "info");
  MakeLogRule(rules, dataFile("analytics.log"), 16, {"vsdll.analyt"}, "debug");
  const Object profile = profiles.Child("default");
  profile.Set("queue", 1024);
  profile.Set("rules", std::move(rules));

  const Json::Value& selected = static_cast<const Json::Value&>(logs.Value())["profile"];
  const bool keep = selected.isObject() || (selected.isString() && profiles.Value().isMember(selected.asString()));
  if (!keep) logs.Set("profile", "default");

  root.SetIf("hwaccel", !settings.hwaccel.empty(), settings.hwaccel);
  if (!settings.debug.empty()) root.Set("debug", settings.debug);
  if (!settings.analytics.empty()) root.Set("analytics", settings.analytics);
  if (!settings.externalModules.empty()) root.Set("externalModules", settings.externalModules);
  if (!settings.localEvents.empty()) root.Set("localEvents", settings.localEvents);
  return changed;
}

bool ApplicationSettingsToJson(const ApplicationSettings& settings, Json::Value& document) {
  DictionaryDvrChannelBaseLookup channelBases;
  return ApplicationSettingsToJson(settings, document, channelBases);
}

bool ApplicationSettingsToJson(const ApplicationSettings& settings, Json::Value& document,
                               DvrChannelBaseLookup& channelBases) {
  bool changed = false;
  if (document.isNull()) {
    document = Json::Value(Json::objectValue);
    changed = true;
  }
  // The archives first: their objects are matched with the "lastArchiveId"
  // of the document as read, which the desktop section rewrites.
  changed |= WriteArchives(settings.archives, document);
  changed |= WriteGuiSettings(settings, document);
  changed |= WriteAccountSettings(settings.account, document);
  changed |= WriteLocalViewSettings(settings.localView, document);
  changed |= WriteNetworkSettings(settings, document);
  changed |= WriteDvrs(settings.dvrs, document, channelBases);
  changed |= WriteCameras(settings, document);
  changed |= WriteSystemSettings(settings, document);
  return changed;
}

}  // namespace trovix
