/*
 * Starts programs for tests and controls the environment they get. Both ways of starting build
 * their argument and environment arrays with ExecArguments and spawn through posix_spawnp:
 * ChildProcess leaves the program running until it is waited for or destroyed, while RunProcess
 * collects both output streams and returns once the program has ended. The inherited environment
 * is filtered of program settings, and a test's own variables are added after that.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {
namespace {

// Reads both pipes until both are closed.
void ReadBoth(int outFd, int errFd, std::string& out, std::string& err) {
  // Both pipes are polled together because a child blocks when a pipe is full: reading one to its
  // end first could leave the child stuck writing to the other. The wait has no time-out and ends
  // when the last holder of each write end has closed it.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, since data may still be left in the pipe;
      // the end shows as a read of 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// A variable the programs under test read as a setting of their own. A child
// gets only those its test gives it: one left in the shell that runs the
// tests (KORVANE_DISABLE_BREAKPAD, say) would change what the test checks.
bool IsProgramSetting(const std::string& name) {
  return name.compare(0, 8, "KORVANE_") == 0 || name == "TROVIX_CORE_JOURNAL";
}

}  // namespace

void ClearProgramSettings() {
  // The names are gathered first because unsetenv changes the environment array that the loop
  // walks.
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string name(*entry);
    name.resize(name.find('='));
    if (IsProgramSetting(name)) names.push_back(name);
  }
  for (const std::string& name : names) ::unsetenv(name.c_str());
  // Many fixtures name camera hosts that must never be contacted: a test's
  // media core, and every program a test starts, only journals its full
  // mode unless the test asks it to record.
  ::setenv("TROVIX_CORE_RECORDING", "off", 1);
}

std::vector<std::string> InheritedEnvironment(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // The '=' is part of the prefix, so an extra "PATH=/x" replaces PATH but leaves a variable
    // such as PATH_INFO alone.
    const std::string prefix = text.substr(0, text.find('=') + 1);
    if (IsProgramSetting(prefix.substr(0, prefix.size() - 1))) continue;
    const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&prefix](const std::string& extra) {
      return extra.compare(0, prefix.size(), prefix) == 0;
    });
    if (!replaced) env.push_back(text);
  }
  // Added without the filter, so a program setting that the test names itself reaches the child.
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return env;
}

ExecArguments::ExecArguments(const std::string& program, const std::vector<std::string>& args,
                             std::vector<std::string> env)
    : program_(program), args_(args), env_(std::move(env)) {
  // The pointers lead into the strings held by this object, so those must be complete before the
  // first pointer is taken and must not change later. Each array ends with a null pointer, as exec
  // requires.
  argv_.push_back(program_.data());
  for (std::string& arg : args_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  for (std::string& entry : env_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv) {
  const ExecArguments exec(program, args, InheritedEnvironment(extraEnv));
  pid_t pid = -1;
  if (::posix_spawnp(&pid, exec.Program(), nullptr, nullptr, exec.Argv(), exec.Envp()) == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie.
    Wait();
  }
}

void ChildProcess::Signal(int signal) const {
  // The guard matters beyond a child that never started: kill with -1 would signal every process
  // this one may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  const int status = WaitStatus(pid_);
  // Forgotten once reaped, because the system may give the number to another process. A second
  // Wait returns -1.
  pid_ = -1;
  // An exit with code 3 gives 3; a child ended by a signal gives -1.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv) {
  return RunProcessWithEnvironment(program, args, InheritedEnvironment(extraEnv));
}

ProcessResult RunProcessWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                                        std::vector<std::string> env) {
  const ExecArguments exec(program, args, std::move(env));
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps these ends out of other children, where an open write end would hold back
  // the end of file. The copies made by dup2 as 1 and 2 stay open in the child.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, exec.Program(), &actions, nullptr, exec.Argv(), exec.Envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // posix_spawnp returns the error number itself, so rc and not errno is reported.
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  ProcessResult result;
  // The parent's write ends are closed by now, without which the pipes would never end. Reading
  // comes before waiting, since a child with more output than a pipe holds cannot exit until it is
  // read.
  ReadBoth(outPipe[0], errPipe[0], result.out, result.err);
  const int status = WaitStatus(pid);
  if (status >= 0 && WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (status >= 0 && WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace test_support
