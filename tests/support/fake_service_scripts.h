// Fakes of the service scripts next to the executable and of pkexec, for the
// tests of everything that runs them.
//
// One fake script (fake_service_script.sh) is copied under the names
// "serverctl.sh", "install_services.sh", "register_video_service" and
// "install_remote_service" into <root>/bin, which becomes the program
// directory (utils::SetProgramExeDirForTesting); a fake pkexec goes first on
// PATH. Every run is recorded in order, and each script ends as planned per
// (name, first argument): an exit code, blocking until killed, a crash, or
// waiting at the gate until the test releases it with an exit code; a
// sequence plans successive runs (the last entry repeats); a run may also
// write planned texts to its standard error and output. Unplanned runs exit 0. The
// object restores PATH and the program directory when it goes. Only one may
// live at a time.
//
//   test_support::FakeServiceScripts scripts;
//   scripts.Plan("install_services.sh", "is-service", 6);
//   StartService();
//   scripts.Calls()  // install_services.sh is-service ..., pkexec ..., ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "env_guard.h"
#include "test_paths.h"

namespace test_support {

class FakeServiceScripts {
 public:
  struct Call {
    std::string program;  // the script's name, or "pkexec"
    std::vector<std::string> arguments;
    // program and arguments joined by blanks, for readable comparisons
    std::string Line() const;
  };

  FakeServiceScripts();
  ~FakeServiceScripts();
  FakeServiceScripts(const FakeServiceScripts&) = delete;
  FakeServiceScripts& operator=(const FakeServiceScripts&) = delete;

  // The program directory holding the scripts, without a trailing "/".
  std::string ProgramDir() const;
  std::string ScriptPath(const std::string& name) const;

  // Actions: an exit code ("3"), "block", "crash" or "gate".
  static constexpr const char* kBlock = "block";
  static constexpr const char* kCrash = "crash";
  static constexpr const char* kGate = "gate";
  void Plan(const std::string& name, const std::string& command, int exitCode);
  void Plan(const std::string& name, const std::string& command, const std::string& action);
  void PlanSequence(const std::string& name, const std::string& command, const std::vector<std::string>& actions);
  // Every run of the name and command writes the text to its standard error
  // before it ends as planned.
  void PlanError(const std::string& name, const std::string& command, const std::string& text);
  // ... and this text to its standard output.
  void PlanOutput(const std::string& name, const std::string& command, const std::string& text);
  // Deletes the script: it is missing.
  void Remove(const std::string& name);
  // pkexec is not installed: PATH holds only the fake pkexec's folder, without
  // it, and the few tools the fake scripts use.
  void RemovePkexec();
  // Lets one run waiting at the gate (or the next one to get there) end with
  // the exit code. Release every waiting run before the object goes: its
  // runs then end with 1.
  void ReleaseGate(int exitCode);

  std::vector<Call> Calls() const;
  std::vector<std::string> CallLines() const;
  void ClearCalls();

 private:
  TempDir root_;
  std::unique_ptr<EnvGuard> path_;
  int gate_ = -1;  // held open for reading and writing, so lines wait in the FIFO
};

}  // namespace test_support
