/*
 * Checks how CProcess starts, waits for, signals and identifies processes, and how it reacts to
 * SIGINT in its own process. Children that must stay alive for a while are shells blocked on a
 * pipe, so the test decides when they end. Work that could disturb the test process, such as
 * changing user or installing a handler, runs inside RunIsolated. The number its body returns
 * comes back as an exit status, 0 for success and another number for each step that can fail.
 */
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CProcess.h"
#include "run_isolated.h"

namespace {

// Turns the outcome of a call into text: the message of a std::runtime_error, or a fixed marker
// when nothing was thrown. Exceptions of other types pass through to the caller.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no error)";
}

// A child whose standard input is a pipe that the test holds open, so the
// child blocks reading it until it is signalled.
class StdinWaiter {
 public:
  StdinWaiter() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The child inherits descriptor 0, so the pipe's read end takes that place just for the
    // launch, and the saved copy then gives the test its own input back.
    const int savedStdin = ::dup(0);
    ::dup2(fds[0], 0);
    // Exit status 3 shows that the shell got past its read, which sets this ending apart from
    // death by a signal.
    handle_ = CProcess::launch("/bin/sh", {"-c", "read line; exit 3"});
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(fds[0]);
    writeEnd_ = fds[1];
  }
  // Closing does not wait for the child, so each test collects it through the handle.
  ~StdinWaiter() { ::close(writeEnd_); }

  CProcessHandle& Handle() { return handle_; }
  // The text must bring its own line feed, because the shell's read goes on waiting until the line
  // is complete.
  void Feed(const std::string& line) {
    EXPECT_EQ(::write(writeEnd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

 private:
  CProcessHandle handle_;
  int writeEnd_ = -1;
};

TEST(BaseProcess, LaunchAndWaitGiveTheChildsExitStatus) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int exitCode;
  };
  // A program that cannot be executed does not make launch fail: the handle still has a positive
  // id, and the failure shows as exit status 72 when the child is waited for.
  const std::vector<Case> cases = {
      {"/bin/true", {}, 0},
      {"/bin/sh", {"-c", "exit 7"}, 7},
      {"sh", {"-c", "test \"$1\" = 'two words'", "sh", "two words"}, 0},  // found along PATH
      {"/nonexistent/program", {"x"}, 72},
  };
  for (const Case& c : cases) {
    CProcessHandle handle = CProcess::launch(c.program, c.arguments);
    EXPECT_GT(handle.id(), 0);
    const int status = CProcess::wait(handle);
    // WEXITSTATUS has a meaning only after a normal exit, so the test stops here otherwise.
    ASSERT_TRUE(WIFEXITED(status)) << c.program;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.program;
    handle.closeHandle();
  }
}

TEST(BaseProcess, WaitingTwiceForOneChildFails) {
  CProcessHandle handle = CProcess::launch("/bin/true", {});
  handle.wait();
  // The first wait has already collected the child's status, and the kernel gives it out just
  // once.
  EXPECT_EQ(ErrorText([&] { handle.wait(); }), "Cannot wait for process " + std::to_string(handle.id()));
}

TEST(BaseProcess, ChildWaitingOnItsInputEndsNormallyWhenFed) {
  StdinWaiter waiter;
  waiter.Feed("go\n");
  const int status = waiter.Handle().wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(BaseProcess, KillAndTerminationRequestSignalABlockedChild) {
  StdinWaiter killed;
  // Nothing is fed to the shell, so only the signal can end it, and the wait status then names
  // that signal.
  EXPECT_EQ(CProcess::kill(killed.Handle().id()), 0);
  int status = killed.Handle().wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  StdinWaiter interrupted;
  // The request arrives as SIGINT, which a process may catch, whereas the SIGKILL above cannot be
  // caught.
  EXPECT_EQ(CProcess::requestTermination(interrupted.Handle().id()), 0);
  status = interrupted.Handle().wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(BaseProcess, SignallingAMissingProcessFails) {
  // Linux keeps process ids at or below 4194304 (2^22), so no process can have this one.
  const std::int32_t beyondPidRange = 99999999;
  EXPECT_EQ(ErrorText([&] { CProcess::kill(beyondPidRange); }), "Process not found");
  EXPECT_EQ(ErrorText([&] { CProcess::requestTermination(beyondPidRange); }), "Process not found");
}

// The signals come from a child that runs as another user than the target: as
// root it becomes "nobody" first (so this runs in CI too); otherwise the target
// is a process of another user.
TEST(BaseProcess, SignallingAForeignProcessNeedsPermission) {
  // Kept apart from 1 and 2, which report a wrong error text, so that the parent can skip the test
  // instead of failing it.
  constexpr int kCannotSwitchUser = 9;
  StdinWaiter ours;
  pid_t target = ours.Handle().id();
  const bool root = ::geteuid() == 0;
  struct stat init {};
  if (!root) {
    if (::stat("/proc/1", &init) != 0 || init.st_uid == ::getuid()) {
      // The shell is let go and collected before the skip, or it would stay behind blocked.
      ours.Feed("end\n");
      ours.Handle().wait();
      GTEST_SKIP() << "no process of another user to signal";
    }
    target = 1;
  }
  const int status = test_support::RunIsolated([&] {
    // The user changes in the isolated child only, so the test process keeps its rights.
    if (!test_support::BecomeUnprivilegedIfRoot()) return kCannotSwitchUser;
    if (ErrorText([&] { CProcess::kill(target); }) != "Have no permission") return 1;
    if (ErrorText([&] { CProcess::requestTermination(target); }) != "Have no permission") return 2;
    return 0;
  });
  // Still alive and waiting: neither signal reached it.
  ours.Feed("end\n");
  // This wait comes before the checks that may leave the test, so the shell is collected on those
  // paths too.
  const int ourStatus = ours.Handle().wait();
  ASSERT_TRUE(WIFEXITED(status)) << "the signalling child was signalled";
  if (WEXITSTATUS(status) == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(WIFEXITED(ourStatus));
  EXPECT_EQ(WEXITSTATUS(ourStatus), 3);
}

// Inside a user namespace that maps a range leaving 65534 out (as many
// containers do), the tests that act as an ordinary user still find one: a
// user of the user database whose ids the namespace maps.
TEST(BaseProcess, AnOrdinaryUserIsFoundInsideAUserNamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "mapping a range of users needs root";
  constexpr int kNoNamespace = 9;
  const int status = test_support::RunIsolated([] {
    // Two pipes keep the steps in order: "ready" tells the parent that the child is in its new
    // namespace, and "mapped" tells the child that its id maps are written. The parent writes them
    // because mapping a whole range needs rights in the outer namespace.
    int ready[2];
    int mapped[2];
    if (::pipe(ready) != 0 || ::pipe(mapped) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
      char c = ::unshare(CLONE_NEWUSER) == 0 ? 'u' : 'n';
      (void)!::write(ready[1], &c, 1);
      // Without a map the child would see the overflow user id instead of 0, so it goes on only
      // after 'm'.
      if (c != 'u' || ::read(mapped[0], &c, 1) != 1 || c != 'm') ::_exit(kNoNamespace);
      if (::geteuid() != 0) ::_exit(2);  // root inside before the switch
      if (!test_support::BecomeUnprivilegedIfRoot()) ::_exit(3);
      ::_exit(::geteuid() != 0 && ::getpwuid(::geteuid()) != nullptr ? 0 : 4);
    }
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c != 'u') {
      ::waitpid(child, nullptr, 0);
      return kNoNamespace;
    }
    // Users and groups 0 to 999: root and the system users, not "nobody".
    const std::string proc = "/proc/" + std::to_string(child);
    // The numbers are the first id inside, the first id outside and the count, so ids 0 to 999
    // keep their values and 65534 has none. The flush sends the line to the kernel before good()
    // is read.
    const auto map = [&](const char* file) {
      std::ofstream out(proc + file);
      out << "0 0 1000\n" << std::flush;
      return out.good();
    };
    const bool written = map("/uid_map") && map("/gid_map");
    // The child is released with 'x' as well, or the waitpid below would never return after a
    // failed map.
    c = written ? 'm' : 'x';
    (void)!::write(mapped[1], &c, 1);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    if (!written) return kNoNamespace;
    return WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 5;
  });
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Ids of 0 and below would address process groups: the caller's own group, or
// every process it may signal.
TEST(BaseProcess, GroupAddressingIdsAreRefused) {
  const int status = test_support::RunIsolated([] {
    // getpid is called inside the isolated child, so the negative id is built from that child's
    // own id.
    for (const std::int32_t pid : {0, -static_cast<std::int32_t>(::getpid())}) {
      if (ErrorText([&] { CProcess::kill(pid); }) != "Process not found") return 1;
      if (ErrorText([&] { CProcess::requestTermination(pid); }) != "Process not found") return 2;
    }
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "the child was signalled";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

int handlerCalls = 0;
void CountTermination() { ++handlerCalls; }

TEST(BaseProcess, TerminationHandlerCallsTheStoredFunction) {
  const int status = test_support::RunIsolated([] {
    if (CProcess::terminationRequested()) return 1;
    if (!CProcess::setTerminationHandler(&CountTermination)) return 2;
    ::raise(SIGINT);
    ::raise(SIGINT);
    // raise returns only after the handler has run, so the count is complete here. Two calls show
    // that the handler stays installed after the first signal.
    if (handlerCalls != 2) return 3;
    return CProcess::terminationRequested() ? 0 : 4;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BaseProcess, TerminationWithoutAFunctionEndsTheProcessAt255) {
  const int status = test_support::RunIsolated([] {
    CProcess::setTerminationHandler(nullptr);
    ::raise(SIGINT);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  // The default action of SIGINT would show as death by a signal, so a normal exit with 255 proves
  // that the handler ended the process. Status 0 would mean that raise had returned.
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST(BaseProcess, IdIsTheCallersProcessId) { EXPECT_EQ(CProcess::id(), ::getpid()); }

}  // namespace
