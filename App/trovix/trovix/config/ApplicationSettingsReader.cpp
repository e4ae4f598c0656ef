// Reading the configuration document into ApplicationSettings: the file, the
// desktop, account, archive, local-view, network and system sections. The
// camera and DVR sections are in CameraSections.cpp.
#include <QDir>
#include <QLocale>

#include <iostream>

#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "config/JsonQtHelpers.h"
#include "korvane_rest/client.h"
#include "platform/vscore/utils/url.h"
#include "utils/json_file.h"

namespace trovix {

bool LoadJsonFile(const QString& path, Json::Value& document) {
  // The caller wants only the answer, but the longer overload writes through both pointers, so
  // locals take the details. A failure still prints its line there.
  utils::JsonFileError_t error = utils::JsonFileError_t::kNone;
  std::string messages;
  return LoadJsonFile(path, document, &error, &messages);
}

bool LoadJsonFile(const QString& path, Json::Value& document, utils::JsonFileError_t* error, std::string* messages) {
  // A long camera list is parsed on several threads: the desktop waits for it before its window.
  if (utils::ReadJsonFile(path.toUtf8().toStdString(), document, error, messages, utils::ParseLongTextsInParallel())) {
    return true;
  }
  // Only a syntax error comes with parser messages; every other error value is reported as a
  // failure to open, with the path. The error is read back through the pointer here, so it must
  // not be null.
  if (*error == utils::JsonFileError_t::kSyntax) {
    std::cerr << "Failed to parse JSON configuration file: " << *messages << std::endl;
  } else {
    std::cerr << "Failed to open configuration file: " << path.toUtf8().constData() << std::endl;
  }
  return false;
}

void ReadGuiSettings(const Json::Value& document, ApplicationSettings& settings) {
  // The work is done on a copy that replaces the caller's record in the last statement, so an
  // exception from a member of the wrong type leaves the caller's settings as they were.
  ApplicationSettings result = settings;
  // On a const value, operator[] gives null for a missing key and adds nothing, so a document
  // without "gui" simply yields a null desktop.
  const Json::Value& desktop = document["gui"]["desktop"];

  // The system locale is the starting value, and stored text goes through the same cut: "de_DE"
  // becomes "de".
  QString language = QLocale::system().name();
  utils::ExtractSettings(desktop, "language", language);
  if (language.size() > 2) language.truncate(2);
  result.language = language;

  // Without a desktop section only the language is set; the generators, flags, API URL and cloud
  // configuration keep the values passed in.
  if (!desktop.isNull()) {
    result.cameraIdGenerator.AddId(utils::EntityId(desktop["lastId"]));
    result.dvrIdGenerator.AddId(utils::EntityId(desktop["lastDvrId"]));
    // ReadArchives draws new identifiers from this generator, so it must be seeded first.
    // WriteArchives seeds its own generator from the same key to arrive at the same identifiers.
    result.archiveIdGenerator.AddId(utils::EntityId(desktop["lastArchiveId"]));

    std::vector<int> geometry;
    // The four numbers are left, top, width and height; a shorter array keeps the previous
    // rectangle. QRect(10, 20, 800, 600) has right() 809, and WriteGuiSettings turns that back
    // into 809 - 10 + 1 = 800.
    if (utils::ExtractSettings(desktop, "geometry", geometry) && geometry.size() > 3) {
      result.geometry = QRect(geometry[0], geometry[1], geometry[2], geometry[3]);
    }
    utils::ExtractSettings(desktop, "isHidden", result.isHidden);
    utils::ExtractSettings(desktop, "isMaximized", result.isMaximized);
    utils::ExtractSettings(desktop, "startWithWindows", result.startWithWindows);
    utils::ExtractSettings(desktop, "openKorvanePage", result.openKorvanePage);
    utils::ExtractSettings(desktop, "notifyUpdates", result.notifyUpdates);
    utils::ExtractSettings(desktop, "hideMainWindow", result.hideMainWindow);
    utils::ExtractSettings(desktop, "useSecureConnection", result.useSecureConnection);
    utils::ExtractSettings(desktop, "enableTamperingPage", result.enableTamperingPage);

    // The default address depends on useSecureConnection, so this must follow its extraction, and
    // must come before the stored address is read over it.
    result.korvaneApiUrl = QString::fromStdString(korvane_rest::DefaultApiBaseUrl(result.useSecureConnection));
    utils::ExtractSettings(document["network"], "korvaneApiUrl", result.korvaneApiUrl);
    utils::ExtractSettings(document["system"], "cloudConfig", result.cloudConfig);
  }
  settings = std::move(result);
}

void ReadAccountSettings(const Json::Value& account, ApplicationSettings::Account& result) {
  ApplicationSettings::Account read = result;
  if (!account.isNull()) {
    long long uin = read.uin;
    utils::ExtractSettings(account, "uin", uin);
    read.uin = uin;
    utils::ExtractSettings(account, "password", read.password);
    utils::ExtractSettings(account, "serverName", read.serverName);
    utils::ExtractSettings(account, "email", read.email);
    utils::ExtractSettings(account, "uid", read.uid);
  }
  // A missing or empty uid gets a new one on each read until the settings are saved.
  // WriteAccountSettings stores it, which also makes the document count as changed.
  if (account.isNull() || read.uid.isEmpty()) read.uid = trovix::CreateUuidString();
  result = std::move(read);
}

namespace {

// A size in megabytes read as gigabytes, only when present and not null.
void ReadSizeGb(const Json::Value& object, const char* key, std::uint32_t& gigabytes) {
  // Integer division drops the remainder: 1500 MB reads as 1 GB and 512 MB as 0. WriteSizeMb
  // divides the same way to decide whether the stored number can stay, so the two must agree.
  const Json::Value& member = object[key];
  if (!member.isNull()) gigabytes = member.asUInt() / 1024;
}

}  // namespace

void ReadArchive(const Json::Value& archive, ApplicationSettings::Archive& result) {
  // Null keeps whatever the caller put in the record: the values of MakeDefaultArchive for
  // "archive", the plain defaults for an element of "archives".
  if (archive.isNull()) return;
  ApplicationSettings::Archive read = result;
  // An object without "id" must read as 0, not as the identifier of the record read over, because
  // ArchiveObjectId in the writer takes it as 0 too.
  read.id = kZeroEntityId;
  utils::ExtractSettings(archive, "id", read.id);
  utils::ExtractSettings(archive, "useArchive", read.useArchive);
  utils::ExtractSettings(archive, "path", read.path);
  utils::ExtractSettings(archive, "name", read.name);
  // Never one of the record read over: an archive read without a uuid keeps none.
  read.uuid.clear();
  utils::ExtractSettings(archive, "uuid", read.uuid);
  // Locality is judged on the path with native separators, but only a local path is stored that
  // way; any other path keeps its text.
  const QString nativePath = QDir::toNativeSeparators(read.path);
  read.isLocal = IsLocalPath(nativePath);
  if (read.isLocal) read.path = nativePath;

  ReadSizeGb(archive, "sizeLimit", read.sizeLimit);
  ReadSizeGb(archive, "sizeToCleanup", read.sizeToCleanup);
  // Above 100 GB the cleanup size is at least 2 percent of the limit, rounded down: for 240 GB
  // that is 4.8, so 4, and a stored 2048 MB (2 GB) is raised to 4. Both sizes must have been read
  // by now.
  if (read.sizeLimit > 100) {
    const auto least = static_cast<std::uint32_t>(read.sizeLimit * 0.02);
    if (read.sizeToCleanup < least) read.sizeToCleanup = least;
  }
  utils::ExtractSettings(archive, "maxFragmentDuration", read.maxFragmentDuration);
  utils::ExtractSettings(archive, "maxFragmentSize", read.maxFragmentSize);
  utils::ExtractSettings(archive, "consistencyCheckShift", read.consistencyCheckShift);
  utils::ExtractSettings(archive, "criticalAvailDiskSpace", read.criticalAvailDiskSpace);
  utils::ExtractSettings(archive, "useEventLog", read.useEventLog);
  utils::ExtractSettings(archive, "maxEventLogSize", read.maxEventLogSize);
  utils::ExtractSettings(archive, "webcamBitRate", read.webcamBitRate);
  utils::ExtractSettings(archive, "webcamFrameRate", read.webcamFrameRate);
  // One variable serves both keys, so each field is assigned only when its own extraction
  // succeeds; otherwise the resolution could take over the video format's number.
  unsigned int code = 0;
  if (utils::ExtractSettings(archive, "webcamVideoFormat", code)) {
    read.webcamVideoFormat = static_cast<std::int32_t>(code);
  }
  if (utils::ExtractSettings(archive, "webcamResolution", code)) {
    read.webcamResolution = static_cast<std::int32_t>(code);
  }
  long long duration = read.recordEventDuration;
  utils::ExtractSettings(archive, "recordEventDuration", duration);
  read.recordEventDuration = duration;
  utils::ExtractSettings(archive, "preRecordTime", read.preRecordTime);
  utils::ExtractSettings(archive, "postRecordTime", read.postRecordTime);
  utils::ExtractSettings(archive, "dbPath", read.dbPath);
  result = std::move(read);
}

// Works in two passes: identifiers present in the document are collected first, then elements
// without one are served in order. The set and the generator are copies, so the caller's generator
// does not advance and the caller must register the results itself.
std::vector<utils::EntityId> ArchiveElementIds(const Json::Value& archives, std::set<utils::EntityId> taken,
                                               utils::EntityId::Generator generator) {
  std::vector<utils::EntityId> ids;
  std::vector<Json::ArrayIndex> withoutId;
  for (Json::ArrayIndex i = 0; i < archives.size(); ++i) {
    const Json::Value& element = archives[i];
    if (element.isObject() && !element.isMember("id")) {
      withoutId.push_back(i);
      // An empty placeholder keeps the result aligned with the array, so that ids[i] belongs to
      // archives[i]; the second pass fills it.
      ids.emplace_back();
      continue;
    }
    // A null element reads as the plain defaults, whose identifier is none.
    const utils::EntityId id = element.isObject() ? utils::EntityId(element["id"]) : utils::EntityId();
    // Explicit identifiers are reserved before any is handed out. With [{}, {"id": 0}] the first
    // element finds 0 taken and draws a new identifier, although it stands earlier in the list.
    taken.insert(id);
    generator.AddId(id);
    ids.push_back(id);
  }
  // An archive without an identifier must not replace another archive: it
  // gets 0 only while no archive has 0.
  for (const Json::ArrayIndex i : withoutId) {
    utils::EntityId id = kZeroEntityId;
    // A drawn identifier is checked again, because those passed in through the set were not added
    // to this generator.
    while (taken.count(id) != 0) {
      id = generator.GenerateId();
      if (!id.IsValid()) break;  // every identifier is in use
    }
    taken.insert(id);
    ids[i] = id;
  }
  return ids;
}

void ReadArchives(const Json::Value& archives, ApplicationSettings& settings) {
  auto map = settings.archives;
  auto generator = settings.archiveIdGenerator;
  std::set<utils::EntityId> taken;
  // The default archive is already in the map at this point, so its identifier counts as taken and
  // an element without "id" cannot replace it.
  for (const auto& entry : map) taken.insert(entry.first);
  const std::vector<utils::EntityId> ids = ArchiveElementIds(archives, taken, generator);
  for (Json::ArrayIndex i = 0; i < archives.size(); ++i) {
    // A fresh record for each element keeps values of one archive from leaking into the next.
    ApplicationSettings::Archive archive;
    ReadArchive(archives[i], archive);
    archive.id = ids[i];
    generator.AddId(archive.id);
    // With duplicate identifiers the last element wins, as in WriteArchives, which also keeps the
    // last object as the previous one.
    map[archive.id] = std::move(archive);
  }
  settings.archives = std::move(map);
  settings.archiveIdGenerator = std::move(generator);
}

void ReadLocalViewSettings(const Json::Value& localView, ApplicationSettings::LocalView& result) {
  if (localView.isNull()) return;
  ApplicationSettings::LocalView read = result;
  utils::ExtractSettings(localView, "useLocalView", read.useLocalView);
  // This is the "gui"/"desktop" pair nested inside "localView", not the top-level one that
  // ReadGuiSettings reads.
  utils::ExtractSettings(localView["gui"]["desktop"], "isNetworkEnabled", read.isNetworkEnabled);
  utils::ExtractSettings(localView, "streamerPort", read.streamerPort);
  utils::ExtractSettings(localView, "passwordHash", read.passwordHash);
  // Only whether there is one: the desktop never holds it.
  const Json::Value& clearPassword = localView["password"];
  read.hasClearPassword = clearPassword.isString() && !clearPassword.asString().empty();
  utils::ExtractSettings(localView, "webSocketPort", read.webSocketPort);
  utils::ExtractSettings(localView, "useWebSocket", read.useWebSocket);
  utils::ExtractSettings(localView, "sslCertFile", read.sslCertFile);
  utils::ExtractSettings(localView, "sslKeyFile", read.sslKeyFile);
  result = std::move(read);
}

bool ReadHttpProxyUrl(const std::string& text, ApplicationSettings::HttpProxy& proxy) {
  utils::Url url;
  // Nothing is assigned before the parse succeeds. StoredProxyUrlHolds relies on this: it ignores
  // the result and compares the untouched defaults.
  if (!url.Parse(text, true)) return false;
  proxy.host = QString::fromStdString(url.Host());
  proxy.port = static_cast<std::uint32_t>(url.Port(80));
  std::string login, password;
  utils::ParseUrlEscapedUserInfo(url.UserInfo(), &login, &password);
  proxy.login = QString::fromStdString(login);
  proxy.password = QString::fromStdString(password);
  return true;
}

void ReadNetworkSettings(const Json::Value& network, ApplicationSettings::HttpProxy& result) {
  if (network.isNull()) return;
  const std::string text = utils::GetJsonValue<std::string>(network, "httpProxyUrl", "http://:3128");
  ApplicationSettings::HttpProxy read = result;
  // A URL that does not parse leaves the whole record alone, including useHttpProxy, which is read
  // only afterwards.
  if (!ReadHttpProxyUrl(text, read)) return;
  utils::ExtractSettings(network, "useHttpProxy", read.useHttpProxy);
  result = std::move(read);
}

void ReadSystemSettings(const Json::Value& document, ApplicationSettings& settings) {
  // All four blocks are copied before the first swap, so an exception while copying changes none
  // of them. A block missing from the document becomes null in the record.
  Json::Value hwaccel = document["hwaccel"];
  Json::Value debug = document["debug"];
  Json::Value analytics = document["analytics"];
  Json::Value localEvents = document["localEvents"];
  settings.hwaccel.swap(hwaccel);
  settings.debug.swap(debug);
  settings.analytics.swap(analytics);
  settings.localEvents.swap(localEvents);
}

void ApplicationSettingsFromJson(const Json::Value& document, ApplicationSettings& settings) {
  DictionaryDvrChannelBaseLookup channelBases;
  ApplicationSettingsFromJson(document, settings, channelBases);
}

void ApplicationSettingsFromJson(const Json::Value& document, ApplicationSettings& settings,
                                 DvrChannelBaseLookup& channelBases) {
  // Reading starts from a fresh record, so nothing of the caller's old settings carries over, and
  // they are replaced only once every section has been read.
  ApplicationSettings read;
  ReadGuiSettings(document, read);
  ReadAccountSettings(document["account"], read.account);

  ApplicationSettings::Archive defaultArchive = MakeDefaultArchive();
  ReadArchive(document["archive"], defaultArchive);
  const utils::EntityId defaultId = defaultArchive.id;
  // The default archive must be in the map before ReadArchives runs, which takes the identifiers
  // in use from there.
  read.archives[defaultId] = std::move(defaultArchive);
  ReadArchives(document["archives"], read);

  ReadLocalViewSettings(document["localView"], read.localView);
  ReadNetworkSettings(document["network"], read.httpProxy);
  ReadCameras(document["cameras"], read);
  // Channel cameras are linked here, so the cameras must already have been read.
  ReadDvrs(document["dvrs"], read, channelBases);
  ReadSystemSettings(document, read);
  settings = std::move(read);
}

}  // namespace trovix
