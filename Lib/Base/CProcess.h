// Starting, waiting for and signalling child processes, and the handler of the
// interrupt signal. Failures are std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One started child process.
class CProcessHandle {
 public:
  explicit CProcessHandle(std::int32_t pid = 0) : pid_(pid) {}

  std::int32_t id() const { return pid_; }
  // Nothing to release: a child is reaped by wait.
  void closeHandle() {}
  // The raw wait status of the child; retries waits interrupted by a signal.
  std::int32_t wait() const;

 private:
  std::int32_t pid_;
};

class CProcess {
 public:
  using TerminationFunction = void (*)();

  // The calling process's id.
  static std::int32_t id();
  // Runs the program, searched along PATH, with the arguments. A child that
  // cannot start the program ends with exit status 72.
  static CProcessHandle launch(const std::string& program, const std::vector<std::string>& arguments);
  static std::int32_t wait(const CProcessHandle& handle);
  // SIGKILL. Only a single process can be named: ids of 0 and below, which
  // would address process groups, are refused as "Process not found".
  static std::int32_t kill(std::int32_t pid);
  // SIGINT, with the same rules as kill.
  static std::int32_t requestTermination(std::int32_t pid);

  // Installs the handler of SIGINT, which records the request and then calls
  // the function in signal context (so the function must be
  // async-signal-safe); with no function the process ends with status 255.
  static bool setTerminationHandler(TerminationFunction function);
  // Whether SIGINT arrived since the handler was installed.
  static bool terminationRequested();
  static void ansiTerminationHandler(int signalNumber);
};
