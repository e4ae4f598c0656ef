// Two built videoserverd on one machine, each with its own configuration,
// archives and start folder, started together as one user: without "cwd"
// both keep what they remember of their archives in the one
// ~/.KorvaneServer, and both publish their state in the one state folder.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "env_guard.h"
#include "server_process.h"
#include "spin_until.h"
#include "test_paths.h"
#include "utils/file_security.h"

namespace {

constexpr char kMemory[] = "home/.KorvaneServer/archive-identities.json";

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::istringstream in(text);
  std::string errors;
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

// One of the two servers: its configuration, log, local view and start
// folder below the test's folder, under its own name.
class Server {
 public:
  Server(const test_support::TempDir& dir, std::string name)
      : dir_(dir),
        name_(std::move(name)),
        config_(dir.File(name_ + ".config")),
        log_(dir.File(name_ + ".log")),
        startIn_(dir.File("start-" + name_)) {
    ::mkdir(startIn_.c_str(), 0755);
  }

  const std::string& Config() const { return config_; }
  // Writes the configuration: the folders as its archives, recorded by no
  // camera (the server opens every archive switched on at its start).
  void Configure(const std::vector<std::string>& folders) const {
    std::ofstream out(config_);
    out << R"({"system": {"cloudConfig": false, "timezone": "UTC"}, "logging": {"path": ")" << log_
        << R"("}, "archives": [)";
    for (std::size_t i = 0; i < folders.size(); ++i) {
      out << (i == 0 ? "" : ", ") << R"({"id": )" << i + 1 << R"(, "name": "Archive )" << i + 1 << R"(", "path": ")"
          << folders[i] << R"(", "useArchive": true, "criticalAvailDiskSpace": -1})";
    }
    out << R"(], "cameras": [], "localView": )" << view_.Json() << "}";
  }
  void Start() {
    process_ = std::make_unique<test_support::ServerProcess>(
        VIDEOSERVERD_EXECUTABLE, config_, log_, view_, startIn_,
        std::vector<std::string>{"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
                                 "HOME=" + dir_.File("home"), "STATE_DIRECTORY=", "TZ=UTC"});
  }
  bool Up() const { return process_->Up(); }
  int Stop() {
    const int code = process_->Stop();
    process_.reset();
    return code;
  }
  std::string LogText() const { return process_ ? process_->LogText() : std::string(); }
  // What it publishes in its state file: the payload, or the reader's
  // answer (0 or -1) when there is none.
  std::string PublishedState() const {
    std::string state;
    const int read = utils::ReadSharedStateFile(utils::ServerStateName(config_), utils::kServerStateMaxPayload, state);
    return read == 1 ? state : std::to_string(read);
  }

 private:
  const test_support::TempDir& dir_;
  const std::string name_;
  const std::string config_;
  const std::string log_;
  const std::string startIn_;
  const test_support::ServerProcess::LocalView view_;
  std::unique_ptr<test_support::ServerProcess> process_;
};

class TwoServers : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir(dir_.File("home").c_str(), 0755); }

  test_support::TempDir dir_;
  // This process reads the state files where the servers write them.
  const test_support::EnvGuard stateDir_{"KORVANE_STATE_DIR", dir_.Path()};
  Server first_{dir_, "first"};
  Server second_{dir_, "second"};
};

// Started together 20 times, each with a new archive folder every time: the
// shared memory keeps every folder either of them remembered.
TEST_F(TwoServers, StartedTogetherTheyLoseNoFolderFromTheirSharedMemory) {
  constexpr int kStarts = 20;
  std::vector<std::string> remembered;
  int lost = 0;
  for (int start = 0; start < kStarts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    const std::string firstFolder = dir_.File("first-" + std::to_string(start));
    const std::string secondFolder = dir_.File("second-" + std::to_string(start));
    first_.Configure({firstFolder});
    second_.Configure({secondFolder});
    first_.Start();
    second_.Start();
    ASSERT_TRUE(first_.Up()) << first_.LogText();
    ASSERT_TRUE(second_.Up()) << second_.LogText();
    const std::string logs = first_.LogText() + second_.LogText();
    EXPECT_EQ(logs.find("cannot be remembered"), std::string::npos) << logs;
    EXPECT_EQ(first_.Stop(), 0);
    EXPECT_EQ(second_.Stop(), 0);
    remembered.push_back(firstFolder);
    remembered.push_back(secondFolder);
    const Json::Value memory = ParseJson(test_support::ReadFile(dir_.File(kMemory)));
    lost = 0;
    for (const std::string& folder : remembered) lost += memory.isMember(folder) ? 0 : 1;
    EXPECT_EQ(lost, 0) << test_support::ReadFile(dir_.File(kMemory));
  }
  std::cout << "two servers started together " << kStarts << " times: " << lost << " of " << remembered.size()
            << " folders lost from their memory\n";
}

// Each publishes its state in a file of its own; stopping one removes its
// own file and leaves the other's, which the other goes on writing.
TEST_F(TwoServers, EachPublishesItsOwnStateAndStoppingOneLeavesTheOther) {
  first_.Configure({dir_.File("first-archive")});
  second_.Configure({dir_.File("second-archive")});
  first_.Start();
  second_.Start();
  ASSERT_TRUE(first_.Up()) << first_.LogText();
  ASSERT_TRUE(second_.Up()) << second_.LogText();
  EXPECT_NE(utils::ServerStateName(first_.Config()), utils::ServerStateName(second_.Config()));
  // The simulated core is never connected.
  EXPECT_TRUE(test_support::SpinUntil([&] { return first_.PublishedState() == "offline"; }));
  EXPECT_TRUE(test_support::SpinUntil([&] { return second_.PublishedState() == "offline"; }));
  const std::string log = first_.LogText() + second_.LogText();
  EXPECT_EQ(log.find("Failed to create state server!"), std::string::npos) << log;

  EXPECT_EQ(first_.Stop(), 0);
  EXPECT_EQ(first_.PublishedState(), "-1");
  EXPECT_EQ(second_.PublishedState(), "offline");
  // The one still running writes a file that is there: its own, rewritten.
  const std::string file = dir_.File(utils::ServerStateName(second_.Config()));
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(before.st_nlink, 1u);
  EXPECT_EQ(second_.Stop(), 0);
  EXPECT_EQ(second_.PublishedState(), "-1");
}

}  // namespace
