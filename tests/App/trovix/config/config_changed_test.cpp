// The merge's answer whether it changed the document: true exactly when the
// merged document differs from the one it was given (as Json::Value's
// operator== sees it), which is when the start-up rewrites the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config_test_util.h"
#include "test_paths.h"

namespace {

using trovix_test::FakeChannelBases;

// Every configuration file among the fixtures, in a stable order.
std::vector<std::string> ConfigurationFixtures() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test_support::DataPath(""))) {
    if (entry.is_regular_file() && entry.path().extension() == ".config") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Merges the settings into the document and checks the answer against a
// comparison with a copy; returns the answer.
bool MergeAndCheck(const trovix::ApplicationSettings& settings, Json::Value& document,
                   trovix::DvrChannelBaseLookup& bases, const std::string& what) {
  const Json::Value before = document;
  const bool changed = trovix::ApplicationSettingsToJson(settings, document, bases);
  EXPECT_EQ(changed, document != before) << what << "\n" << document.toStyledString();
  return changed;
}

TEST(ConfigChanged, EveryFixtureAsReadAndOnceSettled) {
  int read = 0;
  for (const std::string& path : ConfigurationFixtures()) {
    Json::Value document;
    if (!trovix::LoadJsonFile(QString::fromStdString(path), document)) continue;  // not JSON on purpose
    // Channel bases other than 0 move channel numbers both ways.
    FakeChannelBases bases{{{QStringLiteral("Generic"), QStringLiteral("RTSP DVR, channels from 1")}, 1},
                           {{QStringLiteral("Generic"), QString()}, -1}};
    trovix::ApplicationSettings settings;
    try {
      trovix::ApplicationSettingsFromJson(document, settings, bases);
    } catch (const Json::Exception&) {
      continue;  // a member of the wrong type: the desktop refuses the file
    }
    ++read;
    MergeAndCheck(settings, document, bases, path + ", as read");
    // Once written, the next start finds nothing to change.
    const trovix::ApplicationSettings settled = trovix_test::Read(document, bases);
    EXPECT_FALSE(MergeAndCheck(settled, document, bases, path + ", settled")) << path;
  }
  EXPECT_GT(read, 0);
}

// A settled document with cameras, a webcam, a DVR with disabled channels,
// archives and comments.
Json::Value SettledDocument() {
  Json::Value document;
  EXPECT_TRUE(
      trovix::LoadJsonFile(QString::fromStdString(test_support::DataPath("config/cross_reader.config")), document));
  FakeChannelBases bases;
  trovix::ApplicationSettingsToJson(trovix_test::Read(document, bases), document, bases);
  return document;
}

Json::Value& FirstCamera(Json::Value& document) { return document["cameras"][0]; }

TEST(ConfigChanged, EachKindOfChangeIsReported) {
  using Settings = trovix::ApplicationSettings;
  struct Case {
    const char* what;
    std::function<void(Json::Value&)> editDocument;  // before it is read
    std::function<void(Settings&)> editSettings;     // after
    bool changed;
  };
  const auto nothing = [](auto&) {};
  const Case cases[] = {
      {"nothing", nothing, nothing, false},
      {"a comment on a member",
       [](Json::Value& d) { FirstCamera(d)["name"].setComment(std::string("// hi"), Json::commentBefore); }, nothing,
       false},
      {"a member of the server's own", [](Json::Value& d) { FirstCamera(d)["serverOnly"] = 1; }, nothing, false},
      {"a missing key filled by its default", [](Json::Value& d) { d["gui"]["desktop"].removeMember("isHidden"); },
       nothing, true},
      {"a missing camera key", [](Json::Value& d) { FirstCamera(d).removeMember("usePtz"); }, nothing, true},
      {"a missing stream key", [](Json::Value& d) { FirstCamera(d)["streamLow"].removeMember("videoMaxFrameSize"); },
       nothing, true},
      {"a key the writer removes", [](Json::Value& d) { d["gui"]["desktop"]["hideMainWindow"] = false; }, nothing,
       true},
      {"a camera key the writer removes", [](Json::Value& d) { FirstCamera(d)["specificControlPort"] = 80; }, nothing,
       true},
      {"a value normalised", [](Json::Value& d) { FirstCamera(d)["recordType"] = "Continuous"; }, nothing, true},
      // Written as the same text: the file is left alone.
      {"a number stored unsigned", [](Json::Value& d) { FirstCamera(d)["mdSensitivity"] = Json::UInt(40); }, nothing,
       false},
      {"a number stored as a fraction", [](Json::Value& d) { FirstCamera(d)["mdSensitivity"] = 40.0; }, nothing, true},
      {"a schedule day spelled out", [](Json::Value& d) { FirstCamera(d)["schedule"][0]["dayOfWeek"] = "Monday"; },
       nothing, true},
      {"a DVR key the writer removes", [](Json::Value& d) { d["dvrs"][0]["gui"]["useArchive"] = true; }, nothing, true},
      {"a missing DVR key", [](Json::Value& d) { d["dvrs"][0].removeMember("useDvr"); }, nothing, true},
      {"an archive key the writer removes", [](Json::Value& d) { d["archives"][0]["webcamBitRate"] = 2048; }, nothing,
       true},
      {"a missing archive key", [](Json::Value& d) { d["archive"].removeMember("useEventLog"); }, nothing, true},
      {"a logging section the writer drops", [](Json::Value& d) { d["logging"] = Json::objectValue; }, nothing, true},
      {"a camera renamed", nothing, [](Settings& s) { s.ipCameras[0].name = "Renamed"; }, true},
      {"a camera added", nothing,
       [](Settings& s) {
         Settings::IpCamera camera = s.ipCameras[0];
         camera.id = s.cameraIdGenerator.GenerateId();
         s.ipCameras.push_back(camera);
       },
       true},
      {"a camera removed", nothing, [](Settings& s) { s.ipCameras.erase(s.ipCameras.begin()); }, true},
      {"the last camera removed", nothing, [](Settings& s) { s.ipCameras.pop_back(); }, true},
      {"two cameras swapped", nothing, [](Settings& s) { std::swap(s.ipCameras[0], s.ipCameras[1]); }, true},
      {"a webcam removed", nothing, [](Settings& s) { s.webCameras.clear(); }, true},
      {"a zone added", nothing,
       [](Settings& s) {
         s.ipCameras[0].mdExcludedZoneList.push_back({1, 2, 3, 4});
       },
       true},
      {"a schedule interval removed", nothing,
       [](Settings& s) { s.ipCameras[0].schedule.erase(s.ipCameras[0].schedule.begin()); }, true},
      {"a DVR channel disabled", nothing,
       [](Settings& s) {
         auto& dvr = s.dvrs[0];
         dvr.disabledStreams.insert(*dvr.streams.begin());
         dvr.streams.erase(dvr.streams.begin());
       },
       true},
      {"a DVR switched off", nothing, [](Settings& s) { s.dvrs[0].useDvr = false; }, true},
      {"a DVR removed", nothing, [](Settings& s) { s.dvrs.clear(); }, true},
      {"a DVR added", nothing,
       [](Settings& s) {
         Settings::Dvr dvr = s.dvrs[0];
         dvr.id = s.dvrIdGenerator.GenerateId();
         s.dvrs.push_back(dvr);
       },
       true},
      {"an archive removed", nothing,
       [](Settings& s) {
         for (auto it = s.archives.begin(); it != s.archives.end(); ++it) {
           if (!it->second.isDefault) {
             s.archives.erase(it);
             break;
           }
         }
       },
       true},
      {"an archive's size", nothing, [](Settings& s) { s.archives.begin()->second.sizeLimit += 1; }, true},
      {"the window moved", nothing, [](Settings& s) { s.geometry.translate(1, 0); }, true},
      {"the language", nothing, [](Settings& s) { s.language = QStringLiteral("de"); }, true},
      {"the account's e-mail", nothing, [](Settings& s) { s.account.email = QStringLiteral("x@example.test"); }, true},
      {"the proxy", nothing, [](Settings& s) { s.httpProxy.port += 1; }, true},
      {"the local view's port", nothing, [](Settings& s) { s.localView.streamerPort += 1; }, true},
      {"the log file", nothing,
       [](Settings& s) {
         s.logFilePath = "/tmp/other.log";
         s.logLimit = 4;
       },
       true},
      {"an opaque block", nothing, [](Settings& s) { s.hwaccel["decoder"] = "vaapi"; }, true},
  };
  const Json::Value settled = SettledDocument();
  for (const Case& c : cases) {
    Json::Value document = settled;
    c.editDocument(document);
    FakeChannelBases bases;
    Settings settings = trovix_test::Read(document, bases);
    c.editSettings(settings);
    EXPECT_EQ(MergeAndCheck(settings, document, bases, c.what), c.changed) << c.what;
    // Written once, the change is settled (the log file is the shell's, not the file's).
    Settings again = trovix_test::Read(document, bases);
    again.logFilePath = settings.logFilePath;
    again.logLimit = settings.logLimit;
    EXPECT_FALSE(MergeAndCheck(again, document, bases, c.what)) << c.what;
  }
}

}  // namespace

namespace {

// Many cameras, as thousands are read and merged: on several threads, with
// the result of one thread.
Json::Value ManyCameras(int count) {
  Json::Value document = SettledDocument();
  const Json::Value camera = FirstCamera(document);
  Json::Value cameras(Json::arrayValue);
  for (int id = 1; id <= count; ++id) {
    Json::Value element = camera;
    element["id"] = id;
    element["name"] = "Camera " + std::to_string(id);
    element["mdSensitivity"] = id % 101;
    cameras.append(std::move(element));
  }
  document["cameras"] = std::move(cameras);
  document.removeMember("dvrs");
  return document;
}

TEST(ConfigChanged, ManyCamerasAreReadAndMergedAsOneAtATime) {
  Json::Value document = ManyCameras(300);
  FakeChannelBases bases;
  trovix::ApplicationSettings settings = trovix_test::Read(document, bases);
  ASSERT_EQ(settings.ipCameras.size(), 300u);
  for (Json::ArrayIndex i = 0; i < document["cameras"].size(); ++i) {
    trovix::ApplicationSettings::IpCamera alone;
    alone.schedule.clear();
    ASSERT_TRUE(trovix::ReadIpCamera(document["cameras"][i], alone));
    EXPECT_EQ(trovix::WriteIpCamera(Json::Value(), settings.ipCameras[i]), trovix::WriteIpCamera(Json::Value(), alone))
        << i;
  }
  MergeAndCheck(settings, document, bases, "many cameras");
  settings = trovix_test::Read(document, bases);
  EXPECT_FALSE(MergeAndCheck(settings, document, bases, "many cameras, settled"));
  settings.ipCameras[7].name = "Renamed";
  settings.ipCameras[299].usePtz = !settings.ipCameras[299].usePtz;
  EXPECT_TRUE(MergeAndCheck(settings, document, bases, "many cameras, two changed"));
  EXPECT_EQ(document["cameras"][7]["name"], "Renamed");

  // Two cameras that cannot be read: the read fails with the first one's error.
  document["cameras"][150]["mdSensitivity"] = Json::Value(Json::arrayValue);
  document["cameras"][250]["useCamera"] = Json::Value(Json::objectValue);
  std::string first;
  try {
    trovix::ApplicationSettings::IpCamera alone;
    trovix::ReadIpCamera(document["cameras"][150], alone);
  } catch (const Json::Exception& e) {
    first = e.what();
  }
  ASSERT_FALSE(first.empty());
  try {
    trovix_test::Read(document, bases);
    ADD_FAILURE() << "read";
  } catch (const Json::Exception& e) {
    EXPECT_EQ(std::string(e.what()), first);
  }
}

}  // namespace
