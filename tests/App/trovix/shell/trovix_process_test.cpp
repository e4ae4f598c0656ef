// The trovix program as a child process in a temporary HOME: the ways the
// start-up ends before a window is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env_guard.h"
#include "process.h"
#include "shell/InstanceCtl.h"
#include "test_paths.h"

namespace {

// A file that cannot be opened reads as empty text, so a missing file and an empty one look alike
// here. A check that finds some text therefore also proves that the file exists.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class TrovixProcessTest : public ::testing::Test {
 protected:
  // Without a name this is the directory itself, with no trailing slash. It only builds the path:
  // a test that needs the directory creates it first.
  std::string Data(const std::string& name = std::string()) const {
    return home_.Path() + "/.KorvaneServer" + (name.empty() ? "" : "/" + name);
  }

  // The program's exit code; -1 when it did not exit normally.
  int Run(const std::vector<std::string>& options, const std::string& home = std::string()) const {
    std::vector<std::string> environment{"HOME=" + (home.empty() ? home_.Path() : home), "QT_QPA_PLATFORM=offscreen"};
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      // An unset variable is left out, because getenv() returns null for it and null must not be
      // added to a std::string.
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    const test_support::ProcessResult result =
        test_support::RunProcessWithEnvironment(TROVIX_EXECUTABLE, options, environment);
    // A normal exit code lies between 0 and 255, so -1 never equals a code that a test expects.
    return result.exited ? result.exit_code : -1;
  }

  test_support::TempDir home_;
};

TEST_F(TrovixProcessTest, PostInstallAndPreRemovalEndAtOnceAfterTheMigration) {
  std::filesystem::create_directory(Data());
  std::filesystem::copy_file(test_support::DataPath("legacy_ini/full.ini"), Data("KorvaneServer.ini"));
  EXPECT_EQ(Run({"--post-install", "--pre-rm"}), 0);
  EXPECT_FALSE(std::filesystem::exists(Data("KorvaneServer.lock")));
  EXPECT_FALSE(std::filesystem::exists(Data("videoserver.log")));
  EXPECT_FALSE(std::filesystem::exists(Data("KorvaneServer.ini")));  // migrated
  EXPECT_NE(ReadText(Data("videoserverd.config")).find("\"Gate\""), std::string::npos);
  // The second run finds the .ini file already gone and has to end with 0 all the same.
  EXPECT_EQ(Run({"--pre-rm"}), 0);
  EXPECT_FALSE(std::filesystem::exists(Data("KorvaneServer.lock")));
}

TEST_F(TrovixProcessTest, ASecondInstanceEndsWithZero) {
  // InstanceCtl below runs in this process, so HOME must point to the child's home before it is
  // constructed. Otherwise the two would not compete for the same lock file.
  const test_support::EnvGuard home("HOME", home_.Path());
  std::filesystem::create_directory(Data());
  trovix::InstanceCtl first;
  // If this process did not hold the lock, the child would start as the first instance and the
  // checks below would mean nothing.
  ASSERT_EQ(first.Status(), trovix::kInstanceLocked);
  EXPECT_EQ(Run({}), 0);
  // The lock file still names this process, so the child has not written its own id over it.
  EXPECT_EQ(ReadText(Data("KorvaneServer.lock")), std::to_string(::getpid()));
  EXPECT_FALSE(std::filesystem::exists(Data("videoserver.log")));
}

TEST_F(TrovixProcessTest, AHomeThatIsAFileEndsWithOne) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // child starts. As HOME is then a regular file, no directory can be made below it.
  std::ofstream(home_.File("home")) << "a file";
  EXPECT_EQ(Run({"--post-install"}, home_.File("home")), 1);
}

TEST_F(TrovixProcessTest, TheSilentExitLeavesTheConfigurationAsItWas) {
  std::filesystem::create_directory(Data());
  const std::string text = R"({"cameras": [{"id": 1, "url": "rtsp://10.0.0.7/"}], "account": {"email": ""}})";
  std::ofstream(Data("videoserverd.config")) << text;
  ::chmod(Data("videoserverd.config").c_str(), 0600);
  EXPECT_EQ(Run({"--hide-main-window", "--force-start-broadcast"}), 0);
  EXPECT_EQ(ReadText(Data("videoserverd.config")), text);
  const std::string log = ReadText(Data("videoserver.log"));
  EXPECT_NE(log.find("Starting Korvane Server 3.12.0 Build 8172"), std::string::npos) << log;
  EXPECT_NE(log.find("IS RESTARTED_AFTER_FAIL: 0"), std::string::npos) << log;
  // Unlike the run with --post-install, this one gets as far as writing the lock file, and the
  // file remains after the exit.
  EXPECT_EQ(ReadText(Data("KorvaneServer.lock")).empty(), false);
}

}  // namespace
