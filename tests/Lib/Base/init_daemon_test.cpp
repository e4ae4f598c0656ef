/*
 * Checks how CInitDaemon obeys its commands, guards its pid file and turns a process into a
 * daemon. Each Start runs in a forked child, whose exit code and captured output carry the result
 * back, because memory is not shared after the fork. The longest test follows one daemon from a
 * stale pid file through inspection and a refused second start to Stop, with one byte through a
 * named pipe marking each handover.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CInitDaemon.h"
#include "test_paths.h"

namespace {

struct ChildResult {
  int status = 0;
  std::string output;
};

// On a pipe the loop ends only when every copy of the write end is closed; a read error ends it
// too.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

// Runs the body in a forked child with its standard output captured, so that
// a daemonising start never turns the test process itself into a daemon.
ChildResult RunInChild(const std::function<int()>& body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // Text still buffered here would be copied into the child and turn up in the captured output.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    const int result = body();
    std::fflush(stdout);
    ::_exit(result);
  }
  ::close(fds[1]);
  ChildResult result;
  // Reads before waiting, since a child that fills the pipe would block until someone empties it.
  // A daemon started by the body inherits the write end too, so this returns only after it has
  // closed its copies.
  result.output = ReadAll(fds[0]);
  ::close(fds[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

// -1 stands for a child that did not exit normally, such as one killed by a signal, and matches no
// real exit code.
int ExitCode(const ChildResult& result) { return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1; }

using test_support::ReadFile;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Gives the number of a process that has ended. The waitpid matters: until it is reaped, a dead
// child still counts as existing for kill with signal 0.
pid_t StalePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(BaseInitDaemon, StopAndRestartReadThePidOfTheRunningDaemon) {
  test_support::TempDir dir;
  const std::string directory = dir.Path() + "/";
  WriteFile(dir.File("served.pid"), "1234\n");
  struct Case {
    const char* action;
    int result;
    int pid;
    std::string output;
  };
  // Case is ignored in the action, and an unknown one returns 0 with the usage text yet still
  // yields the pid.
  const Case cases[] = {
      {"STOP", 3, 1234, ""},
      {"stop", 3, 1234, ""},
      {"Restart", 4, 1234, ""},
      {"restarted", 0, 1234, "InitDaemon usage: [stop|restart|restarted]"},
      {"status", 0, 1234, "InitDaemon usage: [stop|restart|restarted]"},
  };
  for (const Case& c : cases) {
    const ChildResult child = RunInChild([&] {
      CInitDaemon daemon;
      std::int32_t pid = -1;
      const int result = daemon.Start(c.action, "served", pid, directory.c_str());
      // The exit code is taken by the result, so the pid travels as text; the bar parts it from
      // what Start printed.
      std::printf("|%d", pid);
      return result;
    });
    EXPECT_EQ(ExitCode(child), c.result) << c.action;
    EXPECT_EQ(child.output, c.output + "|" + std::to_string(c.pid)) << c.action;
  }
  EXPECT_EQ(ReadFile(dir.File("served.pid")), "1234\n");
}

TEST(BaseInitDaemon, StopWithoutAPidFileSaysTheProgramIsNotRunning) {
  test_support::TempDir dir;
  const std::string directory = dir.Path() + "/";
  const ChildResult child = RunInChild([&] {
    CInitDaemon daemon;
    std::int32_t pid = -1;
    const int result = daemon.Start("stop", "served", pid, directory.c_str());
    // Folds the pid check into the exit code: 99 appears if Start did not set pid to 0.
    return pid == 0 ? result : 99;
  });
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(child.output, "InitDaemon: Pid file not found. May be the served is not running!\n");
}

TEST(BaseInitDaemon, OverlongNamesAndPathsAreRefusedWithoutTouchingFiles) {
  test_support::TempDir dir;
  const std::string directory = dir.Path() + "/";
  const std::string longDirectory = directory + std::string(500, 'd') + "/";
  struct Case {
    std::string name;
    std::string directory;
  };
  const Case cases[] = {{std::string(65, 'n'), directory}, {"served", longDirectory}};
  for (const Case& c : cases) {
    const ChildResult child = RunInChild([&] {
      CInitDaemon daemon;
      std::int32_t pid = -1;
      return daemon.Start(nullptr, c.name.c_str(), pid, c.directory.c_str());
    });
    EXPECT_EQ(ExitCode(child), 0);
    EXPECT_EQ(child.output, "");
  }
  EXPECT_FALSE(Exists(directory + std::string(65, 'n') + ".pid"));

  // 64 characters are still a name.
  const ChildResult child = RunInChild([&] {
    CInitDaemon daemon;
    std::int32_t pid = -1;
    return daemon.Start("stop", std::string(64, 'n').c_str(), pid, directory.c_str());
  });
  // A refused name prints nothing, so this message shows that the name got as far as the file
  // lookup.
  EXPECT_NE(child.output.find("Pid file not found"), std::string::npos);
}

TEST(BaseInitDaemon, PidFileOfALivingProcessOrUnreadableMakesTheStartFail) {
  test_support::TempDir dir;
  const std::string directory = dir.Path() + "/";
  const std::string path = dir.File("served.pid");
  struct Case {
    std::string content;
    std::string output;
  };
  // The test process itself stays alive during the child's run, which makes its pid a living owner
  // of the file.
  const std::string self = std::to_string(::getpid());
  const Case cases[] = {
      {self + "\n",
       "Pid file: " + path + "\nInit daemon: Pid файл " + path + " уже создан процессом с PID " + self + ".\n\n"},
      {"", "Pid file: " + path + "\nInit daemon: Could not read pid file"},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.content);
    const ChildResult child = RunInChild([&] {
      CInitDaemon daemon;
      std::int32_t pid = -1;
      return daemon.Start("start", "served", pid, directory.c_str());
    });
    EXPECT_EQ(ExitCode(child), 0);
    EXPECT_EQ(child.output, c.output);
    EXPECT_EQ(ReadFile(path), c.content);
  }
}

TEST(BaseInitDaemon, StopWithoutAPidFileHeldReturnsMinusOne) {
  CInitDaemon daemon;
  EXPECT_EQ(daemon.Stop(), -1);
}

// The daemon runs as a grandchild of the test; the test adopts it as its
// subreaper and talks to it through two named pipes, since the daemon closes
// every inherited descriptor.
TEST(BaseInitDaemon, StalePidFileIsReplacedAndTheDaemonHoldsItUntilStop) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  test_support::TempDir dir;
  const std::string directory = dir.Path() + "/";
  const std::string path = dir.File("served.pid");
  const std::string readyPath = dir.File("ready");
  const std::string quitPath = dir.File("quit");
  ASSERT_EQ(::mkfifo(readyPath.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(quitPath.c_str(), 0600), 0);
  // Linux opens a FIFO for reading and writing without waiting for a peer. Holding both ends also
  // lets the daemon open its side at once.
  const int ready = ::open(readyPath.c_str(), O_RDWR);
  const int quit = ::open(quitPath.c_str(), O_RDWR);
  ASSERT_GE(ready, 0);
  ASSERT_GE(quit, 0);

  const pid_t stale = StalePid();
  WriteFile(path, std::to_string(stale) + "\n");

  // In a good run Start returns twice, in the starting process and in the daemon. The first
  // reports 0, or 10 plus an unexpected result; the daemon ends by itself, with 20, 21 or 22 for
  // the step that failed.
  const ChildResult starter = RunInChild([&] {
    CInitDaemon daemon;
    std::int32_t pid = -1;
    const int result = daemon.Start(nullptr, "served", pid, directory.c_str());
    if (result == CInitDaemon::kParent) return 0;
    if (result != CInitDaemon::kDaemon) return 10 + result;
    const int readyEnd = ::open(readyPath.c_str(), O_WRONLY);
    const char r = 'r';
    if (::write(readyEnd, &r, 1) != 1) ::_exit(20);
    ::close(readyEnd);
    const int quitEnd = ::open(quitPath.c_str(), O_RDONLY);
    char q = 0;
    if (::read(quitEnd, &q, 1) != 1) ::_exit(21);
    ::_exit(daemon.Stop() == 0 ? 0 : 22);
  });
  EXPECT_EQ(ExitCode(starter), 0);
  const std::string staleText = std::to_string(stale);
  EXPECT_EQ(starter.output, "Pid file: " + path + "\nInit daemon: Pid файл " + path + " уже создан. Но процесс с PID " +
                                staleText + " не существует. Удаляем " + path + " и продолжаем запуск\n");

  pollfd wait{ready, POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 20000), 1) << "the daemon never reported";
  char r = 0;
  // The byte is written after Start has returned in the daemon, so the pid file can be read from
  // here on.
  ASSERT_EQ(::read(ready, &r, 1), 1);

  const std::string pidText = ReadFile(path);
  const pid_t daemonPid = static_cast<pid_t>(std::stol(pidText));
  EXPECT_EQ(pidText, std::to_string(daemonPid) + "\n");
  EXPECT_EQ(::kill(daemonPid, 0), 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  const std::string proc = "/proc/" + std::to_string(daemonPid);
  EXPECT_NE(ReadFile(proc + "/status").find("Umask:\t0022\n"), std::string::npos);
  // readlink adds no terminator; the zeroed array and the byte kept back supply it.
  char link[256] = {};
  ASSERT_GT(::readlink((proc + "/cwd").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "/");
  for (const char* fd : {"0", "1", "2"}) {
    char target[256] = {};
    ASSERT_GT(::readlink((proc + "/fd/" + fd).c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null") << fd;
  }
  EXPECT_EQ(::getsid(daemonPid), daemonPid);

  const int probe = ::open(path.c_str(), O_RDWR);
  // F_GETLK describes a lock that would conflict, or sets F_UNLCK if there is none. The question
  // must come from another process than the daemon, as a process never conflicts with its own
  // locks.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(probe, F_GETLK, &lock), 0);
  EXPECT_EQ(lock.l_type, F_WRLCK);
  EXPECT_EQ(lock.l_pid, daemonPid);
  ::close(probe);

  // A second start while the daemon lives fails and leaves its file alone.
  const ChildResult second = RunInChild([&] {
    CInitDaemon daemon;
    std::int32_t pid = -1;
    return daemon.Start("START", "served", pid, directory.c_str());
  });
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_NE(second.output.find("уже создан процессом с PID " + std::to_string(daemonPid) + "."), std::string::npos);
  EXPECT_EQ(ReadFile(path), pidText);

  const char q = 'q';
  ASSERT_EQ(::write(quit, &q, 1), 1);
  int status = 0;
  // The daemon is not a direct child; it can be waited for only because of the subreaper setting
  // made at the start.
  ASSERT_EQ(::waitpid(daemonPid, &status, 0), daemonPid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(Exists(path));
  ::close(ready);
  ::close(quit);
}

}  // namespace
