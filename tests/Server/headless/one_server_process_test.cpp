// One built videoserverd per configuration file: a second one started on
// the configuration a running one uses, however its path is spelt, stops at
// once with one line naming the first, and leaves the first one's log,
// archive and state file alone; one killed with -9 keeps no later one from
// starting; one on another configuration runs beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "env_guard.h"
#include "process.h"
#include "spin_until.h"
#include "test_paths.h"
#include "utils/file_security.h"

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Every entry below the folder with its content (directories: "/").
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    tree[path.substr(folder.size())] = entry.is_directory() ? "/" : test_support::ReadFile(path);
  }
  return tree;
}

class OneServer : public ::testing::Test {
 protected:
  OneServer() {
    ::mkdir(dir_.File("home").c_str(), 0755);
    Configure(config_, log_, archive_);
  }

  // A configuration whose archive is opened at the start, recorded by no
  // camera.
  static void Configure(const std::string& config, const std::string& log, const std::string& archive) {
    std::ofstream(config) << R"({"system": {"cloudConfig": false, "timezone": "UTC"}, "logging": {"path": ")" << log
                          << R"("}, "archives": [{"id": 1, "path": ")" << archive
                          << R"(", "criticalAvailDiskSpace": -1}], "cameras": []})";
  }
  std::vector<std::string> Environment() const {
    return {"TROVIX_CORE_RECORDING=on",  "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
            "HOME=" + dir_.File("home"), "STATE_DIRECTORY=",    "TZ=UTC"};
  }
  // The log holds the line as often as asked, or the time ran out.
  bool Logged(const std::string& log, const std::string& line, std::size_t times = 1) const {
    return test_support::SpinUntil([&] { return Count(test_support::ReadFile(log), line) >= times; });
  }
  // The server's published state; the reader's answer (0 or -1) when none.
  std::string PublishedState(const std::string& config) const {
    std::string state;
    const int read = utils::ReadSharedStateFile(utils::ServerStateName(config), utils::kServerStateMaxPayload, state);
    return read == 1 ? state : std::to_string(read);
  }
  // Run to its end; one that runs instead of stopping is ended by timeout(1)
  // within a generous bound, so that the test fails rather than waits.
  test_support::ProcessResult RunSecond(const std::string& config) const {
    return test_support::RunProcess("/usr/bin/timeout", {"60", VIDEOSERVERD_EXECUTABLE, "--config-filename", config},
                                    Environment());
  }

  test_support::TempDir dir_;
  const std::string config_ = dir_.File("server.config");
  const std::string log_ = dir_.File("server.log");
  const std::string archive_ = dir_.File("archive");
  const std::string claim_ = dir_.File(utils::ServerStateName(config_) + ".server");
  const std::string started_ = "Video server is started.";
  // Where this process reads the published state.
  const test_support::EnvGuard stateDir_{"KORVANE_STATE_DIR", dir_.Path()};
};

TEST_F(OneServer, ASecondServerOfTheConfigurationStopsAtOnceNamingTheFirst) {
  test_support::ChildProcess first(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment());
  ASSERT_TRUE(Logged(log_, started_)) << test_support::ReadFile(log_);
  ASSERT_TRUE(test_support::SpinUntil([&] { return PublishedState(config_) == "offline"; }));
  ASSERT_TRUE(std::filesystem::exists(archive_ + "/archive.id"));
  const std::map<std::string, std::string> archive = Snapshot(archive_);

  ASSERT_EQ(::symlink(config_.c_str(), dir_.File("linked.config").c_str()), 0);
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(config_.c_str(), resolved), nullptr);
  const std::string line = std::string(VIDEOSERVERD_EXECUTABLE) + ": another server (pid " +
                           std::to_string(first.Pid()) + ") already runs the configuration `" + resolved + "'\n";
  const struct {
    const char* name;
    std::string config;
    bool claimOfAnotherUser = false;  // root only
  } cases[] = {
      {"the same path", config_},
      {"through a symbolic link", dir_.File("linked.config")},
      {"spelt with a dot", dir_.Path() + "/./server.config"},
      // As the packaged service's user holds it while root starts one by hand.
      {"a claim of another user", config_, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.claimOfAnotherUser && (::geteuid() != 0 || ::chown(claim_.c_str(), 65534, 65534) != 0)) {
      std::cout << "not tried, it needs root: " << test.name << std::endl;
      continue;
    }
    const test_support::ProcessResult second = RunSecond(test.config);
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, line);
    // Nothing of it reached the first one's files.
    EXPECT_EQ(Count(test_support::ReadFile(log_), "Build at: "), 1u) << test_support::ReadFile(log_);
    EXPECT_EQ(Count(test_support::ReadFile(log_), " ERROR "), 0u) << test_support::ReadFile(log_);
    EXPECT_EQ(Snapshot(archive_), archive);
    EXPECT_EQ(PublishedState(config_), "offline");
  }
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(claim_));
}

// What a server killed with -9 leaves is no claim: the next one starts, and
// claims the configuration in its turn, so that a third one stops at once
// naming it.
TEST_F(OneServer, AServerKilledWithNineKeepsNoneFromStarting) {
  {
    test_support::ChildProcess killed(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment());
    ASSERT_TRUE(Logged(log_, started_)) << test_support::ReadFile(log_);
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(), -1);
  }
  ASSERT_TRUE(std::filesystem::exists(claim_));
  test_support::ChildProcess next(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment());
  EXPECT_TRUE(Logged(log_, started_, 2)) << test_support::ReadFile(log_);
  const test_support::ProcessResult third = RunSecond(config_);
  ASSERT_TRUE(third.exited);
  EXPECT_EQ(third.exit_code, 1);
  EXPECT_NE(third.err.find("another server (pid " + std::to_string(next.Pid()) + ") already runs the configuration"),
            std::string::npos)
      << third.err;
  EXPECT_EQ(Count(test_support::ReadFile(log_), "Build at: "), 2u) << test_support::ReadFile(log_);
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(), 0);
}

// A server of another configuration file is no second server.
TEST_F(OneServer, ServersOfTwoConfigurationsRunSideBySide) {
  const std::string otherConfig = dir_.File("other.config");
  const std::string otherLog = dir_.File("other.log");
  Configure(otherConfig, otherLog, dir_.File("other-archive"));
  test_support::ChildProcess first(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment());
  test_support::ChildProcess other(VIDEOSERVERD_EXECUTABLE, {"--config-filename", otherConfig}, Environment());
  EXPECT_TRUE(Logged(log_, started_)) << test_support::ReadFile(log_);
  EXPECT_TRUE(Logged(otherLog, started_)) << test_support::ReadFile(otherLog);
  first.Signal(SIGTERM);
  other.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(other.Wait(), 0);
}

}  // namespace
