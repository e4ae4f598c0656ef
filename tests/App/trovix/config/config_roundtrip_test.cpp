// Whole files: read, merge back, save, read again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>

#include "config_test_util.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "test_paths.h"

namespace {

using test_support::ParseJson;
using test_support::ReadFile;
using trovix_test::FakeChannelBases;

Json::Value LoadFixture(const char* name) {
  Json::Value document;
  EXPECT_TRUE(trovix::LoadJsonFile(QString::fromStdString(test_support::DataPath(name)), document)) << name;
  return document;
}

// One desktop cycle: read the document, merge the settings back, save.
Json::Value ReadMergeSave(Json::Value document, const std::string& path, trovix::DvrChannelBaseLookup& bases) {
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettingsFromJson(document, settings, bases);
  trovix::ApplicationSettingsToJson(settings, document, bases);
  EXPECT_TRUE(trovix::SaveJsonFile(QString::fromStdString(path), document));
  return document;
}

// Where a value sits: object members by name, array elements by their "id"
// (or "name") so that reordered lists still match.
using Path = std::vector<std::string>;

std::string ElementStep(const Json::Value& element) {
  if (element["id"].isIntegral()) return "[id=" + std::to_string(element["id"].asInt()) + "]";
  return "[name=" + element["name"].asString() + "]";
}

const Json::Value* Resolve(const Json::Value& root, const Path& path) {
  const Json::Value* at = &root;
  for (const auto& step : path) {
    if (step.rfind("[", 0) == 0) {
      if (!at->isArray()) return nullptr;
      const Json::Value* next = nullptr;
      for (const auto& element : *at) {
        if (element.isObject() && ElementStep(element) == step) {
          next = &element;
          break;
        }
      }
      at = next;
    } else {
      if (!at->isObject() || !at->isMember(step)) return nullptr;
      at = &(*at)[step];
    }
    if (!at) return nullptr;
  }
  return at;
}

void CollectMembers(const Json::Value& value, Path& path, const std::function<void(const Path&)>& visit) {
  if (value.isObject()) {
    for (const auto& name : value.getMemberNames()) {
      path.push_back(name);
      visit(path);
      CollectMembers(value[name], path, visit);
      path.pop_back();
    }
  } else if (value.isArray()) {
    for (const auto& element : value) {
      if (!element.isObject()) continue;
      path.push_back(ElementStep(element));
      CollectMembers(element, path, visit);
      path.pop_back();
    }
  }
}

std::string Join(const Path& path) {
  std::string text;
  for (const auto& step : path) text += "/" + step;
  return text;
}

class ConfigRoundTrip : public testing::Test {
 protected:
  // No webcam of the machine takes part.
  void SetUp() override { webcam_grabber::testing::SetWebcams({}); }
  void TearDown() override { webcam_grabber::testing::Reset(); }
  test_support::TempDir dir_;
  FakeChannelBases bases_{{{QStringLiteral("Acme"), QStringLiteral("Dvr4")}, 1}};
};

TEST_F(ConfigRoundTrip, KeysTheDesktopDoesNotKnowSurviveInEveryObject) {
  const Json::Value original = LoadFixture("config/unknown_keys.config");
  const std::string path = dir_.File("videoserverd.config");
  ReadMergeSave(original, path, bases_);
  Json::Value saved;
  ASSERT_TRUE(trovix::LoadJsonFile(QString::fromStdString(path), saved));

  // Every key of the fixture that the desktop never writes keeps its value.
  const std::set<std::string> serverKeys = {"activeConfig",
                                            "sensors",
                                            "korvaneApiUrl",
                                            "buildType",
                                            "deviceId",
                                            "dbBackupPath",
                                            "timeLimitHours",
                                            "useEntireDisk",
                                            "criticalAvailDiskSpace",
                                            "webcamBuffering",
                                            "recordEventDuration",
                                            "preRecordTime",
                                            "postRecordTime",
                                            "dbPath",
                                            "limit",
                                            "liveLimit",
                                            "password",
                                            "sslCertFile",
                                            "sslKeyFile",
                                            "checkInterval",
                                            "url",
                                            "eventUrl",
                                            "instanceId",
                                            "user",
                                            "useSound"};
  int checked = 0;
  Path at;
  CollectMembers(original, at, [&](const Path& member) {
    const std::string& key = member.back();
    const std::string parent = member.size() > 1 ? member[member.size() - 2] : std::string();
    if (key.rfind("serverOnly", 0) != 0 && serverKeys.count(key) == 0) return;
    if (key == "password" && parent != "localView") return;
    if (key == "user" && parent == "desktop") return;
    const Json::Value* before = Resolve(original, member);
    const Json::Value* after = Resolve(saved, member);
    ++checked;
    ASSERT_NE(after, nullptr) << Join(member) << " was lost";
    EXPECT_EQ(*after, *before) << Join(member);
  });
  EXPECT_GT(checked, 40);
  // Elements nobody owns stay in their lists.
  EXPECT_EQ(saved["cameras"][saved["cameras"].size() - 1], "not an object");
  EXPECT_NE(Resolve(saved, {"dvrs", "[name=no id DVR]"}), nullptr);
}

TEST_F(ConfigRoundTrip, SavingTwiceGivesTheSameText) {
  const std::string first = dir_.File("first.config");
  const std::string second = dir_.File("second.config");
  const Json::Value once = ReadMergeSave(LoadFixture("config/unknown_keys.config"), first, bases_);
  Json::Value reloaded;
  ASSERT_TRUE(trovix::LoadJsonFile(QString::fromStdString(first), reloaded));
  ReadMergeSave(reloaded, second, bases_);
  EXPECT_EQ(ReadFile(first), ReadFile(second));
}

TEST_F(ConfigRoundTrip, SavedFileIsOwnerOnly) {
  const std::string path = dir_.File("videoserverd.config");
  std::ofstream(path) << "{}";
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ReadMergeSave(ParseJson("{}"), path, bases_);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  EXPECT_FALSE(trovix::SaveJsonFile(QString::fromStdString(dir_.File("no/such/dir/file.config")), ParseJson("{}")));
}

TEST_F(ConfigRoundTrip, ArchiveSizesThatAreNotWholeGigabytesSurvive) {
  const std::string path = dir_.File("videoserverd.config");
  const Json::Value saved = ReadMergeSave(LoadFixture("config/archive_sizes.config"), path, bases_);
  EXPECT_EQ(saved["archive"]["sizeLimit"], 1023);
  EXPECT_EQ(saved["archive"]["sizeToCleanup"], 1000);
  EXPECT_EQ(saved["archives"][0]["sizeLimit"], 2047);
  EXPECT_EQ(saved["archives"][0]["sizeToCleanup"], 100);
  EXPECT_EQ(saved["archives"][1]["sizeLimit"], 512000);
  EXPECT_EQ(saved["archives"][1]["sizeToCleanup"], 10240);  // raised to 2 % of 500 GB when read
}

TEST_F(ConfigRoundTrip, WithoutADictionaryChannelNumbersAreStoredAsTheyAre) {
  // No "Resources/camera_list.json" next to the test program: every base is 0.
  Json::Value document = LoadFixture("config/dvr_channels.config");
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettingsFromJson(document, settings);
  ASSERT_EQ(settings.dvrs.size(), 2u);
  EXPECT_EQ(settings.dvrs[0].streams.at(utils::EntityId::FromInt(12)), QStringLiteral("0"));
  trovix::ApplicationSettingsToJson(settings, document);
  EXPECT_EQ(document["dvrs"][0]["streams"], ParseJson(R"([[12, 0], [13, "07"]])"));
}

#ifdef TROVIX_TEST_WITH_INTROSPECTION
TEST_F(ConfigRoundTrip, DvrChannelNumbersCountFromTheDictionarysFirstChannel) {
  trovix::DictionaryDvrChannelBaseLookup dictionary(test_support::DataPath("introspection/dictionary.json"));
  const Json::Value original = LoadFixture("config/dvr_channels.config");
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettingsFromJson(original, settings, dictionary);
  ASSERT_EQ(settings.dvrs.size(), 2u);
  const auto id = [](int n) { return utils::EntityId::FromInt(n); };
  // Acme Dvr4 numbers its channels from 1, Dvr0 from 0.
  EXPECT_EQ(settings.dvrs[0].streams,
            (std::map<utils::EntityId, QString>{{id(12), QStringLiteral("1")}, {id(13), QStringLiteral("07")}}));
  EXPECT_EQ(settings.dvrs[0].disabledStreams, (std::map<utils::EntityId, QString>{{id(14), QStringLiteral("3")}}));
  EXPECT_EQ(settings.dvrs[1].streams, (std::map<utils::EntityId, QString>{{id(20), QStringLiteral("0")}}));

  settings.dvrs[0].streams[id(14)] = QStringLiteral("3");
  settings.dvrs[0].disabledStreams.clear();
  Json::Value document = original;
  trovix::DictionaryDvrChannelBaseLookup writing(test_support::DataPath("introspection/dictionary.json"));
  trovix::ApplicationSettingsToJson(settings, document, writing);
  EXPECT_EQ(document["dvrs"][0]["streams"], ParseJson(R"([[12, 0], [13, "07"], [14, 2]])"));
  EXPECT_EQ(document["dvrs"][1]["streams"], ParseJson(R"([[20, 0]])"));
  EXPECT_EQ(document["dvrs"][1]["channelsSettings"], ParseJson(R"({"useCamera": false})"));
}
#endif

}  // namespace
