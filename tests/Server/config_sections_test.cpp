// The section readers: cameras, streams, DVRs, archives, and the account,
// network and other sections.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "loader_test.h"
#include "video_server_lite/config_sections.h"

namespace {

using test_support::ParseJson;
using video_server_lite::Settings;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

Settings::Camera Camera(const std::string& text) {
  Settings::Camera camera;
  video_server_lite::ReadCameraSettings(ParseJson(text), camera);
  return camera;
}

TEST(CameraSection, Cases) {
  const struct {
    const char* json;
    std::function<bool(const Settings::Camera&)> holds;
  } cases[] = {
      {R"({"soundDetectorThreshold": 30, "soundDetectorTreshold": 70})",
       [](const Settings::Camera& c) { return c.soundDetectorThreshold == 30; }},
      {R"({"soundDetectorTreshold": 70})", [](const Settings::Camera& c) { return c.soundDetectorThreshold == 70; }},
      {R"({"soundDetectorThreshold": 150})", [](const Settings::Camera& c) { return c.soundDetectorThreshold == 100; }},
      {R"({"mdSensitivity": 250})", [](const Settings::Camera& c) { return c.mdSensitivity == 100; }},
      {R"({})", [](const Settings::Camera& c) { return c.mdSensitivity == 50 && !c.id.IsValid(); }},
      {R"({"usePtz": true})", [](const Settings::Camera& c) { return !c.usePtz; }},
      {R"({"ptzUrl": "http://127.0.0.1/ptz"})", [](const Settings::Camera& c) { return c.usePtz; }},
      {R"({"url": "rtsp://127.0.0.1/legacy"})",
       [](const Settings::Camera& c) { return c.streamHigh.url == "rtsp://127.0.0.1/legacy"; }},
      {R"({"url": "rtsp://127.0.0.1/legacy", "urlHigh": "rtsp://127.0.0.1/high"})",
       [](const Settings::Camera& c) { return c.streamHigh.url == "rtsp://127.0.0.1/high"; }},
      {R"({"recordQuality": "HIGH+low"})", [](const Settings::Camera& c) { return c.recordQuality == 5; }},
      {R"({})", [](const Settings::Camera& c) { return c.recordQuality == 1; }},
      {R"({"rtspTransport": "TCP"})", [](const Settings::Camera& c) { return c.rtspTransport == 2; }},
      {R"({"rtspTransport": "udp"})", [](const Settings::Camera& c) { return c.rtspTransport == 1; }},
      {R"({"rtspTransport": "http"})", [](const Settings::Camera& c) { return c.rtspTransport == 0; }},
      {R"({"disableConnectionPing": true})", [](const Settings::Camera& c) { return !c.connectionPing; }},
      {R"({"disableConnectionPing": null})", [](const Settings::Camera& c) { return c.connectionPing; }},
      {R"({"recordType": "Schedule", "recordState": "OFF"})",
       [](const Settings::Camera& c) { return c.recordType == "schedule" && c.recordState == "off"; }},
      {R"({"gui": {"desktop": {"manufacturer": "Acme", "model": "X1", "user": "u"}}})",
       [](const Settings::Camera& c) { return c.manufacturer == "Acme" && c.model == "X1" && c.user.empty(); }},
      {R"({"sniffers": {"high": {"a": 1}}})",
       [](const Settings::Camera& c) {
         return c.sniffers.size() == 3 && c.sniffers.at(1)["a"] == 1 && c.sniffers.at(2).isNull() &&
                c.sniffers.at(4).isNull();
       }},
      {R"({"osd": {"texts": {"name": "Hall"}}})",
       [](const Settings::Camera& c) { return c.osd.texts.at("name") == "Hall"; }},
      {R"({"osd": {"fontSize": "big"}})",
       [](const Settings::Camera& c) { return c.osd.texts.empty() && c.osd.fontSize == 15; }},
      {R"({"mdExcludedZoneList": [{"left": 1, "top": 2, "right": 3, "bottom": 4}], "id": "12"})",
       [](const Settings::Camera& c) {
         return c.mdExcludedZoneList.size() == 1 && c.mdExcludedZoneList[0].bottom == 4 && c.id == Id(12);
       }},
      // Zone by zone, as the desktop shows them: one it cannot read costs no other.
      {R"({"mdExcludedZoneList": [{"left": 0.5, "top": 0, "right": 1, "bottom": 1}, {"left": 1, "top": 2,
          "right": 3, "bottom": 4}]})",
       [](const Settings::Camera& c) { return c.mdExcludedZoneList.size() == 1 && c.mdExcludedZoneList[0].left == 1; }},
      {R"({"archiveId": 3, "onvif": [{"topic": "t"}], "analytics": {"faces": {}}})",
       [](const Settings::Camera& c) {
         return c.archiveId == Id(3) && c.onvif.isArray() && c.analytics.isMember("faces");
       }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.holds(Camera(c.json))) << c.json;
}

TEST(CameraSection, CredentialsGoIntoUrlsWithoutUserInformation) {
  const Settings::Camera camera = Camera(R"({
      "user": "admin", "password": "p@ss",
      "urlHigh": "rtsp://127.0.0.1/main", "urlLow": "rtsp://viewer:x@127.0.0.1/low",
      "urlPreview": "", "ptzUrl": "http://127.0.0.1/ptz", "firmwareUrl": "http://127.0.0.1/fw"})");
  EXPECT_EQ(camera.streamHigh.url, "rtsp://admin:p%40ss@127.0.0.1/main");
  EXPECT_EQ(camera.streamLow.url, "rtsp://viewer:x@127.0.0.1/low");
  EXPECT_EQ(camera.streamPreview.url, "");
  EXPECT_EQ(camera.ptzUrl, "http://admin:p%40ss@127.0.0.1/ptz");
  EXPECT_EQ(camera.firmwareUrl, "http://127.0.0.1/fw");

  const Settings::Camera anonymous = Camera(R"({"password": "p", "urlHigh": "rtsp://127.0.0.1/main"})");
  EXPECT_EQ(anonymous.streamHigh.url, "rtsp://127.0.0.1/main");
}

TEST(CameraSection, WrongTypesThrowAndLeaveTheCamera) {
  for (const char* text :
       {R"({"mdSensitivity": -5})", R"({"name": {}})", R"({"streamHigh": {"bufferLimitKiB": "x"}})", R"([1])"}) {
    Settings::Camera camera;
    camera.name = "kept";
    EXPECT_THROW(video_server_lite::ReadCameraSettings(ParseJson(text), camera), Json::Exception) << text;
    EXPECT_EQ(camera.name, "kept") << text;
  }
}

TEST(StreamSection, BufferLimits) {
  const struct {
    const char* json;
    std::uint32_t kib, sec;
  } cases[] = {
      {R"(null)", 0, 0},
      {R"({"videoBitrateKbps": 4000, "videoBufferLenSec": 10})", 5000, 10},
      {R"({"videoBitrateKbps": 1, "videoBufferLenSec": 7})", 0, 7},
      {R"({"videoBitrateKbps": 4000, "videoBufferLenSec": 10, "bufferLimitKiB": 3, "bufferLimitSec": 4})", 3, 4},
      // A product beyond 32 bits does not wrap into a tiny limit.
      {R"({"videoBitrateKbps": 4294967295, "videoBufferLenSec": 16})", 4294967295u, 16},
      {R"({"videoBitrateKbps": 1000000, "videoBufferLenSec": 40000})", 4294967295u, 40000},
      {R"({"videoBitrateKbps": 70000, "videoBufferLenSec": 65536})", 573440000u, 65536},
  };
  for (const auto& c : cases) {
    Settings::Stream stream;
    stream.url = "rtsp://127.0.0.1/kept?";
    video_server_lite::ReadStreamSettings(ParseJson(c.json), stream);
    EXPECT_EQ(stream.bufferLimitKiB, c.kib) << c.json;
    EXPECT_EQ(stream.bufferLimitSec, c.sec) << c.json;
    EXPECT_EQ(stream.url, "") << c.json;
  }
}

TEST(DvrSection, ChannelSettingsMergeIntoTheirCameras) {
  Json::Value document = ParseJson(R"({
      "cameras": [{"id": 7, "useSound": true}, {"id": 8}, {"id": 7, "name": "second 7"}, {"id": 9}],
      "dvrs": [{"channelsSettings": {"useSound": false, "useCamera": false}, "streams": [[7, 1], [8, 2], [99, 3]]},
               {"channelsSettings": null, "streams": [[9, 1]]},
               {"streams": [[9, 1]]}]})");
  video_server_lite::MergeDvrChannelSettings(document["cameras"], document["dvrs"]);
  EXPECT_EQ(document["cameras"], ParseJson(R"([{"id": 7, "useSound": false, "useCamera": false},
      {"id": 8, "useSound": false, "useCamera": false}, {"id": 7, "name": "second 7"}, {"id": 9}])"));

  // Two cameras of one id are refused when read, naming both.
  Settings settings;
  try {
    video_server_lite::ReadCameras(document["cameras"], settings);
    ADD_FAILURE() << "read two cameras of one id";
  } catch (const video_server_lite::ConfigValueError& e) {
    EXPECT_EQ(std::string(e.what()), "`cameras[2].id' is 7, as `cameras[0].id' is: two cameras cannot share an id");
  }
  Json::Value removed;
  document["cameras"].removeIndex(2, &removed);
  video_server_lite::ReadCameras(document["cameras"], settings);
  ASSERT_EQ(settings.cameras.size(), 3u);
  EXPECT_FALSE(settings.cameras[0].useSound);
  EXPECT_FALSE(settings.cameras[1].useCamera);
}

TEST(DvrSection, StreamLists) {
  const auto list = video_server_lite::ReadDvrStreamList(
      ParseJson(R"([[7, 2], [8], [null, 1], [9, "03"], [10, 1.5], [11, 2, 3], "x", [12, 0], [65535, 1]])"));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, Id(7));
  EXPECT_EQ(list[0].channel, "2");
  EXPECT_EQ(list[1].channel, "03");
  EXPECT_EQ(list[2].id, Id(10));
  EXPECT_EQ(list[2].channel, "");
  EXPECT_EQ(list[3].channel, "0");
  EXPECT_TRUE(video_server_lite::ReadDvrStreamList(ParseJson(R"({"7": 1})")).empty());

  Settings settings;
  video_server_lite::ReadDvrs(ParseJson(R"([{"id": 4, "useDvr": true, "name": "Hall", "instanceId": "i",
      "streams": [[7, 1]], "disabledStreams": [[8, 2]]}])"),
                              settings);
  ASSERT_EQ(settings.dvrs.size(), 1u);
  EXPECT_EQ(settings.dvrs[0].id, Id(4));
  EXPECT_TRUE(settings.dvrs[0].useDvr);
  EXPECT_EQ(settings.dvrs[0].disabledStreams[0].id, Id(8));
  EXPECT_THROW(video_server_lite::ReadDvrs(ParseJson(R"({"a": {}})"), settings), Json::Exception);
}

// "useEntireDisk" is taken as it is written: the archive's disk is
// measured when the archive opens (the disk under a mount point whose disk
// is not mounted yet is not the archive's), so the reader neither asks a
// disk nor switches the archive off, and keeps the file's limits beside it.
TEST(ArchiveSection, TheEntireDiskIsLeftToTheOpening) {
  Settings::Archive archive;
  video_server_lite::ReadArchiveSettings(
      ParseJson(R"({"path": "/nonexistent/archive", "useEntireDisk": true, "sizeLimit": 10, "sizeToCleanup": 20})"),
      archive);
  EXPECT_TRUE(archive.useArchive);
  EXPECT_TRUE(archive.useEntireDisk);
  EXPECT_EQ(archive.sizeLimit, 10);
  EXPECT_EQ(archive.sizeToCleanup, 20);
}

TEST(ArchiveSection, Keys) {
  Settings::Archive archive;
  video_server_lite::ReadArchiveSettings(ParseJson(R"({"id": 3, "path": "/mnt//a/./b", "useEventLog": false,
      "maxEventLogSize": 10, "webcamVideoFormat": 3, "recordEventDuration": 60, "criticalAvailDiskSpace": 100,
      "uuid": "{6f1c}"})"),
                                         archive);
  EXPECT_EQ(archive.id, Id(3));
  EXPECT_EQ(archive.path, "/mnt//a/./b");
  EXPECT_EQ(archive.uuid, "{6f1c}");
  EXPECT_TRUE(archive.useArchive);
  EXPECT_EQ(archive.maxEventLogSize, 0);
  EXPECT_EQ(archive.webcamVideoFormat, 3);
  EXPECT_EQ(archive.recordEventDuration, 60u);
  EXPECT_EQ(archive.criticalAvailDiskSpace, 100);

  video_server_lite::ReadArchiveSettings(ParseJson(R"({"path": "/a", "useEventLog": true, "maxEventLogSize": 10})"),
                                         archive);
  EXPECT_EQ(archive.maxEventLogSize, 10);
  EXPECT_FALSE(archive.id.IsValid());
  EXPECT_EQ(archive.uuid, "");

  // Every element is kept under its id, one without an id under none; a null
  // element holds no archive.
  Settings settings;
  video_server_lite::ReadArchives(ParseJson(R"([{"id": 1, "path": "/a"}, null, {"path": "/b"}])"), settings);
  ASSERT_EQ(settings.archives.size(), 2u);
  EXPECT_EQ(settings.archives[Id(1)].path, "/a");
  EXPECT_EQ(settings.archives[utils::EntityId()].path, "/b");
}

// An element that would replace another is refused, naming both: the
// replaced one's cameras would record into the other's folder.
TEST(ArchiveSection, ElementsThatWouldReplaceAnotherAreRefused) {
  const struct {
    const char* archiveObject;  // the "archive" object, read first; null: none
    const char* archives;
    const char* message;
  } cases[] = {
      {"null", R"([{"id": 1, "path": "/a"}, {"path": "/b"}, {"id": 1, "path": "/c"}])",
       "`archives[2].id' is 1, as `archives[0].id' is: two archives cannot share an id"},
      {"null", R"([{"path": "/a"}, {"id": 2, "path": "/b"}, {"id": null, "path": "/c"}])",
       "`archives[2]' has no \"id\", nor has `archives[0]': two archives cannot both go without an id"},
      {R"({"path": "/a"})", R"([{"path": "/b"}])",
       "`archives[0]' has no \"id\", nor has `archive': two archives cannot both go without an id"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.archives);
    Settings settings;
    if (!ParseJson(test.archiveObject).isNull()) {
      Settings::Archive object;
      video_server_lite::ReadArchiveSettings(ParseJson(test.archiveObject), object);
      settings.archives[object.id] = object;
    }
    try {
      video_server_lite::ReadArchives(ParseJson(test.archives), settings);
      ADD_FAILURE() << "read an element that replaces another";
    } catch (const video_server_lite::ConfigValueError& e) {
      EXPECT_EQ(std::string(e.what()), test.message);
    }
  }
}

// --- account, network and other sections ---

TEST(OtherSections, LocalView) {
  const struct {
    const char* json;
    bool useLocalView;
    std::uint32_t checkInterval;
  } cases[] = {
      {"null", false, 15},
      {"{}", true, 15},
      {R"({"useLocalView": false})", false, 15},
      {R"({"checkInterval": 30, "limit": 4})", true, 30},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.localView.limit = 9;
    video_server_lite::ReadLocalViewSettings(ParseJson(c.json), settings);
    EXPECT_EQ(settings.localView.useLocalView, c.useLocalView) << c.json;
    EXPECT_EQ(settings.localView.checkInterval, c.checkInterval) << c.json;
    EXPECT_EQ(settings.localView.limit, std::string(c.json).find("limit") != std::string::npos ? 4 : 0) << c.json;
  }
}

TEST(OtherSections, NetworkAndEncryptionLevels) {
  const struct {
    const char* json;
    bool useHttpProxy;
    std::int32_t level, port;
    const char* host;
    const char* ciphers;
  } cases[] = {
      {R"({"useHttpProxy": true})", false, 2, -1, "", ""},
      {R"({"useHttpProxy": true, "httpProxyUrl": ""})", false, 2, -1, "", ""},
      {R"({"useHttpProxy": true, "httpProxyUrl": "http://127.0.0.1:3128"})", true, 2, -1, "", ""},
      {R"({"encryptionLevel": 0})", false, 0, 80, "", ""},
      {R"({"encryptionLevel": 0, "korvaneProxyPort": 8080})", false, 0, 8080, "", ""},
      {R"({"encryptionLevel": 1})", false, 1, -1, "alt-proxy.korvane.invalid", "RC4"},
      {R"({"encryptionLevel": 1, "sslCipherList": "HIGH", "korvaneProxyHost": "p"})", false, 1, -1, "p", "HIGH"},
      {R"({"encryptionLevel": 5})", false, 2, -1, "", ""},
  };
  for (const auto& c : cases) {
    Settings settings;
    video_server_lite::ReadNetworkSettings(ParseJson(c.json), settings);
    EXPECT_EQ(settings.network.useHttpProxy, c.useHttpProxy) << c.json;
    EXPECT_EQ(settings.network.encryptionLevel, c.level) << c.json;
    EXPECT_EQ(settings.network.korvaneProxyPort, c.port) << c.json;
    EXPECT_EQ(settings.network.korvaneProxyHost, c.host) << c.json;
    EXPECT_EQ(settings.network.sslCipherList, c.ciphers) << c.json;
  }

  Settings settings;
  video_server_lite::ReadNetworkSettings(ParseJson(R"({"connectionMode": "IPv6", "useCloudTimeSync": false})"),
                                         settings);
  EXPECT_EQ(settings.network.connectionMode, utils::kConnectionModeIpv6);
  EXPECT_FALSE(settings.network.useCloudTimeSync);
  video_server_lite::ReadNetworkSettings(ParseJson(R"({})"), settings);
  EXPECT_EQ(settings.network.connectionMode, utils::kConnectionModeAny);
  EXPECT_FALSE(settings.network.useCloudTimeSync);  // straight: a missing key keeps the value
}

TEST(OtherSections, NetworkExportsKeepAliveKeysUnlessAlreadySet) {
  test_support::EnvGuard timer("KORVANE_PROXY_TIMER_PERIOD", "5");
  test_support::EnvGuard reconnect("KORVANE_PROXY_RECONNECT_TIMEOUT", std::nullopt);
  test_support::EnvGuard keepAlive("KORVANE_VIDEOSERVER_TCP_KEEPALIVE", "");
  test_support::EnvGuard ping("KORVANE_PROXY_PING_ANSWER_TIMEOUT", std::nullopt);
  Settings settings;
  video_server_lite::ReadNetworkSettings(ParseJson(R"({"korvaneProxyTimerPeriod": 30,
      "korvaneProxyReconnectTimeout": 12, "tcpKeepAlive": "on", "korvaneProxyPingAnswerTimeout": null})"),
                                         settings);
  EXPECT_STREQ(std::getenv("KORVANE_PROXY_TIMER_PERIOD"), "5");
  EXPECT_STREQ(std::getenv("KORVANE_PROXY_RECONNECT_TIMEOUT"), "12\n");
  EXPECT_STREQ(std::getenv("KORVANE_VIDEOSERVER_TCP_KEEPALIVE"), "\"on\"\n");
  EXPECT_EQ(std::getenv("KORVANE_PROXY_PING_ANSWER_TIMEOUT"), nullptr);
}

TEST(OtherSections, AccountPemuRemoteServiceAndModules) {
  Settings settings;
  video_server_lite::ReadAccount(ParseJson(R"({"uin": 3000000000123, "email": "e", "uid": "ignored"})"),
                                 settings.account);
  EXPECT_EQ(settings.account.uin, 3000000000123);
  EXPECT_EQ(settings.account.email, "e");
  video_server_lite::ReadAccount(ParseJson(R"({"uin": null})"), settings.account);
  EXPECT_EQ(settings.account.uin, 0);
  EXPECT_EQ(settings.account.email, "e");
  EXPECT_THROW(video_server_lite::ReadAccount(ParseJson(R"({"uin": "12"})"), settings.account), Json::Exception);
  video_server_lite::ReadAccountSection(ParseJson(R"({"account": {"serverName": "s"}})"), settings);
  EXPECT_EQ(settings.account.serverName, "s");

  video_server_lite::ReadPemuSettings(ParseJson(R"({"token": "t"})"), settings);
  EXPECT_EQ(settings.pemuUrl, "");
  EXPECT_EQ(settings.pemu["token"], "t");
  video_server_lite::ReadPemuSettings(ParseJson(R"({"url": "https://127.0.0.1/p"})"), settings);
  EXPECT_EQ(settings.pemuUrl, "https://127.0.0.1/p");
  EXPECT_THROW(video_server_lite::ReadPemuSettings(ParseJson(R"([1])"), settings), Json::Exception);

  video_server_lite::ReadRemoteServiceSettings(ParseJson(R"({"enable": true})"), settings);
  EXPECT_EQ(settings.remoteService.host, "127.0.0.1");
  EXPECT_EQ(settings.remoteService.port, -1);
  EXPECT_TRUE(settings.remoteService.enable);

  video_server_lite::ReadExternalModulesSettings(ParseJson(R"({"path": "/opt//modules"})"), settings);
  EXPECT_TRUE(settings.externalModules.enabled);
  EXPECT_EQ(settings.externalModules.path, "/opt/modules");
  video_server_lite::ReadCustomDevInfoSettings(ParseJson(R"({"useModules": false})"), settings);
  EXPECT_FALSE(settings.customDevInfo.useModules);
  video_server_lite::ReadLocalEventsSettings(ParseJson(R"({"timeLimit": "7d", "dbPath": "/var//ev.db"})"), settings);
  EXPECT_EQ(settings.localEvents.timeLimit, "7d");
  EXPECT_EQ(settings.localEvents.dbPath, "/var/ev.db");
  video_server_lite::ReadPluginsSettings(ParseJson(R"({"daxoUrl": "d", "json": "/p//j"})"), settings);
  EXPECT_EQ(settings.plugins.json, "/p/j");
}

TEST(OtherSections, HwAccelAndExtendedStreamControl) {
  Settings settings;
  video_server_lite::ReadHwAccelSettings(ParseJson(R"({"useHwAccel": false, "capabilities": {"1": {"h264": 4}}})"),
                                         settings);
  EXPECT_TRUE(settings.hwAccelLimits.empty());
  video_server_lite::ReadHwAccelSettings(ParseJson(R"({"useHwAccel": true, "capabilities": {"1": {"h264": 4}}})"),
                                         settings);
  EXPECT_EQ(settings.hwAccelLimits[1]["h264"], 4);
  // A section the reader cannot use is ignored; what was there stays.
  video_server_lite::ReadHwAccelSettings(ParseJson(R"({"useHwAccel": "yes please"})"), settings);
  EXPECT_EQ(settings.hwAccelLimits[1]["h264"], 4);
  video_server_lite::ReadHwAccelSettings(ParseJson(R"({"useHwAccel": true, "capabilities": "x"})"), settings);
  EXPECT_TRUE(settings.hwAccelLimits.empty());

  settings.cameras.resize(2);
  video_server_lite::ReadExtendedStreamsCtrl(ParseJson(R"({"forceAllStreamsAsActive": true})"), settings);
  EXPECT_TRUE(settings.cameras[0].forceStreamAsActive);
  EXPECT_TRUE(settings.cameras[1].forceStreamAsActive);

  Settings failing;
  failing.cameras.resize(1);
  video_server_lite::ReadExtendedStreamsCtrl(
      ParseJson(
          R"({"disableStreamForceRestart": true, "runForcedStreamsOnDetection": [], "forceAllStreamsAsActive": true})"),
      failing);
  EXPECT_TRUE(failing.extendedStreamsCtrl.disableStreamForceRestart);
  EXPECT_FALSE(failing.extendedStreamsCtrl.forceAllStreamsAsActive);
  EXPECT_FALSE(failing.cameras[0].forceStreamAsActive);
}

TEST(OtherSections, SystemAddsTheDesktopPart) {
  Json::Value document =
      ParseJson(R"({"system": {"cwd": "/var//lib/k", "cloudConfig": true, "singleDeviceMode": true}})");
  Settings settings;
  video_server_lite::ReadSystemSettings(document, settings);
  EXPECT_EQ(settings.system.cwd, "/var/lib/k");
  EXPECT_TRUE(settings.system.cloudConfig);
  EXPECT_TRUE(settings.system.singleDeviceMode);
  EXPECT_EQ(document["gui"], ParseJson(R"({"desktop": null})"));

  document = ParseJson(R"({"gui": {"desktop": {"language": "de"}}})");
  video_server_lite::ReadSystemSettings(document, settings);
  EXPECT_EQ(settings.language, "de");
  EXPECT_TRUE(document.isMember("system"));
}

TEST(OtherSections, VendorFromAnExternalFile) {
  test_support::TempDir dir;
  const std::string vendorFile = dir.File("vendor.txt");
  FILE* file = std::fopen(vendorFile.c_str(), "w");
  std::fputs("  Acme Systems \n", file);
  std::fclose(file);
  Settings settings;
  video_server_lite::ReadVendorSettings(
      ParseJson(R"({"vendor": "v", "deviceModel": "m", "externalVendorFile": ")" + vendorFile + R"("})"), settings);
  EXPECT_EQ(settings.system.vendor, "Acme Systems");
  EXPECT_EQ(settings.system.deviceModel, "m");
  video_server_lite::ReadVendorSettings(ParseJson(R"({"vendor": "v", "externalVendorFile": "/nonexistent/v"})"),
                                        settings);
  EXPECT_EQ(settings.system.vendor, "v");
}

}  // namespace
