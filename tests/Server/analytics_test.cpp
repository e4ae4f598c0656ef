// Analytics processors of a camera and its software motion detector.
#include <gtest/gtest.h>

#include "adapter_test_util.h"
#include "json_text.h"
#include "video_server_lite/analytics.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using video_server_lite::Settings;

// Feeds analytics configurations and motion detector settings to the functions that hand them to
// the core, and reads back the AddAnalyticsProcessor calls which the core recorded. Processors
// lists the names in call order, refused calls included, and checks that each call was for stream
// 12, so the tests here use that number for their camera. The table tests recreate the application
// for each case, since records would otherwise add up from one case to the next.
class Analytics : public AdapterTest {
 protected:
  std::vector<std::string> Processors() const {
    std::vector<std::string> names;
    for (const auto& module : Core().Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor")) {
      EXPECT_EQ(module.streamId, utils::StreamId(Id(12)));
      names.push_back(module.name);
    }
    return names;
  }
};

TEST_F(Analytics, ProcessorsTable) {
  struct Case {
    const char* what;
    std::string analytics;
    // The core's results for its successive calls, in order. Where none are given the calls
    // succeed, as the first case shows by logging no failure.
    std::vector<bool> answers;
    // The names the core was asked for, after the conversion of legacy ones. The failure message
    // keeps the name as configured: a refused "tevian_faces" is "faces" here and "tevian_faces" in
    // the log.
    std::vector<std::string> processors;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"global is refused",
       R"({"faces": {}, "global": {}, "tampering": {}})",
       {},
       {"faces", "tampering"},
       {"AddAnalyticsProcessor: streamId: 12, check name: faces",
        "AddAnalyticsProcessor: streamId: 12, check name: global",
        "AddAnalyticsProcessor: processor named 'global' is not allowed, skipping...",
        "AddAnalyticsProcessor: streamId: 12, check name: tampering"}},
      {"legacy name refused by the core",
       R"({"tevian_faces": {}})",
       {false},
       {"faces"},
       {"AddAnalyticsProcessor: streamId: 12, check name: tevian_faces",
        "AddAnalyticsProcessor: legacy processor 'tevian_faces' was converted to 'faces' for streamId: 12",
        "AddAnalyticsProcessor: failed for camera 12, processorName: tevian_faces"}},
      {"both faces names, in member order",
       R"({"plugin_faces": {}, "faces": {}})",
       {true, false},
       {"faces", "faces"},
       {"AddAnalyticsProcessor: streamId: 12, check name: faces",
        "AddAnalyticsProcessor: streamId: 12, check name: plugin_faces",
        "AddAnalyticsProcessor: legacy processor 'plugin_faces' was converted to 'faces' for streamId: 12",
        "AddAnalyticsProcessor: failed for camera 12, processorName: plugin_faces"}},
      {"empty object", "{}", {}, {}, {}},
      {"null", "null", {}, {}, {}},
      {"array", R"([{"faces": {}}])", {}, {}, {}},
  };
  for (const Case& c : cases) {
    Recreate();
    // Recreate replaces the journal and the core but not the log capture, which would still hold
    // the messages of the case before.
    log_.Clear();
    Core().ScriptResults("AddAnalyticsProcessor", c.answers);
    // JsonCpp keeps object members sorted by key, not in the order of the text. "faces" therefore
    // goes ahead of "plugin_faces" and gets the first answer, true, while the converted one gets
    // false.
    video_server_lite::AddAnalyticsProcessors(Id(12), test_support::ParseJson(c.analytics));
    EXPECT_EQ(Processors(), c.processors) << c.what;
    EXPECT_EQ(Logged(), c.logged) << c.what;
  }
}

TEST_F(Analytics, ModuleSettingsAreTheMemberValue) {
  video_server_lite::AddAnalyticsProcessors(Id(12), test_support::ParseJson(R"({"faces": {"gpu": true}})"));
  EXPECT_EQ(Core().Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor")[0].settings,
            test_support::ParseJson(R"({"gpu": true})"));
  EXPECT_EQ(video_server_lite::ConvertLegacyAnalyticsKey("tevian_faces"), "faces");
  EXPECT_EQ(video_server_lite::ConvertLegacyAnalyticsKey("plugin_faces"), "faces");
  EXPECT_EQ(video_server_lite::ConvertLegacyAnalyticsKey("tampering"), "tampering");
}

TEST_F(Analytics, MotionDetectorAlgorithmTable) {
  struct Case {
    std::string mdType;
    bool cameraMotion;
    std::string algorithm;  // "" no module
  };
  // The type counts only while the camera's motion detector is in use: "dahua" then gives no
  // software module, but "default" once the flag is false. An empty type stands for "default", and
  // "standart" is passed on under that spelling while "standard" gives no module.
  const Case cases[] = {
      {"default", true, "default"}, {"standart", true, "standart"}, {"standard", true, ""},      {"dahua", true, ""},
      {"", true, "default"},        {"standard", false, "default"}, {"dahua", false, "default"},
  };
  for (const Case& c : cases) {
    Recreate();
    Settings::Camera camera = MakeCamera(12);
    camera.mdType = c.mdType;
    camera.useCameraMotionDetector = c.cameraMotion;
    video_server_lite::AddSoftwareMotionDetector(camera);
    const auto modules = Core().Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor");
    if (c.algorithm.empty()) {
      EXPECT_TRUE(modules.empty()) << c.mdType;
      continue;
    }
    ASSERT_EQ(modules.size(), 1u) << c.mdType;
    EXPECT_EQ(modules[0].name, "motion_detector");
    EXPECT_EQ(modules[0].settings["alg"], c.algorithm) << c.mdType << " " << c.cameraMotion;
  }
}

TEST_F(Analytics, MotionDetectorSettings) {
  Settings::Camera camera = MakeCamera(12);
  camera.mdSensitivity = 100;
  video_server_lite::AddSoftwareMotionDetector(camera);
  camera.mdExcludedZoneList = {{10, 20, 30, 40}};
  // Called a second time on the same core, so both modules are recorded and differ by the zones
  // set in between.
  video_server_lite::AddSoftwareMotionDetector(camera);
  const auto modules = Core().Records<vs_vca::ModuleSettings>("AddAnalyticsProcessor");
  ASSERT_EQ(modules.size(), 2u);
  Json::Value expected = test_support::ParseJson(R"({
    "enabled": true, "alg": "default",
    "core": {"use_stream": "auto", "ondemand": true, "min_input_frame_width": 320,
             "min_input_frame_height": 240, "fps_limit": 4, "downscale_width_limit": 720,
             "count_fps": true, "fps_report_period_ms": 5000},
    "exluded_zones": []})");
  // JsonCpp counts a signed and an unsigned number as unequal, and the parser would make 100 a
  // signed one.
  expected["sensitivity"] = Json::UInt(100);  // an unsigned number
  EXPECT_EQ(modules[0].settings, expected);
  EXPECT_TRUE(modules[0].settings["exluded_zones"].isArray());
  // The expectation uses the detector's own conversion, so this checks that the zones are passed
  // on, not how a rectangle is written.
  EXPECT_EQ(modules[1].settings["exluded_zones"],
            vid_db::motion_detector::RectangleListToJson(camera.mdExcludedZoneList));
}

}  // namespace
