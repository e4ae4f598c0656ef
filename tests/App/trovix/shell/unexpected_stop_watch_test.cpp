// The rule of what a user is told about a server that stops unexpectedly,
// over sequences of status polls and the user's own starts and stops.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/UnexpectedStopWatch.h"

namespace {

// Steps: "run N" (a poll: running, N restarts so far), "restarting",
// "failed", "stopped" (polls), "start" and "stop" (the user's). The result
// has one letter per step: "-" nothing, "S" stopped unexpectedly, "R"
// restarted, "F" not restarted.
std::string Notices(const std::string& steps) {
  trovix::UnexpectedStopWatch watch;
  std::istringstream in(steps);
  std::string result;
  std::string step;
  while (in >> step) {
    trovix::UnexpectedStopNotice_t notice = trovix::kNoNotice;
    if (step == "run") {
      int restarts = 0;
      in >> restarts;
      notice = watch.Observe({trovix::kHealthRunning, restarts});
    } else if (step == "restarting") {
      notice = watch.Observe({trovix::kHealthRestarting, 0});
    } else if (step == "failed") {
      notice = watch.Observe({trovix::kHealthFailed, 0});
    } else if (step == "stopped") {
      notice = watch.Observe({trovix::kHealthNotRunning, 0});
    } else if (step == "missing") {
      notice = watch.Observe({trovix::kHealthScriptMissing, 0});
    } else if (step == "start") {
      watch.OnStartRequested();
    } else if (step == "stop") {
      watch.OnStopRequested();
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
    result += "-SRF"[notice];
  }
  return result;
}

TEST(UnexpectedStopWatch, TellsEachUnexpectedStopOnceWithItsOutcome) {
  struct Case {
    const char* what;
    const char* steps;
    const char* notices;
  };
  const std::vector<Case> cases{
      {"a crash, restarted", "run 0 restarting restarting run 1 run 1", "-S-R-"},
      {"a restart between two polls", "run 0 run 1 run 1 run 2", "-R-R"},
      {"given up", "run 0 restarting failed failed", "-SF-"},
      {"given up without a pending restart", "run 0 failed", "-F"},
      {"given up before the program started", "failed failed", "F-"},
      {"being restarted as the program starts", "restarting run 1", "SR"},
      {"restarted before the program started", "run 3 run 3", "--"},
      {"the script missing for a while", "missing run 3 missing run 3", "----"},
      {"the user's stop", "run 0 stop stopped", "---"},
      {"the user's stop ending in a failure", "run 0 stop failed failed", "----"},
      {"stopped by someone during the restart delay", "run 0 restarting stopped run 0", "-S--"},
      {"the user's start after a failure", "failed start run 0 restarting run 1", "F--SR"},
      {"a second failure after a start elsewhere", "failed stopped run 0 restarting failed", "F--SF"},
      {"a lower count after a start elsewhere", "run 2 stopped run 0 run 1", "---R"},
  };
  for (const Case& c : cases) EXPECT_EQ(Notices(c.steps), c.notices) << c.what << ": " << c.steps;
}

TEST(UnexpectedStopWatch, SaysWhatHappenedInPlainWords) {
  EXPECT_TRUE(trovix::UnexpectedStopText(trovix::kNoNotice).isEmpty());
  EXPECT_EQ(trovix::UnexpectedStopText(trovix::kRestartedAfterStop).toStdString(),
            "The video server stopped unexpectedly and was restarted.");
  EXPECT_EQ(trovix::UnexpectedStopText(trovix::kNotRestarted).toStdString(),
            "The video server stopped unexpectedly and could not be restarted. Cameras are not recorded until it "
            "is started again.");
}

}  // namespace
