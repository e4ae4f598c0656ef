// The configuration loader, one small fixture per behaviour.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "loader_test.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/file.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/tls_identity.h"

namespace {

using video_server_lite::ActiveConfig;
using video_server_lite::LoadConfig;
using video_server_lite::Settings;
using video_server_lite::VideoServerError;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

class ConfigLoader : public server_test::LoaderTest {
 protected:
  Settings Load(const std::string& fixture, Settings settings = Settings()) {
    std::shared_ptr<ActiveConfig> active;
    LoadConfig(Fixture(fixture), "", active, settings);
    return settings;
  }

  // Loading fails with the message; the caller's record and active
  // configuration stay as they were.
  void ExpectRefused(const std::string& path, const std::string& message) {
    Settings settings;
    settings.system.buildType = "kept";
    settings.cameras.resize(1);
    auto active = video_server_lite::CreateEmptyActiveConfig();
    const auto activeBefore = active;
    try {
      LoadConfig(path, "", active, settings);
      ADD_FAILURE() << "loaded " << path;
    } catch (const VideoServerError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message) << path;
    }
    EXPECT_EQ(settings.system.buildType, "kept");
    EXPECT_EQ(settings.cameras.size(), 1u);
    EXPECT_EQ(active, activeBefore);
  }
};

TEST_F(ConfigLoader, RefusesWithItsThreeTexts) {
  ExpectRefused("", "no configs have been passed");
  const std::string missing = dir_.File("missing.config");
  ExpectRefused(missing, "cannot open configuration file: `" + missing + "': No such file or directory");
  ExpectRefused(Fixture("syntax_error.config"), "configuration file syntax error: * Line 4, Column 1");
}

TEST_F(ConfigLoader, TypeErrorLeavesTheRecordUnchanged) {
  Settings settings;
  settings.account.email = "kept@example.test";
  settings.localView.limit = 3;
  const Settings before = settings;
  std::shared_ptr<ActiveConfig> active;
  EXPECT_THROW(LoadConfig(Fixture("type_error.config"), "", active, settings), Json::Exception);
  EXPECT_EQ(settings, before);
}

TEST_F(ConfigLoader, ATypeErrorNamesTheFileThePlaceAndTheTypeExpected) {
  const struct {
    std::string text;
    std::string named;
  } cases[] = {
      {R"({"account": {"uin": "twelve"}})", "`account.uin' is a string, expected an integer"},
      {R"({"cameras": [{"id": 1}, {"id": 2, "forceStreamAsActive": "yes"}]})",
       "`cameras[1].forceStreamAsActive' is a string, expected a boolean"},
      {R"({"cameras": [{"id": 1, "streamHigh": [1]}]})", "`cameras[0].streamHigh' is an array, expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir_.File("typed.config");
    std::ofstream(path) << c.text;
    Settings settings;
    std::shared_ptr<ActiveConfig> active;
    try {
      LoadConfig(path, "", active, settings);
      ADD_FAILURE() << "loaded";
    } catch (const Json::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "configuration file `" + path + "': " + c.named);
    }
  }
}

// A check of a document refuses what a load of it would refuse, with the
// same message, and changes nothing a load changes: the current directory,
// the environment, the logging.
TEST_F(ConfigLoader, ACheckRefusesWhatTheLoadRefusesAndChangesNothing) {
  const std::string path = dir_.File("checked.config");
  for (const char* text : {R"({"archive": {"path": "/srv/a", "criticalAvailDiskSpace": -5}})",
                           R"({"archives": [{"id": 1, "path": "/srv/a", "sizeLimit": "abc"}]})",
                           R"({"logging": {"path": "server.log", "rtspPath": 5}})",
                           R"({"archives": [{"path": "/srv/a"}, {"path": "/srv/b"}]})", R"([1])"}) {
    SCOPED_TRACE(text);
    std::ofstream(path, std::ios::trunc) << text;
    std::string loadRefusal;
    try {
      std::shared_ptr<ActiveConfig> active;
      Settings settings;
      LoadConfig(path, "", active, settings);
    } catch (const Json::Exception& e) {
      loadRefusal = e.what();
    }
    ASSERT_FALSE(loadRefusal.empty());
    try {
      video_server_lite::CheckConfig(path, test_support::ParseJson(text));
      ADD_FAILURE() << "checked";
    } catch (const Json::Exception& e) {
      EXPECT_EQ(std::string(e.what()), loadRefusal);
    }
  }

  const std::string data = dir_.File("data");
  const std::string log = dir_.File("checked.log");
  video_server_lite::CheckConfig(
      path, test_support::ParseJson(R"({"system": {"cwd": ")" + data + R"(", "suppressCertVerification": true},
                                       "logging": {"path": ")" +
                                    log + R"("}, "network": {"tcpKeepAlive": 5}})"));
  EXPECT_FALSE(utils::IsDirectory(data));
  EXPECT_EQ(utils::GetCurrentDir(), dir_.Path());
  EXPECT_FALSE(utils::IsFileExists(log));
  for (const char* name : {"KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", "KORVANE_VIDEOSERVER_TCP_KEEPALIVE"}) {
    std::string value;
    EXPECT_FALSE(utils::GetEnv(name, &value)) << name;
  }
}

TEST_F(ConfigLoader, TakesProxyAndBuildTypeFromTheCaller) {
  Settings fromFile = Load("proxy_and_build_type.config");
  EXPECT_FALSE(fromFile.network.useHttpProxy);
  EXPECT_EQ(fromFile.network.httpProxyUrl, "http://127.0.0.1:3128");
  EXPECT_EQ(fromFile.system.buildType, "");

  Settings caller;
  caller.system.buildType = "custom_build";
  caller.network.httpProxyUrl = "http://127.0.0.1:8080";
  caller.system.vendor = "not taken";
  caller.account.email = "not taken";
  const Settings loaded = Load("proxy_and_build_type.config", caller);
  EXPECT_TRUE(loaded.network.useHttpProxy);
  EXPECT_EQ(loaded.network.httpProxyUrl, "http://127.0.0.1:8080");
  EXPECT_EQ(loaded.system.buildType, "custom_build");
  EXPECT_EQ(loaded.system.vendor, "");
  EXPECT_EQ(loaded.account.email, "");
}

TEST_F(ConfigLoader, GeneratedIdsAvoidTheIdsOfTheFile) {
  const Settings loaded = Load("camera_ids.config");
  ASSERT_EQ(loaded.cameras.size(), 3u);
  EXPECT_EQ(loaded.cameras[0].id, Id(3));
  EXPECT_EQ(loaded.cameras[2].id, Id(5));
  EXPECT_TRUE(loaded.cameras[1].id.IsValid());
  EXPECT_NE(loaded.cameras[1].id, Id(3));
  EXPECT_NE(loaded.cameras[1].id, Id(5));
  EXPECT_EQ(loaded.cameras[1].name, "no id");
}

TEST_F(ConfigLoader, DisabledDvrChannelsAreOff) {
  const Settings loaded = Load("disabled_channels.config");
  ASSERT_EQ(loaded.cameras.size(), 3u);
  EXPECT_TRUE(loaded.cameras[0].useCamera);
  EXPECT_FALSE(loaded.cameras[1].useCamera);
  EXPECT_TRUE(loaded.cameras[2].useCamera);
  ASSERT_EQ(loaded.dvrs.size(), 1u);
  EXPECT_EQ(loaded.dvrs[0].streams.size(), 2u);
}

// Without an "archive" object no archive is made up for it: the cameras
// that name none are told so (core_settings.h), not put into one that is off.
TEST_F(ConfigLoader, ArchivesWithoutTheArchiveObjectGiveTheirEntriesOnly) {
  const Settings loaded = Load("archives.config");
  ASSERT_EQ(loaded.archives.size(), 2u);
  EXPECT_EQ(loaded.archives.at(Id(1)).name, "First");
  EXPECT_EQ(loaded.archives.at(Id(2)).path, "/mnt/archive2");
  EXPECT_FALSE(loaded.defaultArchiveId.IsValid());
}

// A camera that names no archive records into the "archive" object, whatever
// id that has (the desktop writes it with 0); one that names an archive keeps
// it.
TEST_F(ConfigLoader, ACameraThatNamesNoArchiveTakesTheArchiveObject) {
  const struct {
    const char* archive;  // the "archive" object
    utils::EntityId expected;
  } cases[] = {
      {R"({"path": "/srv/archive"})", utils::EntityId()},
      {R"({"id": 0, "path": "/srv/archive"})", Id(0)},
      {R"({"id": 7, "path": "/srv/archive"})", Id(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string path = dir_.File("archive.config");
    std::ofstream(path) << R"({"archive": )" << c.archive << R"(,
        "archives": [{"id": 1, "path": "/srv/first"}],
        "cameras": [{"id": 1, "name": "Door"}, {"id": 2, "name": "Yard", "archiveId": 1}]})";
    Settings loaded;
    std::shared_ptr<ActiveConfig> active;
    LoadConfig(path, "", active, loaded);
    ASSERT_EQ(loaded.cameras.size(), 2u);
    EXPECT_EQ(video_server_lite::ArchiveIdOf(loaded, loaded.cameras[0]), c.expected);
    EXPECT_EQ(loaded.archives.at(c.expected).path, "/srv/archive");
    EXPECT_EQ(video_server_lite::ArchiveIdOf(loaded, loaded.cameras[1]), Id(1));
  }
}

TEST_F(ConfigLoader, SchedulesFromTheConfigurationOrAnotherFile) {
  test_support::CurrentDirGuard fixtures(test_support::DataPath("server_config"));
  const auto load = [](const std::string& path) {
    Settings settings;
    std::shared_ptr<ActiveConfig> active;
    LoadConfig(path, "", active, settings);
    return settings;
  };
  const utils::CameraSchedules fromCameras{{Id(4), {utils::DayInterval(2, 1, 0, 3600)}}};

  Settings loaded = load("schedule_in_cameras.config");
  EXPECT_EQ(loaded.externalScheduleFile, "schedule_in_cameras.config");
  EXPECT_EQ(loaded.schedules, fromCameras);

  loaded = load("schedule_external.config");
  EXPECT_EQ(loaded.externalScheduleFile, "schedule_external.json");
  EXPECT_EQ(loaded.schedules, (utils::CameraSchedules{{Id(9), {utils::DayInterval(1, 5, 7200, 9000)}}}));

  loaded = load("schedule_self.config");
  EXPECT_EQ(loaded.externalScheduleFile, "schedule_self.config");
  EXPECT_EQ(loaded.schedules, fromCameras);
}

TEST_F(ConfigLoader, SectionsTheFileLacksAreNullMembers) {
  const Settings loaded = Load("null_sections.config");
  for (const char* section : {"activeConfig", "dvrs", "cameras", "system", "plugins", "account", "localView", "archive",
                              "archives", "debug", "dumpupload", "sysmonitor", "analytics", "remote-service",
                              "localEvents", "externalModules", "customDevInfo", "hwaccel", "extendedStreamsCtrl"}) {
    EXPECT_TRUE(loaded.config.isMember(section)) << section;
    EXPECT_TRUE(loaded.config[section].isNull()) << section;
  }
  EXPECT_EQ(loaded.config["gui"], test_support::ParseJson(R"({"desktop": null})"));
  EXPECT_EQ(loaded.config["network"]["korvaneApiUrl"], "https://127.0.0.1:8443/");
  for (const char* untouched : {"pemu", "gpu", "externalScheduleFile", "logging", "sensors"}) {
    EXPECT_FALSE(loaded.config.isMember(untouched)) << untouched;
  }
  EXPECT_FALSE(loaded.localView.useLocalView);
  EXPECT_FALSE(loaded.dumps["dumpRootDir"].asString().empty());
}

TEST_F(ConfigLoader, LogsTheVersionIntoTheConfiguredFile) {
  Settings caller;
  caller.system.buildType = "custom_build";
  const Settings loaded = Load("version_in_log.config", caller);
  EXPECT_EQ(loaded.logging.path, "server.log");
  EXPECT_EQ(loaded.logging.sizeKb, 256u);
  ulxlog::LogCore::Get().Flush();
  const std::string log = test_support::ReadFile(dir_.File("server.log"));
  EXPECT_NE(log.find("[vslite]"), std::string::npos) << log;
  EXPECT_NE(log.find("Version:\n" + video_server_lite::GetExtendedVersionInfo() + "\nUsing build type: custom_build\n"),
            std::string::npos)
      << log;

  caller.system.buildType = video_server_lite::GetPlatformName();
  Load("version_in_log.config", caller);
  ulxlog::LogCore::Get().Flush();
  const std::string second = test_support::ReadFile(dir_.File("server.log")).substr(log.size());
  EXPECT_NE(second.find("Version:\n" + video_server_lite::GetExtendedVersionInfo() + "\n"), std::string::npos);
  EXPECT_EQ(second.find("Using build type"), std::string::npos) << second;
}

TEST_F(ConfigLoader, ActiveConfigurationAloneGivesDefaults) {
  Settings settings;
  std::shared_ptr<ActiveConfig> active;
  LoadConfig("", test_support::DataPath("server_config/lua/returns_nothing.lua"), active, settings);
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(settings.cameras.empty());
  EXPECT_TRUE(settings.archives.empty());
  EXPECT_EQ(settings.externalScheduleFile, "");
}

TEST(ConfigFile, DefaultPathAndLoadingAlone) {
  EXPECT_EQ(video_server_lite::GetDefaultConfigPath(), utils::GetProgramExeDir() + "videoserverd.config");
  Json::Value document(5);
  video_server_lite::LoadConfigFile(test_support::DataPath("server_config/archives.config"), document);
  EXPECT_EQ(document["archives"].size(), 2u);
  EXPECT_THROW(video_server_lite::LoadConfigFile(test_support::DataPath("server_config"), document), VideoServerError);
  EXPECT_EQ(document["archives"].size(), 2u);
}

}  // namespace
