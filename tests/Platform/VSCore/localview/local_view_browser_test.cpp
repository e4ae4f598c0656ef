// The local view in a real browser: Debian's Chromium, headless, driven by
// playwright-core from the tools folder (scripts/setup installs both), walks
// through login, the camera list and logout against the service on
// 127.0.0.1, and leaves screenshots of the pages in the build's screens
// folder.
#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/vscore/local_view.h"
#include "platform/vscore/local_view_password.h"
#include "process.h"

namespace {

constexpr char kPassword[] = "browser walk";
constexpr char kChromium[] = "/usr/bin/chromium";

std::string NodeModules() { return std::string(TROVIX_TOOLS_DIR) + "/node_modules"; }

TEST(LocalViewBrowser, LogInSeeTheCamerasLogOut) {
  ASSERT_EQ(::access(kChromium, X_OK), 0) << "Debian's chromium is missing (run scripts/setup)";
  ASSERT_EQ(::access((NodeModules() + "/playwright-core/package.json").c_str(), R_OK), 0)
      << "playwright-core is missing in " << NodeModules() << " (run scripts/setup)";
  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  options.port = 0;
  options.cameras = [] {
    return std::vector<local_view::CameraEntry>{
        {"1", "Front door", ""}, {"2", "Yard", "recording"}, {"3", "<img src=x onerror=alert(1)>", ""}};
  };
  local_view::Service service(options);
  ASSERT_TRUE(service.Start());
  const std::string url = "http://127.0.0.1:" + std::to_string(service.Port()) + "/";

  const test_support::ProcessResult run = test_support::RunProcess(
      TROVIX_NODE, {TROVIX_LOCAL_VIEW_WALK, NodeModules(), url, kPassword, TROVIX_SCREENS_DIR});
  Json::Value seen;
  std::istringstream in(run.out);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &seen, nullptr)) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  ASSERT_FALSE(seen["steps"].empty()) << run.out;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  ASSERT_EQ(seen["names"].size(), 3u);
  EXPECT_EQ(seen["names"][0].asString(), "Front door");
  EXPECT_EQ(seen["names"][2].asString(), "<img src=x onerror=alert(1)>");
  EXPECT_EQ(seen["states"][0].asString(), "State unknown");
  EXPECT_EQ(seen["states"][1].asString(), "Recording");
  EXPECT_TRUE(seen["consoleErrors"].empty()) << seen["consoleErrors"].toStyledString();
}

}  // namespace
