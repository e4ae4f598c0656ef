// Where the server keeps what it remembers: one data directory it can always
// write, whatever folder it was started in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_guard.h"
#include "headless/run_mode.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

// Runs ServerDataDirectory over a table of configured folder, STATE_DIRECTORY and HOME, from a
// temporary working directory, and expects the first usable source in that order to win.
TEST(ServerDataDirectory, TheConfigurationsThenTheServicesThenTheUsers) {
  const test_support::TempDir startedIn;
  const std::string before = utils::GetCurrentDir();
  ASSERT_TRUE(utils::SetCurrentDir(startedIn.Path()));
  const struct {
    const char* name;
    const char* cwd;
    // An optional keeps a missing variable (nullopt) apart from an empty one (""); both rows must
    // fall through to the folder under HOME.
    std::optional<std::string> stateDirectory;
    std::optional<std::string> home;
    const char* expected;
  } cases[] = {
      {"the configuration's", "/srv/korvane", "/var/lib/korvane-server", "/home/ann", "/srv/korvane"},
      {"the service's", "", "/var/lib/korvane-server", "/home/ann", "/var/lib/korvane-server"},
      {"the first of the service's", "", "/var/lib/korvane-server:/var/lib/other", "/home/ann",
       "/var/lib/korvane-server"},
      {"the user's, without a service's", "", std::nullopt, "/home/ann", "/home/ann/.KorvaneServer"},
      {"the user's, with an empty service's", "", "", "/home/ann", "/home/ann/.KorvaneServer"},
  };
  for (const auto& test : cases) {
    const test_support::EnvGuard state("STATE_DIRECTORY", test.stateDirectory);
    const test_support::EnvGuard home("HOME", test.home);
    // With no configured folder, "/var/lib/korvane-server:/var/lib/other" must yield only the part
    // before the colon, although HOME is set too.
    EXPECT_EQ(video_server_lite::ServerDataDirectory(test.cwd), test.expected) << test.name;
  }
  // The working directory belongs to the whole process, so it is put back before startedIn goes
  // out of scope.
  ASSERT_TRUE(utils::SetCurrentDir(before));
}

}  // namespace
