// The single-instance lock between processes: forked children stand for the
// other instances.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "env_guard.h"
#include "platform/vscore/utils/file.h"
#include "process.h"
#include "run_isolated.h"
#include "shell/InstanceCtl.h"
#include "test_paths.h"

namespace {

// Travels in the same exit status as the values of Status(), so it has to differ from all of them,
// and it must fit the 0..255 that an exit status can carry.
constexpr int kCannotSwitchUser = 9;

class InstanceCtlTest : public ::testing::Test {
 protected:
  // HOME points to the temporary directory before any InstanceCtl is made, so the lock is taken
  // there and not in the home of whoever runs the tests. The data directory is created here as
  // well.
  InstanceCtlTest() : home_("HOME", dir_.Path()) { utils::MakeDirectory(DataDir()); }

  std::string DataDir() const { return dir_.File(".KorvaneServer"); }
  std::string LockFile() const { return DataDir() + "/KorvaneServer.lock"; }
  std::string LockFileText() const {
    std::ifstream file(LockFile());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // The status another process gets.
  static int StatusInAnotherProcess(bool unprivileged = false) {
    // The child makes its own InstanceCtl and hands the status back as its exit code. A child that
    // did not exit normally gives -1, which no exit code can equal.
    const int status = test_support::RunIsolated([unprivileged] {
      if (unprivileged && !test_support::BecomeUnprivilegedIfRoot()) return kCannotSwitchUser;
      return static_cast<int>(trovix::InstanceCtl().Status());
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The order matters: home_ is built from the path of dir_, and as members are destroyed in
  // reverse, it goes before the directory does.
  test_support::TempDir dir_;
  test_support::EnvGuard home_;
};

TEST_F(InstanceCtlTest, ASecondInstanceFindsTheLockHeld) {
  trovix::InstanceCtl first;
  ASSERT_EQ(first.Status(), trovix::kInstanceLocked);
  EXPECT_EQ(LockFileText(), std::to_string(::getpid()));
  EXPECT_EQ(StatusInAnotherProcess(), trovix::kInstanceRunning);
  EXPECT_EQ(LockFileText(), std::to_string(::getpid()));  // left untouched
  struct stat status;
  ASSERT_EQ(::stat(LockFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(InstanceCtlTest, AStaleFileIsTakenAndRewritten) {
  // Ten digits, so that a rewrite without truncation would show: pid 1234 written over them would
  // leave "1234304999".
  std::ofstream(LockFile()) << "4194304999";  // longer than any pid of ours
  trovix::InstanceCtl instance;
  EXPECT_EQ(instance.Status(), trovix::kInstanceLocked);
  EXPECT_EQ(LockFileText(), std::to_string(::getpid()));
}

TEST_F(InstanceCtlTest, TheLockEndsWithItsHolder) {
  { trovix::InstanceCtl first; }
  EXPECT_EQ(StatusInAnotherProcess(), trovix::kInstanceLocked);
  EXPECT_TRUE(utils::IsFileExists(LockFile()));  // the file stays
}

TEST_F(InstanceCtlTest, AReadOnlyDataDirectoryIsAnError) {
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);  // reachable by an unprivileged user
  // Without write permission the lock file cannot be created. Root is not bound by these bits,
  // which is why the child first becomes an unprivileged user.
  ASSERT_EQ(::chmod(DataDir().c_str(), 0555), 0);
  const int status = StatusInAnotherProcess(true);
  ::chmod(DataDir().c_str(), 0755);
  if (status == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_EQ(status, trovix::kInstanceError);
}

TEST_F(InstanceCtlTest, AProgramStartedLaterDoesNotHoldTheLock) {
  std::unique_ptr<test_support::ChildProcess> program;
  {
    trovix::InstanceCtl first;
    ASSERT_EQ(first.Status(), trovix::kInstanceLocked);
    // Started while the lock is held and declared outside the block, so it outlives the holder;
    // sleeping 600 seconds keeps it running during the check that follows.
    program = std::make_unique<test_support::ChildProcess>("sleep", std::vector<std::string>{"600"});
    ASSERT_GT(program->Pid(), 0);
  }
  // The program still runs; had it inherited the lock file, the lock would
  // still be held.
  EXPECT_EQ(StatusInAnotherProcess(), trovix::kInstanceLocked);
}

}  // namespace
