// The module list of the Analytics tab from the media core's capabilities,
// and the camera records of the overlay preview.
#include <gtest/gtest.h>

#include "analytics/AnalyticsModules.h"
#include "analytics/OverlayPreview.h"
#include "analytics_capabilities.h"
#include "json_text.h"
#include "log_capture.h"

namespace trovix {
// Failed comparisons print the entries.
void PrintTo(const AnalyticsModuleEntry& entry, std::ostream* out) {
  *out << "(" << entry.key.toStdString() << ", " << entry.status << ")";
}
}  // namespace trovix

namespace {

using test_support::ParseJson;
using trovix::AnalyticsModuleEntry;
using Entries = std::vector<AnalyticsModuleEntry>;

// Each pair holds a module type and a status. Only types 2 and 7 are kept, so {2, 1} becomes faces
// with 1 and {7, 2} becomes tampering with 2, in the order the core lists them. The other eight
// pairs leave one message each, also in list order.
TEST(AnalyticsModules, KeptModulesInOrderAndALineForEachOther) {
  test_support::LogCapture log;
  vs_vca::AnalyticsCapabilities capabilities;
  capabilities.valid = true;
  capabilities.modules = {{0, 0}, {2, 1}, {9, 0}, {7, 2}, {1, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {-1, 0}};
  const Entries entries = trovix::GetAnalyticsModuleKeys(capabilities);
  EXPECT_EQ(entries, (Entries{{QStringLiteral("faces"), 1}, {QStringLiteral("tampering"), 2}}));
  EXPECT_EQ(log.Messages("trovix"), (std::vector<std::string>{
                                        "Analytics module [dummy] is not supported in the GUI yet!",
                                        "Unknown analytics module type: 9",
                                        "Analytics module [frame_saver] is not supported in the GUI yet!",
                                        "Analytics module [tampering_detector] is not supported in the GUI yet!",
                                        "Analytics module [camera_tampering] is not supported in the GUI yet!",
                                        "Analytics module [vl_face_best_shot] is not supported in the GUI yet!",
                                        "Analytics module [face_private] is not supported in the GUI yet!",
                                        "Unknown analytics module type: -1",
                                    }));
  // Records() is read without a channel filter, so a warning or error logged anywhere during the
  // call fails here too.
  for (const auto& record : log.Records()) EXPECT_EQ(record.severity, unsigned(ulxlog::kInfo));
}

TEST(AnalyticsModules, AnInvalidOrEmptyListHasNoModules) {
  {
    // The list names both kept modules, yet the false marks it as not valid, and that alone must
    // empty the result. Each scoped object sits in its own block, so one list is gone before the
    // next is set.
    test_support::ScopedAnalyticsCapabilities modules({{2, 0}, {7, 0}}, false);
    EXPECT_TRUE(trovix::GetAnalyticsModules().empty());
    EXPECT_FALSE(trovix::HasAnalyticsModules());
  }
  {
    test_support::ScopedAnalyticsCapabilities modules({});
    EXPECT_FALSE(trovix::HasAnalyticsModules());
  }
  {
    // Type 0 is the dummy of the first test: the core does report a module, but none that the tab
    // keeps, so the answer is still no.
    test_support::ScopedAnalyticsCapabilities modules({{0, 0}});
    EXPECT_FALSE(trovix::HasAnalyticsModules());
  }
  // Asked anew each time.
  test_support::ScopedAnalyticsCapabilities modules({{7, 0}});
  EXPECT_EQ(trovix::GetAnalyticsModules(), (Entries{{QStringLiteral("tampering"), 0}}));
  EXPECT_TRUE(trovix::HasAnalyticsModules());
}

TEST(AnalyticsModules, TheSeamOfTheSettingsDialogsTests) {
  // The switch works on the same state as the core's capabilities: true gives both kept modules
  // with status 0, false gives none. The reset comes last, and the final check relies on the
  // capabilities without an override holding at least one kept module.
  trovix::SetAnalyticsModulesForTesting(true);
  EXPECT_EQ(trovix::GetAnalyticsModules(), (Entries{{QStringLiteral("faces"), 0}, {QStringLiteral("tampering"), 0}}));
  trovix::SetAnalyticsModulesForTesting(false);
  EXPECT_FALSE(trovix::HasAnalyticsModules());
  vs_vca::ResetAnalyticsCapabilitiesForTesting();
  EXPECT_TRUE(trovix::HasAnalyticsModules());
}

TEST(OverlayPreview, TheAnalysedCameraDrawsIntoTheViewportCamera) {
  // In each case only tampering.core.outputs.debug_osd is forced to 0, the id of the viewport
  // camera. Missing objects on the way are created, and a value that is no object, such as the
  // array [1], is replaced.
  const struct {
    const char* name;
    const char* analytics;
    const char* expected;
  } cases[] = {
      {"other modules stay", R"({"tampering": {"enabled": true}, "faces": {"enabled": false}})",
       R"({"tampering": {"enabled": true, "core": {"outputs": {"debug_osd": 0}}}, "faces": {"enabled": false}})"},
      {"a core keeps its members, an old output is replaced",
       R"({"tampering": {"core": {"fps_limit": 5, "outputs": {"debug_osd": 7, "other": 1}}}})",
       R"({"tampering": {"core": {"fps_limit": 5, "outputs": {"debug_osd": 0, "other": 1}}}})"},
      {"no analytics yet", "null", R"({"tampering": {"core": {"outputs": {"debug_osd": 0}}}})"},
      {"objects of the wrong kind on the way", R"({"tampering": {"core": [1]}})",
       R"({"tampering": {"core": {"outputs": {"debug_osd": 0}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trovix::ApplicationSettings::IpCamera device;
    // The preview numbers its cameras itself, so the real id 42 must not show up in the result;
    // the analysed camera becomes 1.
    device.id = utils::EntityId::FromInt(42);
    device.streamHigh.url = "test://?width=64&height=48";
    device.analytics = ParseJson(c.analytics);
    const trovix::OverlayPreview preview = trovix::MakeOverlayPreview(device, "tampering");
    // The picture comes from camera 0, the viewport, while the module runs on camera 1 and draws
    // across into it.
    EXPECT_EQ(preview.stream, utils::StreamId(utils::EntityId::FromInt(0)));
    // An assertion that ends the test, because the two elements are indexed right after it.
    ASSERT_EQ(preview.cameras.size(), 2);
    const trovix::PreviewCamera& analysed = preview.cameras[0];
    const trovix::PreviewCamera& viewport = preview.cameras[1];
    EXPECT_EQ(analysed.camera.id, utils::EntityId::FromInt(1));
    EXPECT_EQ(analysed.camera.streamHigh.url, device.streamHigh.url);
    EXPECT_EQ(analysed.camera.analytics, ParseJson(c.expected));
    EXPECT_EQ(viewport.camera.id, utils::EntityId::FromInt(0));
    EXPECT_EQ(viewport.camera.streamHigh.url, "viewport://");
    for (const trovix::PreviewCamera& camera : preview.cameras) {
      EXPECT_EQ(camera.streams.mask, 1);
      EXPECT_FALSE(camera.streams.preview);
    }
  }
}

}  // namespace
