// The sensors section of the configuration.
#include <gtest/gtest.h>

#include "json_text.h"
#include "log_capture.h"
#include "platform/viddb/sensors.h"

namespace {

using test_support::ParseJson;
using vid_db::sensors::Sensor;

TEST(Sensors, Reading) {
  const std::string kFailed = "<vid_db::sensors> Failed to load sensors configuration from JSON file.";
  const struct {
    const char* json;
    std::vector<Sensor> sensors;
    bool logged;
  } cases[] = {
      {R"({})", {}, true},
      {R"({"sensors": {}})", {}, true},
      {R"(null)", {}, true},
      {R"({"sensors": []})", {}, false},
      {R"({"sensors": [{"name": "door", "id": 4, "isEnabled": false, "cameraIdList": [1, 2]}, 7,
                       {"name": "window"}]})",
       {{"door", 4, false, {1, 2}}, {"window", -1, true, {}}},
       false},
      {R"({"sensors": [{"id": 5000000000, "cameraIdList": "none"}]})", {{"", 5000000000, true, {}}}, false},
  };
  for (const auto& c : cases) {
    test_support::LogCapture capture;
    const Json::Value config = ParseJson(c.json);
    const Json::Value before = config;
    std::vector<Sensor> sensors{{"old", 1, true, {}}};
    vid_db::sensors::SensorsFromJson(config, sensors);
    EXPECT_EQ(sensors, c.sensors) << c.json;
    EXPECT_EQ(capture.Contains(kFailed), c.logged) << c.json;
    EXPECT_EQ(config, before) << c.json;
  }
  std::vector<Sensor> kept{{"old", 1, true, {}}};
  EXPECT_THROW(vid_db::sensors::SensorsFromJson(ParseJson(R"({"sensors": [{"id": "x"}]})"), kept), Json::Exception);
  EXPECT_EQ(kept.size(), 1u);
}

TEST(Sensors, WritingAndReadingBack) {
  const std::vector<Sensor> sensors{{"door", 4, false, {1, 2}}, {"window", -1, true, {}}};
  Json::Value config = ParseJson(R"({"cameras": [], "sensors": "replaced"})");
  vid_db::sensors::SensorsToJson(sensors, config);
  EXPECT_EQ(config, ParseJson(R"({"cameras": [], "sensors": [
      {"name": "door", "id": 4, "isEnabled": false, "cameraIdList": [1, 2]},
      {"name": "window", "id": -1, "isEnabled": true}]})"));
  std::vector<Sensor> read;
  vid_db::sensors::SensorsFromJson(config, read);
  EXPECT_EQ(read, sensors);

  vid_db::sensors::SensorsToJson({}, config);
  EXPECT_EQ(config, ParseJson(R"({"cameras": []})"));
  Json::Value notAnObject(Json::arrayValue);
  vid_db::sensors::SensorsToJson(sensors, notAnObject);
  EXPECT_EQ(notAnObject, Json::Value(Json::arrayValue));
}

}  // namespace
