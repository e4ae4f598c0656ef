// Programs run as child processes by the tests: the one place that builds
// their argument and environment arrays and starts, waits for and reaps them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// This process's environment with the entries ("NAME=value") added; an entry
// replaces the variable of its name. The programs' own settings (KORVANE_*,
// TROVIX_CORE_JOURNAL) are not inherited: a child has only those in the
// entries.
std::vector<std::string> InheritedEnvironment(const std::vector<std::string>& extraEnv);

// Removes the programs' own settings from this process's environment and sets
// the tests' one: a media core records only when its test asks
// (TROVIX_CORE_RECORDING=off). The tests' mains call it first: a test starts
// from the same settings on every machine, whatever the shell that runs it
// has set.
void ClearProgramSettings();

// The argument and environment arrays of an exec, made before a fork (between
// a fork and the exec only async-signal-safe calls are allowed).
class ExecArguments {
 public:
  ExecArguments(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env);
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  const char* Program() const { return program_.c_str(); }
  char* const* Argv() const { return argv_.data(); }
  char* const* Envp() const { return envp_.data(); }

 private:
  std::string program_;
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// A program run as a child process that the test drives with signals; killed
// and reaped when it still runs at the end. A program without a "/" is looked
// up on PATH.
class ChildProcess {
 public:
  // The test's environment plus extraEnv, as InheritedEnvironment gives it.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // -1 when the program could not be started.
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // Reaps the child: its exit code, or -1 when it did not exit.
  int Wait();

 private:
  pid_t pid_ = -1;
};

struct ProcessResult {
  bool exited = false;  // ended through exit
  int exit_code = -1;   // when exited
  int signal = 0;       // when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program to its end with the test's environment plus extraEnv (as
// InheritedEnvironment gives it), collecting what it writes to stdout and
// stderr. Throws std::runtime_error when it cannot start.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {});
// The same with exactly the environment env.
ProcessResult RunProcessWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                                        std::vector<std::string> env);

}  // namespace test_support
