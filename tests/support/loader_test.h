// Helpers of the tests that load server configurations (the media-core
// adapter's and the desktop's cross-reader tests). Their programs link
// TestCrashDumpEnvironment: the loader needs the crash-dump manager.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env_guard.h"
#include "json_text.h"
#include "platform/ulxlog/core.h"
#include "test_paths.h"

namespace server_test {

// The variables the loader exports, cleared for the test and restored after.
inline const std::vector<const char*>& ExportedVariables() {
  static const std::vector<const char*> names{"KORVANE_OPENSSL_CA_FILE",
                                              "KORVANE_OPENSSL_CA_PATH",
                                              "KORVANE_OPENSSL_STRICT_CA_VERIFICATION",
                                              "KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION",
                                              "KORVANE_PROXY_RECONNECT_TIMEOUT",
                                              "KORVANE_PROXY_DATA_KEEPALIVE_TIMEOUT",
                                              "KORVANE_PROXY_TIMER_PERIOD",
                                              "KORVANE_PROXY_PING_ANSWER_TIMEOUT",
                                              "KORVANE_VIDEOSERVER_TCP_KEEPALIVE",
                                              "KORVANE_VENDOR",
                                              "KORVANE_DEVICE_MODEL",
                                              "KORVANE_CAMERA_TAG",
                                              "KORVANE_DEVICE_SERIAL_NUMBER",
                                              "KORVANE_DEVICE_SERIAL_NUMBER_FORMAT",
                                              "KORVANE_FIRMWARE_VERSION"};
  return names;
}

// A test that loads configurations: it runs in a directory of its own (the
// loader writes relative log files there), with the loader's environment
// variables cleared, and leaves the logging without sinks.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() : cwd_(dir_.Path()) {
    for (const char* name : ExportedVariables()) {
      env_.push_back(std::make_unique<test_support::EnvGuard>(name, std::nullopt));
    }
  }
  ~LoaderTest() override { ulxlog::LogCore::Get().RemoveAllSinks(); }

  std::string Fixture(const std::string& name) const { return test_support::DataPath("server_config/" + name); }

  test_support::TempDir dir_;
  test_support::CurrentDirGuard cwd_;
  std::vector<std::unique_ptr<test_support::EnvGuard>> env_;
};

}  // namespace server_test
