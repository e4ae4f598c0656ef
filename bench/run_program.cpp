/*
 * Starts child programs with posix_spawn, either waiting for them or handing the pid to the
 * caller. Spawn does the starting and WaitForProgram the reaping for all variants. A program that
 * cannot be started, or that a Run function sees fail, aborts the benchmark with a message.
 */
#include "run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pid_t Spawn(std::vector<std::string>& arguments, std::vector<std::string>& environment,
            const posix_spawn_file_actions_t* actions) {
  // Both arrays point into the caller's strings and must end with a null pointer. The first
  // argument is the program's path, as posix_spawn does not search PATH, and the child gets only
  // the environment given here.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  if (const int error = ::posix_spawn(&child, argv[0], actions, nullptr, argv.data(), envp.data())) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(error));
    std::abort();
  }
  return child;
}

void WaitForSuccess(pid_t child, const std::string& program) {
  if (!WaitForProgram(child)) {
    std::fprintf(stderr, "%s did not end with status 0\n", program.c_str());
    std::abort();
  }
}

}  // namespace

void RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment) {
  WaitForSuccess(Spawn(arguments, environment, nullptr), arguments[0]);
}

std::string RunProgramForErrors(std::vector<std::string> arguments, std::vector<std::string> environment) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    std::perror("pipe");
    std::abort();
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  ::posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  const pid_t child = Spawn(arguments, environment, &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // The parent's write end is closed by now; otherwise the read below would never see the end of
  // the pipe.
  std::string errors;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], chunk, sizeof(chunk));
    if (n > 0) {
      errors.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeEnds[0]);
  // Waits only after reading to the end: a child with more output than the pipe holds would block,
  // and never exit, if nobody read.
  WaitForSuccess(child, arguments[0]);
  return errors;
}

pid_t StartProgram(std::vector<std::string> arguments, std::vector<std::string> environment) {
  return Spawn(arguments, environment, nullptr);
}

// Reaps the child, so it works once per pid. A signal that interrupts the wait only repeats it; a
// child killed by a signal counts as failed.
bool WaitForProgram(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
