// The loaded settings as the media core's settings record, read back from
// the record the simulated core keeps of Configure.
#include <gtest/gtest.h>

#include "adapter_test_util.h"
#include "build_info/build_info.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/vscore/utils/md5.h"
#include "video_server_lite/core_settings.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using video_server_lite::Settings;

class CoreSettings : public AdapterTest {
 protected:
  // Configures a fresh application over the settings and returns what the
  // core was given.
  VideoServer::Settings Configured(const Settings& settings, const std::string& name = "Lite",
                                   const std::string& mode = "service") {
    Recreate(settings, name);
    app_->SetMode(mode);
    app_->ConfigureVideoServer(app_->Private().storage, nullptr);
    const auto records = Core().Records<CMainApp::ConfigureCall>("Configure");
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at(0).storage, app_->Private().storage);
    return records.at(0).settings;
  }

  static Settings::Archive MakeArchive(int id, const std::string& path) {
    Settings::Archive archive;
    archive.id = Id(id);
    archive.path = path;
    return archive;
  }
};

TEST_F(CoreSettings, StartingValuesWithoutArchiveZero) {
  const VideoServer::Settings core = Configured(Settings());
  const VideoServer::Settings fresh;
  EXPECT_TRUE(core.media.webcamBuffering);
  EXPECT_EQ(core.media.webcamVideoFormat, 8);
  EXPECT_EQ(core.media.webcamKeyFrameInterval, 25);
  EXPECT_EQ(core.media.webcamBitRate, 2048u);
  EXPECT_EQ(core.media.webcamFrameRate, 25u);
  EXPECT_EQ(core.preRecordTime, 4000);
  EXPECT_EQ(core.postRecordTime, 4000);
  EXPECT_EQ(core.cloudProxyHost, VideoServer::kDefaultCloudProxyHost);
  EXPECT_EQ(core.cloudProxyPort, 443);
  EXPECT_EQ(core.streamerPort, 8080);
  EXPECT_EQ(core.cloudSendQueueLimit, 128);
  EXPECT_EQ(core.deviceClass, "server");
  EXPECT_EQ(core.appName, "Lite");
  EXPECT_EQ(core.appMode, "service");
  EXPECT_EQ(core.buildType, "");  // the record's default comes from the settings
  EXPECT_EQ(fresh.buildType, "unknown");
  EXPECT_EQ(core.productVersion, (std::array<int, 4>{build_info::kVersionMajor, build_info::kVersionMinor,
                                                     build_info::kVersionPatch, build_info::kVersionBuild}));
  EXPECT_TRUE(core.archives.empty());
  EXPECT_TRUE(core.localViewEnabled);  // the settings default has local view on
}

TEST_F(CoreSettings, DefaultArchiveGivesTheWebcamAndRecordValues) {
  struct Case {
    int preRecordTime, postRecordTime, webcamVideoFormat;
    int expectedPre, expectedPost, expectedFormat;
  };
  const Case cases[] = {{-1, -1, 1, 4000, 4000, 8}, {0, 0, 0, 0, 0, 4}, {500, 2000, 7, 500, 2000, 8}};
  for (const Case& c : cases) {
    Settings settings;
    Settings::Archive archive = MakeArchive(0, "a0");
    archive.preRecordTime = c.preRecordTime;
    archive.postRecordTime = c.postRecordTime;
    archive.webcamVideoFormat = c.webcamVideoFormat;
    archive.webcamBuffering = false;
    archive.webcamBitRate = 512;
    archive.webcamFrameRate = 12;
    archive.recordEventDuration = 60;
    settings.archives[archive.id] = archive;
    const VideoServer::Settings core = Configured(settings);
    EXPECT_EQ(core.preRecordTime, c.expectedPre);
    EXPECT_EQ(core.postRecordTime, c.expectedPost);
    EXPECT_EQ(core.media.webcamVideoFormat, c.expectedFormat);
    EXPECT_FALSE(core.media.webcamBuffering);
    EXPECT_EQ(core.media.webcamBitRate, 512u);
    EXPECT_EQ(core.media.webcamFrameRate, 12u);
    EXPECT_EQ(core.recordEventDuration, 60u);
    // The archive record keeps its media block at the core's values.
    EXPECT_EQ(core.archives.at(0).media.webcamBitRate, 2048u);
  }
}

TEST_F(CoreSettings, ArchivesWithTheirCamerasNoneFirst) {
  Settings settings;
  Settings::Archive on = MakeArchive(3, "a3");
  on.name = "Three";
  on.uuid = "{3}";
  on.dbPath = "db3";
  on.dbBackupPath = "bk3";
  on.sizeLimit = 100;
  on.sizeToCleanup = 10;
  on.timeLimitHours = 48;
  on.maxFragmentDuration = 60;
  on.maxFragmentSize = 5;
  on.maxEventLogSize = 7;
  on.criticalAvailDiskSpace = 256;
  on.consistencyCheckShift = 1000;
  on.useEntireDisk = true;
  Settings::Archive off = on;
  off.id = Id(4);
  off.useArchive = false;
  Settings::Archive none = MakeArchive(-1, "");
  none.useArchive = false;
  settings.archives = {{on.id, on}, {off.id, off}, {none.id, none}};
  settings.cameras = {MakeCamera(1), MakeCamera(2), MakeCamera(5), MakeCamera(6)};
  settings.cameras[0].archiveId = Id(3);
  settings.cameras[0].recordQuality = 3;
  settings.cameras[1].archiveId = Id(3);
  settings.cameras[1].useCamera = false;
  settings.cameras[2].archiveId = Id(9);  // names an archive that is not configured
  settings.cameras[2].recordType = "continuous";
  settings.cameras[3].archiveId = Id(4);

  test_support::LogCapture log;
  const VideoServer::Settings core = Configured(settings);
  // Camera 5's archive is not made up: no archive without a folder is
  // opened in vain, and the camera is named once.
  ASSERT_EQ(core.archives.size(), 3u);
  EXPECT_EQ(core.archives[0].id, utils::EntityId());
  EXPECT_EQ(core.archives[1].id, Id(3));
  EXPECT_EQ(core.archives[2].id, Id(4));
  ulxlog::LogCore::Get().Flush();
  std::vector<std::string> named;
  for (const std::string& message : log.Messages("vslite")) {
    if (message.find("archive 9") != std::string::npos) named.push_back(message);
  }
  EXPECT_EQ(named, std::vector<std::string>{
                       "Camera 5 (name=`Cam') is not recorded: it names archive 9, which is not configured"});
  EXPECT_EQ(core.unrecorded,
            (std::map<utils::EntityId, std::string>{{Id(5), "it names archive 9, which is not configured"}}));

  const VideoServer::ArchiveSettings& three = core.archives[1];
  EXPECT_EQ(three.name, "Three");
  EXPECT_EQ(three.uuid, "{3}");
  EXPECT_EQ(three.dbPath, "db3");
  EXPECT_EQ(three.dbBackupPath, "bk3");
  EXPECT_EQ(std::tie(three.sizeLimit, three.sizeToCleanup, three.timeLimitHours, three.maxFragmentDuration,
                     three.maxFragmentSize, three.maxEventLogSize, three.criticalAvailDiskSpace),
            std::make_tuple(100, 10, 48, 60, 5, 7, 256));
  // Measured on the archive's own disk when it opens, not here.
  EXPECT_TRUE(three.useEntireDisk);
  EXPECT_EQ(three.consistencyCheckShift, 1000u);
  EXPECT_EQ(three.cameras, (std::vector<VideoServer::ArchiveSettings::CameraSettings>{{Id(1), 3}}));

  // A disabled archive passes its id, flag, path, name and cameras only.
  VideoServer::ArchiveSettings expectedOff;
  expectedOff.id = Id(4);
  expectedOff.enabled = false;
  expectedOff.path = "a3";
  expectedOff.name = "Three";
  expectedOff.cameras = {{Id(6), 1}};
  const VideoServer::ArchiveSettings& four = core.archives[2];
  EXPECT_EQ(std::tie(four.id, four.enabled, four.path, four.name, four.dbPath, four.sizeLimit, four.maxFragmentDuration,
                     four.criticalAvailDiskSpace, four.consistencyCheckShift, four.cameras),
            std::tie(expectedOff.id, expectedOff.enabled, expectedOff.path, expectedOff.name, expectedOff.dbPath,
                     expectedOff.sizeLimit, expectedOff.maxFragmentDuration, expectedOff.criticalAvailDiskSpace,
                     expectedOff.consistencyCheckShift, expectedOff.cameras));
  EXPECT_EQ(four.maxFragmentDuration, 300);
  EXPECT_EQ(four.criticalAvailDiskSpace, -1);
  EXPECT_FALSE(four.useEntireDisk);

  // The application's settings gained the lists, and no archive.
  EXPECT_EQ(app_->GetSettings().archives.size(), 3u);
  // Every camera has a channel entry, the disabled one too.
  EXPECT_EQ(core.channels.size(), 4u);
}

// A camera that names no archive records into the "archive" object's, whatever
// its id.
TEST_F(CoreSettings, ACameraThatNamesNoArchiveGoesIntoTheArchiveObjects) {
  for (const int id : {-1, 0, 7}) {
    SCOPED_TRACE(id);
    Settings settings;
    const Settings::Archive object = MakeArchive(id, "object");
    const Settings::Archive other = MakeArchive(1, "other");
    settings.archives = {{object.id, object}, {other.id, other}};
    settings.defaultArchiveId = object.id;
    settings.cameras = {MakeCamera(1), MakeCamera(2)};
    settings.cameras[1].archiveId = Id(1);
    const VideoServer::Settings core = Configured(settings);
    std::map<std::string, std::vector<VideoServer::ArchiveSettings::CameraSettings>> cameras;
    for (const VideoServer::ArchiveSettings& archive : core.archives) cameras[archive.path] = archive.cameras;
    EXPECT_EQ(cameras, (std::map<std::string, std::vector<VideoServer::ArchiveSettings::CameraSettings>>{
                           {"object", {{Id(1), 1}}}, {"other", {{Id(2), 1}}}}));
  }
}

// A camera that no usable archive takes, or none of whose recorded streams
// has a URL, is never left unrecorded in silence: one ERROR names it and
// why, and the core is given the same why for its state; an archive
// without a folder is not opened in vain. A recording type the server does
// not know gives its state a why as well (its ERROR comes with its mode).
TEST_F(CoreSettings, ACameraNoArchiveTakesIsNamedWithWhy) {
  const struct {
    const char* name;
    bool archiveObject;  // the "archive" object (id none) is configured
    const char* path;    // its "path"
    int archiveId;       // the camera's "archiveId"; -1: none
    const char* why;     // empty: recorded, or off as asked
    bool error = true;   // the why is logged here too
    const char* recordType = "continuous";
    bool useArchive = true;  // of the "archive" object
    const char* urlHigh = "rtsp://127.0.0.1:8554/high";
    int recordQuality = 1;
    const char* urlLow = "";
  } cases[] = {
      {"no archive object", false, "", -1, "it names no archive (\"archiveId\"), and there is no \"archive\" object"},
      {"the archive object without a folder", true, "", -1,
       "the \"archive\" object has no folder (\"path\" is missing or empty)"},
      {"archive 2 without a folder", true, "/srv/a", 2, "archive 2 has no folder (\"path\" is missing or empty)"},
      {"archive 3 not configured", true, "/srv/a", 3, "it names archive 3, which is not configured"},
      {"the archive object switched off", true, "/srv/a", -1,
       "the \"archive\" object is switched off (\"useArchive\": false)", true, "motion", false},
      {"no main stream", true, "/srv/a", -1,
       "its main stream's URL \"urlHigh\" is missing or empty, and without it none of the camera's streams is read",
       true, "continuous", true, "", 4, "rtsp://127.0.0.1:8554/low"},
      {"a main stream without a scheme", true, "/srv/a", -1,
       "its main stream's URL \"urlHigh\" names no scheme, and without it none of the camera's streams is read", true,
       "motion", true, "127.0.0.1:8554/high"},
      {"no URL of a stream it records", true, "/srv/a", -1,
       "none of the streams it records (\"recordQuality\") has a URL: \"urlMedium\" is missing or empty, "
       "\"urlLow\" is missing or empty",
       true, "schedule", true, "rtsp://127.0.0.1:8554/high", 6},
      {"one of the streams it records without a URL", true, "/srv/a", -1, "", true, "continuous", true,
       "rtsp://127.0.0.1:8554/high", 5},
      {"an unknown recording type", true, "/srv/a", -1,
       "\"recordType\" is \"sometimes\", which is no recording type (\"continuous\", \"motion\", \"schedule\" or "
       "\"disable\")",
       false, "sometimes"},
      {"recorded", true, "/srv/a", -1, ""},
      // Nothing to lose: it is off, as asked.
      {"set to record nothing", false, "", -1, "", false, "disable"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Settings settings;
    if (test.archiveObject) {
      Settings::Archive object = MakeArchive(-1, test.path);
      object.useArchive = test.useArchive;
      settings.archives[object.id] = object;
    }
    const Settings::Archive two = MakeArchive(2, "");
    settings.archives[two.id] = two;
    settings.cameras = {MakeCamera(1, "Porch", test.urlHigh)};
    settings.cameras[0].recordType = test.recordType;
    settings.cameras[0].recordQuality = test.recordQuality;
    settings.cameras[0].streamLow.url = test.urlLow;
    if (test.archiveId >= 0) settings.cameras[0].archiveId = Id(test.archiveId);
    test_support::LogCapture log;
    const VideoServer::Settings core = Configured(settings);
    ulxlog::LogCore::Get().Flush();
    std::vector<std::string> named;
    for (const std::string& message : log.Messages("vslite")) {
      if (message.find("Camera 1 ") == 0) named.push_back(message);
    }
    if (*test.why == '\0') {
      EXPECT_TRUE(core.unrecorded.empty()) << ::testing::PrintToString(core.unrecorded);
      EXPECT_TRUE(named.empty()) << ::testing::PrintToString(named);
      continue;
    }
    EXPECT_EQ(core.unrecorded, (std::map<utils::EntityId, std::string>{{Id(1), test.why}}));
    const std::vector<std::string> error{std::string("Camera 1 (name=`Porch') is not recorded: ") + test.why};
    EXPECT_EQ(named, test.error ? error : std::vector<std::string>());
    for (const VideoServer::ArchiveSettings& archive : core.archives) {
      EXPECT_EQ(archive.enabled, !archive.path.empty() && (archive.id.IsValid() || test.useArchive)) << archive.id;
    }
  }
}

// A "streamerPort" that is no port is not taken in silence: the local view
// keeps its own port, and an ERROR says which.
TEST_F(CoreSettings, AStreamerPortOutsideThePortsIsSaid) {
  for (const int port : {70000, -1, 65536}) {
    SCOPED_TRACE(port);
    Settings settings;
    settings.localView.useLocalView = true;
    settings.localView.streamerPort = port;
    test_support::LogCapture log;
    EXPECT_EQ(Configured(settings).streamerPort, 8080);
    ulxlog::LogCore::Get().Flush();
    EXPECT_TRUE(log.Contains("\"localView\"/\"streamerPort\" " + std::to_string(port) +
                             " is not a port (1-65535): the local view listens on 8080 instead"))
        << ::testing::PrintToString(log.Messages());
  }
  Settings settings;
  settings.localView.streamerPort = 65535;
  EXPECT_EQ(Configured(settings).streamerPort, 65535);
}

TEST_F(CoreSettings, LaterCameraOfOneIdGivesTheInstanceId) {
  Settings settings;
  settings.cameras = {MakeCamera(1), MakeCamera(1)};
  settings.cameras[0].instanceId = "first";
  settings.cameras[1].instanceId = "second";
  EXPECT_EQ(Configured(settings).channels.at(utils::StreamId(Id(1))).instanceId, "second");
}

TEST_F(CoreSettings, NetworkTable) {
  struct Case {
    const char* what;
    std::string host;
    int port;
    std::string expectedHost;
    int expectedPort;
    bool logged;  // only a configured proxy is logged
  };
  const Case cases[] = {
      {"defaults", "", -1, VideoServer::kDefaultCloudProxyHost, 443, false},
      {"port 0", "", 0, VideoServer::kDefaultCloudProxyHost, 443, false},
      {"port only", "", 8443, VideoServer::kDefaultCloudProxyHost, 8443, false},
      {"host only", "proxy.test", -1, "proxy.test", 443, true},
      {"both given", "proxy.test", 8443, "proxy.test", 8443, true},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.network.korvaneProxyHost = c.host;
    settings.network.korvaneProxyPort = c.port;
    settings.network.sslCipherList = "HIGH";
    settings.network.korvaneProxyMaxConnections = 3;
    settings.network.connectionMode = utils::kConnectionModeIpv6;
    settings.network.useCloudTimeSync = false;
    settings.network.authCheckerUrl = "http://127.0.0.1/auth";
    log_.Clear();
    const VideoServer::Settings core = Configured(settings);
    EXPECT_EQ(core.cloudProxyHost, c.expectedHost) << c.what;
    EXPECT_EQ(core.cloudProxyPort, c.expectedPort) << c.what;
    EXPECT_EQ(core.sslCipherList, "HIGH");
    EXPECT_EQ(core.cloudProxyMaxConnections, 3);
    EXPECT_EQ(core.connectionMode, 2);
    EXPECT_FALSE(core.useCloudTimeSync);
    EXPECT_EQ(core.authCheckerUrl, "http://127.0.0.1/auth");
    EXPECT_EQ(core.authCheckerBypassToken, "");
    const auto logged = Logged();
    const auto proxyLines = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
      return line.find("proxyHost") != std::string::npos;
    });
    EXPECT_EQ(proxyLines, c.logged ? 1 : 0) << c.what;
    if (c.logged) {
      EXPECT_NE(std::find(logged.begin(), logged.end(),
                          "Network settings: proxyHost: " + c.expectedHost +
                              ", proxyPort: " + std::to_string(c.expectedPort)),
                logged.end())
          << c.what;
    }
  }
}

TEST_F(CoreSettings, HttpProxyParsedOrLoggedWithoutItsPassword) {
  Settings settings;
  settings.network.useHttpProxy = true;
  settings.network.httpProxyUrl = "http://puser:ppass@127.0.0.1:3128";
  VideoServer::Settings core = Configured(settings);
  EXPECT_TRUE(core.useHttpProxy);
  EXPECT_EQ(core.httpProxyHost, "127.0.0.1");
  EXPECT_EQ(core.httpProxyPort, 3128);
  EXPECT_EQ(core.httpProxyUser, "puser");
  EXPECT_EQ(core.httpProxyPassword, "ppass");

  settings.network.httpProxyUrl = "http://puser:ppass@127.0.0.1:99999";
  log_.Clear();
  core = Configured(settings);
  EXPECT_FALSE(core.useHttpProxy);
  EXPECT_EQ(core.httpProxyHost, "");
  const auto logged = Logged();
  EXPECT_NE(std::find(logged.begin(), logged.end(), "failed to parse HTTP proxy URL: `http://puser@127.0.0.1:99999'"),
            logged.end());
  for (const std::string& line : Journal().Lines()) EXPECT_EQ(line.find("ppass"), std::string::npos) << line;
}

TEST_F(CoreSettings, LocalViewTable) {
  struct Case {
    bool use;
    std::string password, hash;
    std::string expectedPassword, expectedHash;
  };
  const std::string md5 = utils::Md5Hash("lv", true);
  const Case cases[] = {
      {true, "lv", "", "lv", md5},
      {true, "lv", "given", "", "given"},
      {true, "", "", "", ""},
      {false, "lv", "given", "", ""},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.localView.useLocalView = c.use;
    settings.localView.password = c.password;
    settings.localView.passwordHash = c.hash;
    settings.localView.streamerPort = 8090;
    settings.localView.limit = 4;
    settings.localView.sslCertFile = "cert.pem";
    const VideoServer::Settings core = Configured(settings);
    EXPECT_EQ(core.localViewEnabled, c.use);
    EXPECT_EQ(core.localViewPassword, c.expectedPassword);
    EXPECT_EQ(core.localViewPasswordHash, c.expectedHash);
    EXPECT_EQ(core.streamerPort, c.use ? 8090 : 8080);
    EXPECT_EQ(core.streamLimit, c.use ? 4 : 0);
    EXPECT_EQ(core.sslCertFile, c.use ? "cert.pem" : "");
  }
}

TEST_F(CoreSettings, IdentityDvrsAnalyticsAndTheRest) {
  Settings settings = Settings();
  settings.system.buildType = "linux_server";
  settings.system.vendor = "Acme";
  settings.system.deviceModel = "Box";
  settings.system.deviceSerialNumber = "SN1";
  settings.system.firmwareVersion = "2.0";
  settings.system.timezone = "UTC";
  settings.system.disableTranscoding = true;
  settings.language = "de";
  settings.debug.disableBenchmark = true;
  settings.debug.ffmpegLogLevel = "error";
  settings.plugins.json = "plugins";
  settings.hwAccelLimits[1]["h264"] = 8;
  settings.extendedStreamsCtrl.disableStreamForceRestart = true;
  settings.gpu["device"] = 0;
  settings.dvrs.push_back({Id(7), true, "Hall", "a1", {{Id(12), "1"}}, {}});
  settings.dvrs.push_back({Id(8), false, "Off", "", {}, {}});
  settings.analytics = test_support::ParseJson(
      R"({"tevian_faces": {"t": 1}, "faces": {"f": 1}, "tampering": {"x": 1}, "tevian_lpr": {"l": 1}})");
  const VideoServer::Settings core = Configured(settings);
  EXPECT_EQ(core.buildType, "linux_server");
  EXPECT_EQ(core.vendor, "Acme");
  EXPECT_EQ(core.timezone, "UTC");
  EXPECT_EQ(core.language, "de");
  EXPECT_FALSE(core.benchmarkEnabled);
  EXPECT_TRUE(core.disableTranscoding);
  EXPECT_EQ(core.ffmpegLogLevel, "error");
  EXPECT_EQ(core.pluginDirectory, "plugins");
  EXPECT_EQ(core.hwAccelLimits, settings.hwAccelLimits);
  EXPECT_TRUE(core.disableStreamForceRestart);
  EXPECT_EQ(core.gpu, settings.gpu);
  ASSERT_EQ(core.dvrs.size(), 1u);
  EXPECT_EQ(core.dvrs[0].name, "Hall");
  EXPECT_EQ(core.dvrs[0].instanceId, "a1");
  ASSERT_EQ(core.dvrs[0].channels.size(), 1u);
  EXPECT_EQ(core.dvrs[0].channels[0].stream, utils::StreamId(Id(12)));
  EXPECT_EQ(core.dvrs[0].channels[0].channel, "1");
  EXPECT_EQ(core.facesAnalytics, test_support::ParseJson(R"({"f": 1})"));
  EXPECT_EQ(core.tamperingAnalytics, test_support::ParseJson(R"({"x": 1})"));
  EXPECT_EQ(core.tevianLprAnalytics, test_support::ParseJson(R"({"l": 1})"));
  EXPECT_TRUE(core.facePrivateAnalytics.isNull());
  const auto logged = Logged();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "vendor: 'Acme', deviceModel: 'Box', deviceSerial: 'SN1', firmwareVersion: '2.0'"),
            logged.end());
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Plugin directory (JSON): plugins"), logged.end());
}

TEST_F(CoreSettings, FacesFallBackToTheOlderNames) {
  struct Case {
    std::string analytics;
    std::string faces;
  };
  const Case cases[] = {{R"({"plugin_faces": {"p": 1}, "tevian_faces": {"t": 1}})", R"({"p": 1})"},
                        {R"({"tevian_faces": {"t": 1}})", R"({"t": 1})"},
                        {"[1]", "null"}};
  for (const Case& c : cases) {
    Settings settings;
    settings.analytics = test_support::ParseJson(c.analytics);
    EXPECT_EQ(Configured(settings).facesAnalytics, test_support::ParseJson(c.faces)) << c.analytics;
  }
}

}  // namespace
