// Reading the desktop, account, archive, local-view and network sections.
#include <gtest/gtest.h>

#include <QLocale>

#include <fstream>

#include "common/AppPaths.h"
#include "config_test_util.h"
#include "test_paths.h"

namespace {

using test_support::ParseJson;
using trovix_test::Read;

TEST(ConfigReader, EmptyObjectGivesTheDefaultsAndTheDefaultArchive) {
  const trovix::ApplicationSettings settings = Read(ParseJson("{}"));
  EXPECT_EQ(settings.language, QLocale::system().name().left(2));
  EXPECT_TRUE(settings.korvaneApiUrl.isEmpty());
  EXPECT_TRUE(settings.cloudConfig);
  EXPECT_TRUE(settings.account.uid.startsWith(QLatin1Char('{')) && settings.account.uid.endsWith(QLatin1Char('}')))
      << settings.account.uid.toStdString();
  ASSERT_EQ(settings.archives.size(), 1u);
  const auto& archive = settings.archives.begin()->second;
  EXPECT_EQ(archive.id, trovix::kDefaultArchiveId);
  EXPECT_TRUE(archive.isDefault);
  EXPECT_EQ(archive.path, trovix::GetDataFilePath(QStringLiteral("archive")));
  EXPECT_EQ(archive.sizeLimit, 5u);
  EXPECT_EQ(archive.sizeToCleanup, 1u);
  EXPECT_FALSE(settings.cameraIdGenerator.GetLastId().IsValid());
  EXPECT_TRUE(settings.ipCameras.empty());
  EXPECT_TRUE(settings.hwaccel.isNull());
}

TEST(ConfigReader, DesktopSection) {
  const trovix::ApplicationSettings settings = Read(ParseJson(R"({
    "gui": {"desktop": {"language": "pt-br", "lastId": 17, "lastDvrId": 4, "lastArchiveId": 2,
                        "isMaximized": true, "hideMainWindow": true, "isHiddenMode": true,
                        "notifyUpdates": false, "enableTamperingPage": true}},
    "system": {"cloudConfig": false}})"));
  EXPECT_EQ(settings.language, QStringLiteral("pt"));
  EXPECT_EQ(settings.cameraIdGenerator.GetLastId().AsInt(), 17);
  EXPECT_EQ(settings.dvrIdGenerator.GetLastId().AsInt(), 4);
  EXPECT_EQ(settings.archiveIdGenerator.GetLastId().AsInt(), 2);
  EXPECT_TRUE(settings.isMaximized);
  EXPECT_TRUE(settings.hideMainWindow);
  EXPECT_FALSE(settings.isHiddenMode);  // written, never read
  EXPECT_FALSE(settings.notifyUpdates);
  EXPECT_TRUE(settings.enableTamperingPage);
  EXPECT_FALSE(settings.cloudConfig);
}

TEST(ConfigReader, CloudApiUrl) {
  const struct {
    const char* json;
    const char* url;
  } cases[] = {
      {R"({"gui": {"desktop": {}}})", "https://api.korvane.invalid/"},
      {R"({"gui": {"desktop": {"useSecureConnection": true}}})", "https://api.korvane.invalid/"},
      {R"({"gui": {"desktop": {"useSecureConnection": false}}})", "http://api.korvane.invalid/"},
      {R"({"gui": {"desktop": {}}, "network": {"korvaneApiUrl": "https://own.test/"}})", "https://own.test/"},
      {R"({"network": {"korvaneApiUrl": "https://own.test/"}})", ""},  // read only with "gui"/"desktop"
  };
  for (const auto& c : cases) EXPECT_EQ(Read(ParseJson(c.json)).korvaneApiUrl, QLatin1String(c.url)) << c.json;
}

TEST(ConfigReader, Geometry) {
  EXPECT_EQ(Read(ParseJson(R"({"gui": {"desktop": {"geometry": [10, 20, 800, 600, 5]}}})")).geometry,
            QRect(QPoint(10, 20), QPoint(809, 619)));
  EXPECT_TRUE(Read(ParseJson(R"({"gui": {"desktop": {"geometry": [10, 20, 800]}}})")).geometry.isNull());
}

TEST(ConfigReader, ArchiveSizesAreMegabytesInTheFile) {
  const struct {
    const char* json;
    std::uint32_t limit, cleanup;
  } cases[] = {
      {R"({"archive": {"sizeLimit": 512000, "sizeToCleanup": 1024}})", 500, 10},
      {R"({"archive": {"sizeLimit": 102400, "sizeToCleanup": 1024}})", 100, 1},
      {R"({"archive": {"sizeLimit": 1023}})", 0, 1},
      {R"({"archive": {"sizeLimit": null, "sizeToCleanup": null}})", 5, 1},
      {R"({"archive": {}})", 5, 1},
  };
  for (const auto& c : cases) {
    const auto settings = Read(ParseJson(c.json));
    const auto& archive = settings.archives.at(trovix::kDefaultArchiveId);
    EXPECT_EQ(archive.sizeLimit, c.limit) << c.json;
    EXPECT_EQ(archive.sizeToCleanup, c.cleanup) << c.json;
  }
  const auto settings = Read(ParseJson(R"({"archives": [{"id": 4, "path": "/a", "sizeLimit": null}]})"));
  EXPECT_EQ(settings.archives.at(utils::EntityId::FromInt(4)).sizeLimit, 0u);
}

TEST(ConfigReader, EachArchiveHasItsFreeSpaceFloor) {
  const auto settings = Read(ParseJson(R"({"archive": {"criticalAvailDiskSpace": 100},
      "archives": [{"id": 4, "path": "/a", "criticalAvailDiskSpace": -1}, {"id": 5, "path": "/b"}]})"));
  EXPECT_EQ(settings.archives.at(trovix::kDefaultArchiveId).criticalAvailDiskSpace, 100);
  EXPECT_EQ(settings.archives.at(utils::EntityId::FromInt(4)).criticalAvailDiskSpace, -1);
  EXPECT_EQ(settings.archives.at(utils::EntityId::FromInt(5)).criticalAvailDiskSpace, 256);  // the server's default
}

TEST(ConfigReader, ArchivesElements) {
  const auto settings = Read(ParseJson(R"({"archives": [
      {"path": "smb://nas/share", "name": "NAS"},
      {"id": 6, "path": "/first"},
      {"id": 6, "path": "/second", "webcamResolution": 2}]})"));
  ASSERT_EQ(settings.archives.size(), 3u);
  EXPECT_TRUE(settings.archives.at(trovix::kDefaultArchiveId).isDefault);  // not replaced
  // Without "id", and 0 taken by the default archive: a new identifier.
  const auto& nas = settings.archives.at(utils::EntityId::FromInt(7));
  EXPECT_FALSE(nas.isDefault);
  EXPECT_EQ(nas.name, QStringLiteral("NAS"));
  EXPECT_FALSE(nas.isLocal);
  const auto& six = settings.archives.at(utils::EntityId::FromInt(6));
  EXPECT_EQ(six.path, QStringLiteral("/second"));
  EXPECT_TRUE(six.isLocal);
  EXPECT_EQ(six.webcamResolution, 2);
  EXPECT_TRUE(settings.archiveIdGenerator.HasId(utils::EntityId::FromInt(6)));
  EXPECT_TRUE(settings.archiveIdGenerator.HasId(utils::EntityId::FromInt(7)));
  EXPECT_FALSE(settings.archiveIdGenerator.HasId(utils::EntityId::FromInt(5)));
}

TEST(ConfigReader, HttpProxy) {
  const auto none = Read(ParseJson("{}")).httpProxy;
  EXPECT_EQ(none.port, 3128u);

  const auto defaults = Read(ParseJson(R"({"network": {}})")).httpProxy;
  EXPECT_TRUE(defaults.host.isEmpty());
  EXPECT_EQ(defaults.port, 3128u);
  EXPECT_TRUE(defaults.login.isEmpty());

  const auto full =
      Read(ParseJson(R"({"network": {"httpProxyUrl": "http://us%3Aer:p%40ss@proxy.test:8081", "useHttpProxy": true}})"))
          .httpProxy;
  EXPECT_TRUE(full.useHttpProxy);
  EXPECT_EQ(full.host, QStringLiteral("proxy.test"));
  EXPECT_EQ(full.port, 8081u);
  EXPECT_EQ(full.login, QStringLiteral("us:er"));
  EXPECT_EQ(full.password, QStringLiteral("p@ss"));

  EXPECT_EQ(Read(ParseJson(R"({"network": {"httpProxyUrl": "http://proxy.test"}})")).httpProxy.port, 80u);
  const auto broken = Read(ParseJson(R"({"network": {"httpProxyUrl": "not a url", "useHttpProxy": true}})")).httpProxy;
  EXPECT_FALSE(broken.useHttpProxy);
  EXPECT_EQ(broken.port, 3128u);
}

TEST(ConfigReader, AccountUidIsMadeWhenMissing) {
  const auto kept = Read(ParseJson(R"({"account": {"uin": 9007199254740993, "uid": "{x}", "email": "a@b"}})")).account;
  EXPECT_EQ(kept.uin, 9007199254740993LL);
  EXPECT_EQ(kept.uid, QStringLiteral("{x}"));
  EXPECT_EQ(kept.email, QStringLiteral("a@b"));
  for (const char* json : {R"({"account": {"uid": ""}})", R"({"account": null})", "{}"}) {
    const QString uid = Read(ParseJson(json)).account.uid;
    EXPECT_EQ(uid.size(), 38) << json;
  }
}

TEST(ConfigReader, LocalView) {
  const auto view = Read(ParseJson(R"({"localView": {"useLocalView": true, "streamerPort": 9000,
      "passwordHash": "abc", "webSocketPort": 9001, "useWebSocket": true,
      "gui": {"desktop": {"isNetworkEnabled": true}}}})"))
                        .localView;
  EXPECT_TRUE(view.useLocalView);
  EXPECT_TRUE(view.isNetworkEnabled);
  EXPECT_EQ(view.streamerPort, 9000u);
  EXPECT_EQ(view.passwordHash, "abc");
  EXPECT_EQ(view.webSocketPort, 9001);
  EXPECT_TRUE(view.useWebSocket);
  EXPECT_FALSE(view.ServesHttps());
  for (const char* tls : {R"({"localView": {"sslCertFile": "/etc/c.pem", "sslKeyFile": "/etc/k.pem"}})",
                          R"({"localView": {"sslCertFile": "/etc/c.pem"}})"}) {
    const auto secure = Read(ParseJson(tls)).localView;
    EXPECT_TRUE(secure.ServesHttps()) << tls;
    EXPECT_EQ(secure.sslCertFile, "/etc/c.pem") << tls;
  }
}

TEST(ConfigReader, OpaqueBlocksAreCopied) {
  const auto settings = Read(ParseJson(
      R"({"hwaccel": {"a": 1}, "debug": [1], "analytics": {"x": true}, "localEvents": {"y": 2}, "externalModules": {"z": 3}})"));
  EXPECT_EQ(settings.hwaccel["a"], 1);
  EXPECT_EQ(settings.debug[0], 1);
  EXPECT_EQ(settings.analytics["x"], true);
  EXPECT_EQ(settings.localEvents["y"], 2);
  EXPECT_TRUE(settings.externalModules.isNull());
}

TEST(ConfigReader, WrongTypeLeavesTheRecordUnchanged) {
  trovix::ApplicationSettings settings;
  settings.language = QStringLiteral("xx");
  trovix_test::FakeChannelBases bases;
  for (const char* json : {R"({"account": {"uin": "many"}})", R"({"archive": {"sizeLimit": -5}})",
                           R"({"cameras": [{"id": 1, "name": {"first": "x"}}]})"}) {
    EXPECT_THROW(trovix::ApplicationSettingsFromJson(ParseJson(json), settings, bases), Json::Exception) << json;
    EXPECT_EQ(settings.language, QStringLiteral("xx"));
    EXPECT_TRUE(settings.archives.empty());
  }
}

TEST(ConfigReader, LoadJsonFile) {
  test_support::TempDir dir;
  Json::Value document(7);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(trovix::LoadJsonFile(QString::fromStdString(dir.File("missing.config")), document));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to open configuration file: " + dir.File("missing.config") + "\n");
  EXPECT_EQ(document, 7);

  std::ofstream(dir.File("broken.config")) << "{\"a\": ";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(trovix::LoadJsonFile(QString::fromStdString(dir.File("broken.config")), document));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Failed to parse JSON configuration file: ", 0), 0u);
  EXPECT_EQ(document, 7);

  std::ofstream(dir.File("good.config")) << "// comment\n{\"a\": 1}\n";
  EXPECT_TRUE(trovix::LoadJsonFile(QString::fromStdString(dir.File("good.config")), document));
  EXPECT_EQ(document["a"], 1);
}

}  // namespace
