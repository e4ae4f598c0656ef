// Merging the settings into the document.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/AppPaths.h"
#include "config_test_util.h"

namespace {

using test_support::ParseJson;
using trovix_test::Merge;
using trovix_test::Read;

std::string DataFile(const char* name) { return trovix::GetDataFilePath(QLatin1String(name)).toStdString(); }

TEST(ConfigWriter, DefaultSettingsIntoAnEmptyDocument) {
  const Json::Value document = Merge(trovix::ApplicationSettings());

  const Json::Value& desktop = document["gui"]["desktop"];
  for (const char* key :
       {"language", "lastId", "lastDvrId", "lastArchiveId", "geometry", "isHidden", "isHiddenMode", "isMaximized",
        "startWithWindows", "openKorvanePage", "notifyUpdates", "useSecureConnection", "enableTamperingPage"}) {
    EXPECT_TRUE(desktop.isMember(key)) << key;
  }
  EXPECT_EQ(desktop.size(), 13u);
  EXPECT_EQ(desktop["geometry"], ParseJson("[0, 0, 0, 0]"));
  EXPECT_EQ(desktop["lastId"], 65535);

  EXPECT_EQ(document["network"], ParseJson(R"({"useHttpProxy": false, "httpProxyUrl": "http://:3128"})"));
  EXPECT_EQ(document["system"]["cloudConfig"], true);
  EXPECT_EQ(document["system"]["cwd"], trovix::GetDataDir().toStdString());
  EXPECT_EQ(document["account"].getMemberNames(),
            (std::vector<std::string>{"email", "password", "serverName", "uid", "uin"}));
  EXPECT_EQ(document["localView"], ParseJson(R"({"useLocalView": false, "streamerPort": 8080,
      "passwordHash": "", "gui": {"desktop": {"isNetworkEnabled": false}}})"));
  EXPECT_FALSE(document.isMember("archive"));
  EXPECT_FALSE(document.isMember("archives"));
  EXPECT_FALSE(document.isMember("dvrs"));
  EXPECT_TRUE(document.isMember("cameras"));
  EXPECT_TRUE(document["cameras"].isNull());
  EXPECT_EQ(document["logs"]["profile"], "default");
  EXPECT_EQ(document["logs"]["profiles"]["default"]["queue"], 1024);
  EXPECT_EQ(document["logs"]["profiles"]["default"]["rules"], ParseJson(R"([
    {"in": ["*", "!rtsp"], "level": "info", "out": [{"file": ")" + DataFile("service.log") +
                                                                        R"({1}~2048K", "async": true}]},
    {"in": ["rtsp"], "level": "info", "out": [{"file": ")" + DataFile("RTSPClientDll.log") +
                                                                        R"({1}~2048K", "async": true}]},
    {"in": ["vsdll.analyt"], "level": "debug", "out": [{"file": ")" + DataFile("analytics.log") +
                                                                        R"({1}~8192K", "async": true}]}
  ])"));
  EXPECT_FALSE(document.isMember("hwaccel"));

  // The proxy URL reads back as it was written.
  EXPECT_EQ(Read(document).httpProxy.port, 3128u);
}

TEST(ConfigWriter, DesktopLogRuleAndProfileChoice) {
  trovix::ApplicationSettings settings;
  settings.logFilePath = "/tmp/videoserver.log";
  settings.logLimit = 10;
  Json::Value document = Merge(settings, ParseJson(R"({"logging": {}, "ulxlog": 1,
      "logs": {"profile": "custom", "profiles": {"custom": {"queue": 3}}}})"));
  EXPECT_FALSE(document.isMember("logging"));
  EXPECT_FALSE(document.isMember("ulxlog"));
  EXPECT_EQ(document["logs"]["profile"], "custom");
  EXPECT_EQ(document["logs"]["profiles"]["custom"], ParseJson(R"({"queue": 3})"));
  const Json::Value& rules = document["logs"]["profiles"]["default"]["rules"];
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0], ParseJson(R"({"in": ["trovix"], "level": "info",
      "out": [{"file": "/tmp/videoserver.log{1}~5120K", "async": true}]})"));

  const struct {
    const char* logs;
    Json::Value profile;
  } cases[] = {{R"({"profile": "missing", "profiles": {}})", "default"},
               {R"({"profile": 5})", "default"},
               {R"({"profile": {"queue": 1}})", ParseJson(R"({"queue": 1})")},
               {R"("not an object")", "default"}};
  for (const auto& c : cases) {
    Json::Value input(Json::objectValue);
    input["logs"] = ParseJson(c.logs);
    EXPECT_EQ(Merge(settings, input)["logs"]["profile"], c.profile) << c.logs;
  }
}

TEST(ConfigWriter, ArchivesInIdentifierOrder) {
  trovix::ApplicationSettings settings;
  const auto add = [&](int id, const char* path, bool isDefault) {
    trovix::ApplicationSettings::Archive archive;
    archive.id = utils::EntityId::FromInt(id);
    archive.path = QLatin1String(path);
    archive.isDefault = isDefault;
    settings.archives[archive.id] = archive;
  };
  add(9, "/nine", false);
  add(0, "/zero", true);
  add(4, "/four", false);
  add(5, "", false);  // no path: not written
  const Json::Value document = Merge(settings);
  EXPECT_EQ(document["archive"]["path"], "/zero");
  ASSERT_EQ(document["archives"].size(), 2u);
  EXPECT_EQ(document["archives"][0], ParseJson(R"({"id": 4, "useArchive": true, "path": "/four"})"));
  EXPECT_EQ(document["archives"][1]["id"], 9);
  for (const char* key : {"sizeLimit", "sizeToCleanup", "useEventLog", "maxEventLogSize", "webcamBitRate",
                          "webcamFrameRate", "webcamVideoFormat", "webcamResolution", "name"}) {
    EXPECT_TRUE(document["archive"].isMember(key)) << key;
  }
}

TEST(ConfigWriter, ArchiveObjectsKeepTheServersKeysAndDropRemovedValues) {
  const Json::Value input = ParseJson(R"({
    "archive": {"id": 0, "path": "/zero", "name": "Zero", "dbBackupPath": "/b", "preRecordTime": 5},
    "archives": [{"id": 4, "path": "/four", "name": "Four", "useEventLog": true, "webcamBitRate": 1000,
                  "timeLimitHours": 12, "recordEventDuration": 30, "dbPath": "/db"}]})");
  trovix::ApplicationSettings settings = Read(input);
  auto& four = settings.archives.at(utils::EntityId::FromInt(4));
  four.useEventLog = false;
  four.webcamBitRate = 2048;
  four.name.clear();
  settings.archives.at(trovix::kDefaultArchiveId).preRecordTime = -1;
  const Json::Value document = Merge(settings, input);
  EXPECT_EQ(document["archive"]["dbBackupPath"], "/b");
  EXPECT_FALSE(document["archive"].isMember("preRecordTime"));
  EXPECT_EQ(document["archives"][0], ParseJson(R"({"id": 4, "useArchive": true, "path": "/four",
      "timeLimitHours": 12, "recordEventDuration": 30, "dbPath": "/db"})"));
}

TEST(ConfigWriter, TheDefaultArchiveMovingKeepsEachArchivesKeys) {
  const Json::Value input = ParseJson(R"({
    "archive": {"id": 0, "path": "/zero", "dbBackupPath": "/b0", "criticalAvailDiskSpace": 5},
    "archives": [{"id": 3, "path": "/three", "timeLimitHours": 12, "dbPath": "/db3"}]})");
  trovix::ApplicationSettings settings = Read(input);
  settings.archives.at(trovix::kDefaultArchiveId).isDefault = false;
  settings.archives.at(utils::EntityId::FromInt(3)).isDefault = true;
  const Json::Value moved = Merge(settings, input);
  EXPECT_EQ(moved["archive"]["id"], 3);
  EXPECT_EQ(moved["archive"]["timeLimitHours"], 12);
  EXPECT_EQ(moved["archive"]["dbPath"], "/db3");
  ASSERT_EQ(moved["archives"].size(), 1u);
  EXPECT_EQ(moved["archives"][0]["id"], 0);
  EXPECT_EQ(moved["archives"][0]["dbBackupPath"], "/b0");
  EXPECT_EQ(moved["archives"][0]["criticalAvailDiskSpace"], 5);

  // And back again, read from the moved document.
  settings = Read(moved);
  settings.archives.at(trovix::kDefaultArchiveId).isDefault = true;
  settings.archives.at(utils::EntityId::FromInt(3)).isDefault = false;
  const Json::Value back = Merge(settings, moved);
  EXPECT_EQ(back["archive"]["dbBackupPath"], "/b0");
  EXPECT_EQ(back["archive"]["criticalAvailDiskSpace"], 5);
  EXPECT_EQ(back["archives"][0]["timeLimitHours"], 12);
  EXPECT_EQ(back["archives"][0]["dbPath"], "/db3");
}

TEST(ConfigWriter, AnArchiveWithoutIdentifierIsSavedUnderItsOwn) {
  const struct {
    const char* json;
    int nasId;
  } cases[] = {
      // 0 belongs to the default archive: the next free identifier.
      {R"({"gui": {"desktop": {"lastArchiveId": 3}},
           "archive": {"path": "/zero", "dbBackupPath": "/b0"},
           "archives": [{"path": "/nas", "timeLimitHours": 12}, {"id": 3, "path": "/three", "x": 3}]})",
       4},
      {R"({"archives": [{"path": "/nas", "timeLimitHours": 12}, {"id": 0, "path": "/other", "x": 0}]})", 1},
      // The default archive has another identifier: 0 is free.
      {R"({"archive": {"id": 5, "path": "/five", "x": 5}, "archives": [{"path": "/nas", "timeLimitHours": 12}]})", 0},
  };
  for (const auto& c : cases) {
    const Json::Value input = ParseJson(c.json);
    const trovix::ApplicationSettings settings = Read(input);
    const auto nas = settings.archives.find(utils::EntityId::FromInt(c.nasId));
    ASSERT_NE(nas, settings.archives.end()) << c.json;
    EXPECT_EQ(nas->second.path, QStringLiteral("/nas"));
    const Json::Value saved = Merge(settings, input);

    // Every archive object comes back once, with its own keys.
    std::vector<Json::Value> objects;
    if (input["archive"].isObject()) objects.push_back(input["archive"]);
    for (const auto& element : input["archives"]) objects.push_back(element);
    std::vector<Json::Value> written;
    if (saved["archive"].isObject()) written.push_back(saved["archive"]);
    for (const auto& element : saved["archives"]) written.push_back(element);
    std::set<int> ids;
    for (const auto& object : written) EXPECT_TRUE(ids.insert(object["id"].asInt()).second) << saved;
    for (const auto& object : objects) {
      const auto same = std::find_if(written.begin(), written.end(),
                                     [&](const Json::Value& w) { return w["path"] == object["path"]; });
      ASSERT_NE(same, written.end()) << object;
      for (const auto& key : object.getMemberNames()) EXPECT_EQ((*same)[key], object[key]) << key;
    }
    const auto nasObject =
        std::find_if(written.begin(), written.end(), [](const Json::Value& w) { return w["path"] == "/nas"; });
    EXPECT_EQ((*nasObject)["id"], c.nasId);
    EXPECT_EQ(Merge(Read(saved), saved), saved);  // and it stays so
  }
}

// An archive's "uuid" is the record's: read and written back unchanged
// through an edit, never invented for an archive read without one, and never
// one that a removed archive of the same id left in the file. The default
// archive that the desktop makes for a file without one gets a new uuid.
TEST(ConfigWriter, AnArchivesUuidIsItsOwn) {
  const Json::Value input = ParseJson(R"({
    "archive": {"id": 0, "path": "/zero", "name": "Zero"},
    "archives": [{"id": 4, "path": "/four", "uuid": "{four}"}, {"id": 5, "path": "/five", "uuid": "{five}"}]})");
  trovix::ApplicationSettings settings = Read(input);
  EXPECT_EQ(settings.archives.at(trovix::kDefaultArchiveId).uuid, QString());
  EXPECT_EQ(settings.archives.at(utils::EntityId::FromInt(4)).uuid, QStringLiteral("{four}"));
  settings.archives.at(utils::EntityId::FromInt(4)).name = QStringLiteral("Edited");
  settings.archives.at(utils::EntityId::FromInt(4)).path = QStringLiteral("/moved");
  // Archive 5 removed and another added under its id.
  trovix::ApplicationSettings::Archive added;
  added.id = utils::EntityId::FromInt(5);
  added.path = QStringLiteral("/five");
  settings.archives[added.id] = added;
  Json::Value document = Merge(settings, input);
  EXPECT_FALSE(document["archive"].isMember("uuid"));
  EXPECT_EQ(document["archives"][0]["uuid"], "{four}");
  EXPECT_FALSE(document["archives"][1].isMember("uuid"));
  added.uuid = QStringLiteral("{five again}");
  settings.archives[added.id] = added;
  document = Merge(settings, input);
  EXPECT_EQ(document["archives"][1]["uuid"], "{five again}");
  EXPECT_EQ(Read(document).archives.at(added.id).uuid, QStringLiteral("{five again}"));

  const trovix::ApplicationSettings fresh = Read(ParseJson("{}"));
  const QString made = fresh.archives.at(trovix::kDefaultArchiveId).uuid;
  EXPECT_FALSE(made.isEmpty());
  EXPECT_NE(Read(ParseJson("{}")).archives.at(trovix::kDefaultArchiveId).uuid, made);
  EXPECT_EQ(Merge(fresh)["archive"]["uuid"], made.toStdString());
}

TEST(ConfigWriter, ArchiveElementsWithoutPathStayInTheList) {
  const Json::Value input = ParseJson(R"({"gui": {"desktop": {"lastArchiveId": 2}},
      "archives": [{"name": "pending", "x": 1}, {"id": 2, "path": "", "y": 2}]})");
  const Json::Value saved = Merge(Read(input), input);
  EXPECT_EQ(saved["archives"], ParseJson(R"([{"id": 2, "path": "", "y": 2},
                                              {"id": 3, "name": "pending", "x": 1}])"));
  EXPECT_EQ(Merge(Read(saved), saved), saved);
}

TEST(ConfigWriter, ArchiveSizesKeepTheirMegabytes) {
  const Json::Value input = ParseJson(R"({
    "archive": {"id": 0, "path": "/zero", "sizeLimit": 1023, "sizeToCleanup": 1000},
    "archives": [{"id": 4, "path": "/four", "sizeLimit": 2047, "sizeToCleanup": 100}]})");
  trovix::ApplicationSettings settings = Read(input);
  Json::Value document = Merge(settings, input);
  EXPECT_EQ(document["archive"]["sizeLimit"], 1023);
  EXPECT_EQ(document["archive"]["sizeToCleanup"], 1000);
  EXPECT_EQ(document["archives"][0]["sizeLimit"], 2047);
  EXPECT_EQ(document["archives"][0]["sizeToCleanup"], 100);

  settings.archives.at(trovix::kDefaultArchiveId).sizeLimit = 3;
  settings.archives.at(utils::EntityId::FromInt(4)).sizeLimit = 0;
  document = Merge(settings, input);
  EXPECT_EQ(document["archive"]["sizeLimit"], 3072);
  EXPECT_EQ(document["archive"]["sizeToCleanup"], 1000);
  EXPECT_FALSE(document["archives"][0].isMember("sizeLimit"));  // changed to 0: left out
  EXPECT_EQ(document["archives"][0]["sizeToCleanup"], 100);
  settings.archives.at(utils::EntityId::FromInt(4)).sizeLimit = 7;
  EXPECT_EQ(Merge(settings, input)["archives"][0]["sizeLimit"], 7168);
}

TEST(ConfigWriter, ObjectsKeepKeysTheDesktopDoesNotSet) {
  const Json::Value input = ParseJson(R"({
    "gui": {"desktop": {"hideMainWindow": true, "x": 1}, "other": 2},
    "network": {"korvaneApiUrl": "https://own/", "korvaneProxyPort": 443, "y": 3},
    "system": {"z": 4},
    "account": {"uid": "{u}", "deviceId": "d"},
    "localView": {"limit": 4, "sslCertFile": "/c", "webSocketPort": 9001, "useWebSocket": true,
                  "gui": {"desktop": {"w": 5}}}})");
  trovix::ApplicationSettings settings = Read(input);
  settings.localView.webSocketPort = 0;
  const Json::Value document = Merge(settings, input);
  EXPECT_FALSE(document["gui"]["desktop"].isMember("hideMainWindow"));  // read, never written
  EXPECT_EQ(document["gui"]["desktop"]["x"], 1);
  EXPECT_EQ(document["gui"]["other"], 2);
  EXPECT_EQ(document["network"]["korvaneApiUrl"], "https://own/");
  EXPECT_FALSE(document["network"].isMember("korvaneProxyPort"));
  EXPECT_EQ(document["network"]["y"], 3);
  EXPECT_EQ(document["system"]["z"], 4);
  EXPECT_EQ(document["account"]["deviceId"], "d");
  EXPECT_EQ(document["localView"]["limit"], 4);
  EXPECT_EQ(document["localView"]["sslCertFile"], "/c");
  EXPECT_EQ(document["localView"]["gui"]["desktop"]["w"], 5);
  EXPECT_FALSE(document["localView"].isMember("webSocketPort"));
  EXPECT_FALSE(document["localView"].isMember("useWebSocket"));

  settings.useSecureConnection = false;
  EXPECT_EQ(Merge(settings, input)["network"]["korvaneProxyPort"], 80);
}

TEST(ConfigWriter, ProxyUrlReadsBackAsWritten) {
  trovix::ApplicationSettings settings;
  settings.httpProxy.useHttpProxy = true;
  settings.httpProxy.host = QStringLiteral("proxy.test");
  settings.httpProxy.port = 8081;
  settings.httpProxy.login = QStringLiteral("us:er@x");
  settings.httpProxy.password = QStringLiteral("p@ss:w%rd");
  const auto back = Read(Merge(settings)).httpProxy;
  EXPECT_TRUE(back.useHttpProxy);
  EXPECT_EQ(back.host, QStringLiteral("proxy.test"));
  EXPECT_EQ(back.port, 8081u);
  EXPECT_EQ(back.login, QStringLiteral("us:er@x"));
  EXPECT_EQ(back.password, QStringLiteral("p@ss:w%rd"));
}

TEST(ConfigWriter, ProxyUrlTextStaysUntilTheProxyIsEdited) {
  for (const char* text : {"https://proxy.test:8443/", "socks5://proxy.test:1080", "proxy.example.test:3128",
                           "http://us%3Aer:p%40ss@proxy.test:8081", "http://proxy.test", "not a url", ""}) {
    Json::Value input(Json::objectValue);
    input["network"]["httpProxyUrl"] = text;
    input["network"]["useHttpProxy"] = true;
    trovix::ApplicationSettings settings = Read(input);
    EXPECT_EQ(Merge(settings, input)["network"]["httpProxyUrl"], text);

    settings.httpProxy.host = QStringLiteral("edited.test");
    settings.httpProxy.port = 9000;
    const auto edited = Read(Merge(settings, input)).httpProxy;
    EXPECT_EQ(edited.host, QStringLiteral("edited.test")) << text;
    EXPECT_EQ(edited.port, 9000u) << text;
  }
}

TEST(ConfigWriter, OpaqueBlocks) {
  const Json::Value input = ParseJson(R"({"hwaccel": {"a": 1}, "debug": {"b": 2}, "analytics": {"c": 3},
                                          "externalModules": {"d": 4}, "localEvents": {"e": 5}})");
  const Json::Value kept = Merge(trovix::ApplicationSettings(), input);
  EXPECT_FALSE(kept.isMember("hwaccel"));
  for (const char* key : {"debug", "analytics", "externalModules", "localEvents"}) {
    EXPECT_EQ(kept[key], input[key]) << key;
  }
  trovix::ApplicationSettings settings;
  settings.hwaccel["x"] = 1;
  settings.debug["y"] = 2;
  settings.externalModules["z"] = 3;
  const Json::Value written = Merge(settings, input);
  EXPECT_EQ(written["hwaccel"], settings.hwaccel);
  EXPECT_EQ(written["debug"], settings.debug);
  EXPECT_EQ(written["externalModules"], settings.externalModules);
}

}  // namespace
