// tools/introspect against the fake ONVIF device.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fake_onvif_device.h"
#include "process.h"

namespace {

using test_support::FakeOnvifDevice;

test_support::ProcessResult Introspect(const FakeOnvifDevice& device, std::vector<std::string> extra) {
  std::vector<std::string> args = {"--host", device.Host(), "--http-port", std::to_string(device.Port())};
  args.insert(args.end(), extra.begin(), extra.end());
  return test_support::RunProcess(INTROSPECT_PROGRAM, args);
}

TEST(IntrospectTool, PrintsTheCameraWithThePasswordMasked) {
  FakeOnvifDevice device;
  device.SetLogin("admin", "p@ss");
  const auto run = Introspect(device, {"--user", "admin", "--password", "p@ss", "--channel", "0"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("name: Acme - Cam100 / SN0001\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("main: rtsp://admin:******@127.0.0.1:554/profile1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("video_source: source1\n"), std::string::npos);
  EXPECT_NE(run.out.find("result: 0\n"), std::string::npos);
  EXPECT_EQ(run.out.find("p%40ss"), std::string::npos);
  EXPECT_EQ(run.out.find("p@ss"), std::string::npos);
}

TEST(IntrospectTool, ThePasswordLeavesTheCommandLine) {
  FakeOnvifDevice device;
  device.SetLogin("admin", "p@ss");
  const auto gate = device.Hold("Media", "GetStreamUri");
  test_support::ChildProcess probe(
      INTROSPECT_PROGRAM,
      {"--host", device.Host(), "--http-port", std::to_string(device.Port()), "--user", "admin", "--password=p@ss"});
  ASSERT_TRUE(gate->WaitReached());
  std::ifstream file("/proc/" + std::to_string(probe.Pid()) + "/cmdline");
  const std::string commandLine{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  gate->Open();
  EXPECT_EQ(probe.Wait(), 0);
  const std::string hidden = std::string("--user") + '\0' + "admin" + '\0' + "--password=xxxx" + '\0';
  EXPECT_NE(commandLine.find(hidden), std::string::npos) << commandLine;
  EXPECT_EQ(commandLine.find("p@ss"), std::string::npos) << commandLine;
}

TEST(IntrospectTool, RecorderWithItsChannels) {
  FakeOnvifDevice device(true);
  device.SetProfiles(FakeOnvifDevice::ProfilesOf({"B", "A"}));
  const auto run = Introspect(device, {"--https", "--dvr"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("channels: 2\n"), std::string::npos) << run.out;
  const auto a = run.out.find("channel A:\n  name: Acme - Cam100 / SN0001\n");
  const auto b = run.out.find("channel B:\n");
  ASSERT_NE(a, std::string::npos) << run.out;
  EXPECT_LT(a, b);
  EXPECT_NE(run.out.find("  main: rtsp://127.0.0.1:554/profile1\n", b), std::string::npos);
}

TEST(IntrospectTool, ExitCodeIsTheResult) {
  FakeOnvifDevice device;
  device.SetLogin("admin", "secret");
  const auto refused = Introspect(device, {"--user", "admin", "--password", "wrong"});
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("Incorrect login or password to onvif service"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "result: 1\n");

  const auto noHost = test_support::RunProcess(INTROSPECT_PROGRAM, {"--dvr"});
  EXPECT_EQ(noHost.exit_code, 64);
  EXPECT_NE(noHost.err.find("Usage:"), std::string::npos);
}

}  // namespace
