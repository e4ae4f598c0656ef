// The loader asks the process-wide crash-dump manager for its folder and
// feeds its log ring: every test program of the adapter makes one, with
// dumps off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BreakpadManager.h"
#include "test_paths.h"

namespace {

class CrashDumpEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("KORVANE_DISABLE_BREAKPAD", "1", 1);
    korvane_debug::CreateBreakpadManager(dir_.Path().c_str(), "videoserver");
  }

 private:
  test_support::TempDir dir_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CrashDumpEnvironment);

}  // namespace
