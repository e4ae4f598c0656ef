// One configuration file read by the desktop reader and by the server's
// loader: where they agree, where they differ by design, and what a desktop
// load and save without edits changes for the server.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "config/ApplicationSettingsJson.h"
#include "config/DvrChannelBase.h"
#include "loader_test.h"
#include "platform/vscore/utils/file.h"
#include "video_server_lite/config_loader.h"

namespace video_server_lite {
// Readable failures.
void PrintTo(const Settings::DvrStream& stream, std::ostream* out) {
  *out << "[" << stream.id << ", \"" << stream.channel << "\"]";
}
void PrintTo(const Settings::Camera& camera, std::ostream* out) {
  *out << "camera " << camera.id << " \"" << camera.name << "\" " << camera.streamHigh.url;
}
}  // namespace video_server_lite

namespace {

using video_server_lite::Settings;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

std::string DictionaryPath() { return std::string(TROVIX_SOURCE_DIR) + "/App/trovix/Resources/camera_list.json"; }

class CrossReader : public server_test::LoaderTest {
 protected:
  CrossReader()
      : home_("HOME", dir_.File("home")),
        dataDir_(dir_.File("home/.KorvaneServer")),
        path_(dir_.File("videoserverd.config")) {
    std::filesystem::create_directories(dataDir_);
    // The fixture's "system"/"cwd" is the desktop's data directory, as a
    // desktop save writes it.
    std::string text = test_support::ReadFile(test_support::DataPath("config/cross_reader.config"));
    text.replace(text.find("@DATA_DIR@"), 10, dataDir_);
    utils::WriteFile(path_, text);
  }

  trovix::ApplicationSettings DesktopRead(Json::Value& document) {
    EXPECT_TRUE(trovix::LoadJsonFile(QString::fromStdString(path_), document));
    trovix::DictionaryDvrChannelBaseLookup bases(DictionaryPath());
    trovix::ApplicationSettings settings;
    trovix::ApplicationSettingsFromJson(document, settings, bases);
    return settings;
  }

  Settings ServerRead() {
    Settings settings;
    std::shared_ptr<video_server_lite::ActiveConfig> active;
    video_server_lite::LoadConfig(path_, "", active, settings);
    return settings;
  }

  test_support::EnvGuard home_;
  const std::string dataDir_;
  const std::string path_;
};

const trovix::ApplicationSettings::IpCamera& DesktopCamera(const trovix::ApplicationSettings& settings, int id) {
  for (const auto& camera : settings.ipCameras) {
    if (camera.id == Id(id)) return camera;
  }
  throw std::runtime_error("no desktop camera " + std::to_string(id));
}

const Settings::Camera& ServerCamera(const Settings& settings, int id) {
  for (const auto& camera : settings.cameras) {
    if (camera.id == Id(id)) return camera;
  }
  throw std::runtime_error("no server camera " + std::to_string(id));
}

const Settings::Camera& ServerCameraNamed(const Settings& settings, const std::string& name) {
  for (const auto& camera : settings.cameras) {
    if (camera.name == name) return camera;
  }
  throw std::runtime_error("no server camera " + name);
}

std::string Text(const QString& text) { return text.toStdString(); }
const std::string& Text(const std::string& text) { return text; }
std::string Text(bool flag) { return flag ? "true" : "false"; }
template <class T, class = std::enable_if_t<std::is_arithmetic<T>::value>>
std::string Text(T number) {
  return std::to_string(number);
}

struct Row {
  const char* what;
  std::function<std::string(const trovix::ApplicationSettings&)> desktop;
  std::function<std::string(const Settings&)> server;
  std::string desktopValue;
  std::string serverValue;
  const char* reason;
};

TEST_F(CrossReader, BothReadersOnOneFile) {
  Json::Value document;
  const trovix::ApplicationSettings desktop = DesktopRead(document);
  const Settings server = ServerRead();

  using D = const trovix::ApplicationSettings&;
  using S = const Settings&;
  const std::vector<Row> agree{
      {"camera ids and names",
       [](D d) { return Text(DesktopCamera(d, 1).name) + "," + Text(DesktopCamera(d, 2).name); },
       [](S s) { return ServerCamera(s, 1).name + "," + ServerCamera(s, 2).name; }, "Gate,Yard", "Gate,Yard",
       "both key cameras by \"id\""},
      {"\"url\" when there is no \"urlHigh\"", [](D d) { return Text(DesktopCamera(d, 2).streamHigh.url); },
       [](S s) { return ServerCamera(s, 2).streamHigh.url; }, "rtsp://127.0.0.1:8554/yard",
       "rtsp://127.0.0.1:8554/yard", "the older key is read when the current one is absent"},
      {"other stream URLs", [](D d) { return Text(DesktopCamera(d, 10).streamHigh.url); },
       [](S s) { return ServerCamera(s, 10).streamHigh.url; }, "rtsp://127.0.0.1:8554/channel/1",
       "rtsp://127.0.0.1:8554/channel/1", "a camera without credentials keeps its URL"},
      {"schedules", [](D d) { return Text(DesktopCamera(d, 1).schedule.size()); },
       [](S s) { return Text(s.schedules.at(Id(1)).size()); }, "2", "2", "one schedule form for both"},
      {"motion sensitivity capped", [](D d) { return Text(DesktopCamera(d, 1).mdSensitivity); },
       [](S s) { return Text(ServerCamera(s, 1).mdSensitivity); }, "100", "100", "250 is capped at 100"},
      {"sound threshold capped", [](D d) { return Text(DesktopCamera(d, 1).soundDetectorThreshold); },
       [](S s) { return Text(ServerCamera(s, 1).soundDetectorThreshold); }, "100", "100", "150 is capped at 100"},
      {"uin above 2^31", [](D d) { return Text(d.account.uin); }, [](S s) { return Text(s.account.uin); }, "3000000000",
       "3000000000", "64-bit on both sides"},
  };
  const std::vector<Row> differ{
      {"\"archive\" without \"id\"", [](D d) { return Text(d.archives.count(Id(0))) + " archive with id 0"; },
       [](S s) { return Text(s.archives.count(utils::EntityId())) + " archive with id none"; }, "1 archive with id 0",
       "1 archive with id none", "the desktop's default archive is 0; the server reads the file"},
      {"camera without id", [](D d) { return Text(d.ipCameras.size() + d.webCameras.size()) + " cameras"; },
       [](S s) { return Text(s.cameras.size()) + " cameras, id " + ServerCameraNamed(s, "No id").id.ToString(); },
       "6 cameras", "7 cameras, id 13", "the desktop skips it; the server gives it an id"},
      {"credentials",
       [](D d) { return Text(DesktopCamera(d, 1).user) + ", " + Text(DesktopCamera(d, 1).streamHigh.url); },
       [](S s) { return ServerCamera(s, 1).user + ", " + ServerCamera(s, 1).streamHigh.url; },
       "admin, rtsp://127.0.0.1:8554/gate", "viewer, rtsp://viewer:view@127.0.0.1:8554/gate",
       "the desktop keeps them in \"gui\"/\"desktop\"; the server reads the top level into the URLs"},
      {"no \"recordType\"",
       [](D d) {
         return std::string(DesktopCamera(d, 2).recordMode == trovix::kRecordOnDetector ? "motion" : "other");
       },
       [](S s) { return ServerCamera(s, 2).recordType; }, "motion", "disable", "each reader has its own default"},
      {"no \"usePtz\" beside a \"ptzUrl\"", [](D d) { return Text(DesktopCamera(d, 2).usePtz); },
       [](S s) { return Text(ServerCamera(s, 2).usePtz); }, "false", "true",
       "the server turns PTZ on wherever a PTZ URL is set"},
      {"\"localView\": {}", [](D d) { return Text(d.localView.useLocalView); },
       [](S s) { return Text(s.localView.useLocalView); }, "false", "true",
       "the server takes a present section as switched on"},
      {"1023 MB archive", [](D d) { return Text(d.archives.at(Id(0)).sizeLimit) + " GB"; },
       [](S s) { return Text(s.archives.at(utils::EntityId()).sizeLimit) + " MiB"; }, "0 GB", "1023 MiB",
       "the desktop shows whole gigabytes"},
      {"channel 0 of \"RTSP DVR, channels from 1\"", [](D d) { return Text(d.dvrs.at(0).streams.at(Id(10))); },
       [](S s) { return s.dvrs.at(0).streams.at(0).channel; }, "1", "0",
       "the desktop numbers channels as the model does; the server keeps the file's text"},
      {"\"channelsSettings\" and \"disabledStreams\"",
       [](D d) {
         return Text(d.dvrs.at(0).disabledStreams.size()) + " disabled, sound " + Text(DesktopCamera(d, 10).useSound);
       },
       [](S s) {
         return Text(s.dvrs.at(0).disabledStreams.size()) + " disabled, sound " + Text(ServerCamera(s, 10).useSound) +
                ", camera 12 " + Text(ServerCamera(s, 12).useCamera);
       },
       "1 disabled, sound true", "1 disabled, sound false, camera 12 false",
       "the desktop keeps them; the server applies them to the channel cameras"},
      {"webcam URL", [](D d) { return Text(d.webCameras.size()) + " webcam"; },
       [](S s) { return "camera " + ServerCamera(s, 3).streamHigh.url; }, "1 webcam",
       "camera webcam://?id=usb-0000:00:14.0-1&width=1280&height=720&doCreateDummyIfNotFound=1",
       "only the desktop tells webcams apart"},
  };
  std::cout << "case | desktop | server | reason\n";
  for (const auto* rows : {&agree, &differ}) {
    for (const Row& row : *rows) {
      const std::string desktopValue = row.desktop(desktop);
      const std::string serverValue = row.server(server);
      std::cout << row.what << " | " << desktopValue << " | " << serverValue << " | " << row.reason << "\n";
      EXPECT_EQ(desktopValue, row.desktopValue) << row.what;
      EXPECT_EQ(serverValue, row.serverValue) << row.what;
    }
  }
}

TEST_F(CrossReader, NegativeSensitivityIsReadByTheDesktopAndRefusedByTheServer) {
  Json::Value document;
  DesktopRead(document);
  document["cameras"][1]["mdSensitivity"] = -5;
  ASSERT_TRUE(trovix::SaveJsonFile(QString::fromStdString(path_), document));
  Json::Value read;
  EXPECT_EQ(DesktopCamera(DesktopRead(read), 2).mdSensitivity, -5);
  EXPECT_THROW(ServerRead(), Json::Exception);
}

// The cameras in id order: a desktop save writes webcams after the other
// cameras and elements without an id last.
Settings Comparable(Settings settings) {
  std::sort(settings.cameras.begin(), settings.cameras.end(),
            [](const Settings::Camera& a, const Settings::Camera& b) { return a.id < b.id; });
  settings.config = Json::Value();
  return settings;
}

TEST_F(CrossReader, DesktopSaveWithoutEditsChangesOnlyWhatItsDifferencesWrite) {
  const Settings before = ServerRead();
  Json::Value document;
  const trovix::ApplicationSettings desktop = DesktopRead(document);
  trovix::DictionaryDvrChannelBaseLookup bases(DictionaryPath());
  trovix::ApplicationSettingsToJson(desktop, document, bases);
  ASSERT_TRUE(trovix::SaveJsonFile(QString::fromStdString(path_), document));
  const Settings after = ServerRead();

  Settings expected = Comparable(before);
  // The default archive is written with its id 0.
  Settings::Archive archive = expected.archives.at(utils::EntityId());
  expected.archives.erase(utils::EntityId());
  archive.id = Id(0);
  expected.archives[archive.id] = archive;
  expected.defaultArchiveId = archive.id;
  // No "recordType" and no "usePtz": the desktop's values are written.
  for (Settings::Camera& camera : expected.cameras) {
    if (camera.id == Id(2)) {
      camera.recordType = "motion";
      camera.usePtz = false;
    }
  }
  // "localView": {} is written as the desktop reads it: off, on its port.
  expected.localView.useLocalView = false;
  expected.localView.streamerPort = 8080;

  const Settings actual = Comparable(after);
  EXPECT_TRUE(actual == expected);
  // Part by part, so that a failure says where.
  EXPECT_EQ(actual.cameras, expected.cameras);
  ASSERT_EQ(actual.dvrs.size(), 1u);
  ASSERT_EQ(expected.dvrs.size(), 1u);
  EXPECT_EQ(actual.dvrs[0].streams, expected.dvrs[0].streams);
  EXPECT_EQ(actual.dvrs[0].disabledStreams, expected.dvrs[0].disabledStreams);
  EXPECT_TRUE(actual.archives == expected.archives);
  EXPECT_TRUE(actual.localView == expected.localView);
  EXPECT_TRUE(actual.system == expected.system);
  EXPECT_EQ(actual.schedules, expected.schedules);
}

}  // namespace
