/*
 * Starts children with fork and exec, reaps them with waitpid and signals them by pid, turning
 * failed calls into exceptions. The handle that launch returns carries the pid that wait, kill and
 * requestTermination work on. SIGINT handling is separate: setTerminationHandler stores a
 * function, and the handler reports to terminationRequested through a process-wide flag.
 */
#include "CProcess.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace {

constexpr int kExecFailedStatus = 72;

// Read in signal context: both must be lock-free.
std::atomic<CProcess::TerminationFunction> terminationFunction{nullptr};
volatile sig_atomic_t terminationFlag = 0;
static_assert(std::atomic<CProcess::TerminationFunction>::is_always_lock_free);

void SendSignal(std::int32_t pid, int signalNumber, const char* otherFailure) {
  if (pid <= 0) throw std::runtime_error("Process not found");
  if (::kill(pid, signalNumber) == 0) return;
  // Copied at once, since later library calls may overwrite errno.
  const int error = errno;
  if (error == EPERM) throw std::runtime_error("Have no permission");
  if (error == ESRCH) throw std::runtime_error("Process not found");
  throw std::runtime_error(otherFailure);
}

}  // namespace

std::int32_t CProcessHandle::wait() const {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result == -1 && errno == EINTR);
  if (result != pid_) throw std::runtime_error("Cannot wait for process " + std::to_string(pid_));
  // Not decoded: on Linux an exit status of 72 arrives as 72 << 8 = 18432, so callers need
  // WIFEXITED and WEXITSTATUS.
  return status;
}

std::int32_t CProcess::id() { return ::getpid(); }

CProcessHandle CProcess::launch(const std::string& program, const std::vector<std::string>& arguments) {
  // The argument vector is built before the fork: the child of a program with
  // several threads may only call async-signal-safe functions.
  std::vector<char*> argv;
  // Room for the program name, the arguments and the closing null that execvp needs.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("Cannot fork process for " + program);
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(kExecFailedStatus);
  }
  // Only the parent gets here: the child has become the program or left through _exit, which skips
  // inherited exit handlers and stdio buffers.
  return CProcessHandle(pid);
}

std::int32_t CProcess::wait(const CProcessHandle& handle) { return handle.wait(); }

std::int32_t CProcess::kill(std::int32_t pid) {
  SendSignal(pid, SIGKILL, "Cannot kill process");
  return 0;
}

std::int32_t CProcess::requestTermination(std::int32_t pid) {
  SendSignal(pid, SIGINT, "Cannot terminate process");
  return 0;
}

bool CProcess::setTerminationHandler(TerminationFunction function) {
  // Stored before sigaction, so that a signal arriving right after installation already finds the
  // function.
  terminationFunction = function;
  struct sigaction action {};
  action.sa_handler = &CProcess::ansiTerminationHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  return ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool CProcess::terminationRequested() { return terminationFlag != 0; }

void CProcess::ansiTerminationHandler(int /*signalNumber*/) {
  terminationFlag = 1;
  const TerminationFunction function = terminationFunction.load();
  if (function == nullptr) ::_exit(255);
  function();
}
