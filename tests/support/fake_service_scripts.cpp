/*
 * Lays out a temporary folder through which the test and the script processes talk. The
 * constructor fills it, then points PATH and the program directory into it. Planning calls write
 * files there, the gate FIFO carries exit codes, and the runs are read back from calls.log on each
 * request, so no run is kept in memory.
 */
#include "fake_service_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/vscore/utils/file.h"

namespace test_support {
namespace {

const char* const kScriptNames[] = {"serverctl.sh", "install_services.sh", "register_video_service",
                                    "install_remote_service"};

// The mode is set explicitly, so the copy can be run even if the source lacks its execute bits.
void CopyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  if (::chmod(to.c_str(), 0755) != 0) throw std::runtime_error("chmod failed: " + to);
}

// The program's path in a folder of PATH; empty when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    // An empty entry is skipped: it would turn awk into "/awk", a file in the root folder.
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

}  // namespace

std::string FakeServiceScripts::Call::Line() const {
  std::string line = program;
  for (const auto& argument : arguments) line += " " + argument;
  return line;
}

FakeServiceScripts::FakeServiceScripts() {
  const std::string support = TROVIX_TEST_SUPPORT_DIR;
  std::filesystem::create_directory(root_.File("bin"));
  std::filesystem::create_directory(root_.File("path"));
  for (const char* name : kScriptNames) {
    CopyExecutable(support + "/fake_service_script.sh", ScriptPath(name));
  }
  CopyExecutable(support + "/fake_pkexec.sh", root_.File("path/pkexec"));
  std::ofstream(root_.File("plan")).flush();
  if (::mkfifo(root_.File("gate").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // On Linux, opening a FIFO for both directions does not wait for a peer. It also keeps a writer
  // present, so a reader waits for a line instead of seeing end of file.
  gate_ = ::open(root_.File("gate").c_str(), O_RDWR | O_CLOEXEC);
  if (gate_ < 0) throw std::runtime_error("cannot open the gate");
  const char* oldPath = std::getenv("PATH");
  // Without an old PATH no colon is added, since an empty entry would mean the current folder.
  path_ = std::make_unique<EnvGuard>("PATH", root_.File("path") + (oldPath ? std::string(":") + oldPath : ""));
  utils::SetProgramExeDirForTesting(ProgramDir());
}

// Members go after this body in reverse order, so path_ puts PATH back before root_ goes.
FakeServiceScripts::~FakeServiceScripts() {
  ::close(gate_);
  utils::SetProgramExeDirForTesting(std::string());
}

std::string FakeServiceScripts::ProgramDir() const { return root_.File("bin"); }

std::string FakeServiceScripts::ScriptPath(const std::string& name) const { return root_.File("bin/" + name); }

void FakeServiceScripts::Plan(const std::string& name, const std::string& command, int exitCode) {
  PlanSequence(name, command, {std::to_string(exitCode)});
}

void FakeServiceScripts::Plan(const std::string& name, const std::string& command, const std::string& action) {
  PlanSequence(name, command, {action});
}

// The first plan line of a name and command counts: later ones go first.
void FakeServiceScripts::PlanSequence(const std::string& name, const std::string& command,
                                      const std::vector<std::string>& actions) {
  // For serverctl.sh, start and the actions 3 and block, the line is "serverctl.sh start 3,block".
  std::string line = name + " " + command + " ";
  for (std::size_t i = 0; i < actions.size(); ++i) line += (i ? "," : "") + actions[i];
  std::string previous;
  {
    // Read in full and closed first, because opening with trunc below empties the file.
    std::ifstream plan(root_.File("plan"));
    std::ostringstream text;
    text << plan.rdbuf();
    previous = text.str();
  }
  std::ofstream(root_.File("plan"), std::ios::trunc) << line << "\n" << previous;
}

// One file per script and command, such as errors/serverctl.sh.start; a later call replaces its
// text.
void FakeServiceScripts::PlanError(const std::string& name, const std::string& command, const std::string& text) {
  std::filesystem::create_directories(root_.File("errors"));
  std::ofstream(root_.File("errors/" + name + "." + command), std::ios::trunc) << text << "\n";
}

void FakeServiceScripts::PlanOutput(const std::string& name, const std::string& command, const std::string& text) {
  std::filesystem::create_directories(root_.File("output"));
  std::ofstream(root_.File("output/" + name + "." + command), std::ios::trunc) << text << "\n";
}

void FakeServiceScripts::Remove(const std::string& name) { std::filesystem::remove(ScriptPath(name)); }

void FakeServiceScripts::RemovePkexec() {
  std::filesystem::remove(root_.File("path/pkexec"));
  for (const char* tool : {"awk", "sleep"}) {
    // The search needs the old folders, so the links are made before PATH is narrowed below.
    const std::string found = FindOnPath(tool);
    if (found.empty()) throw std::runtime_error(std::string("not on PATH: ") + tool);
    std::filesystem::create_symlink(found, root_.File(std::string("path/") + tool));
  }
  // The old guard must go first. A plain assignment would build the new guard and then destroy the
  // old one, whose restoring would undo the narrowed PATH.
  path_.reset();
  path_ = std::make_unique<EnvGuard>("PATH", root_.File("path"));
}

void FakeServiceScripts::ReleaseGate(int exitCode) {
  // The newline ends the entry for a reader that takes whole lines; two releases queue as
  // "0\n3\n".
  const std::string line = std::to_string(exitCode) + "\n";
  if (::write(gate_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot release the gate");
  }
}

std::vector<FakeServiceScripts::Call> FakeServiceScripts::Calls() const {
  std::vector<Call> calls;
  // Before the first run there is no log; the stream then fails to open and the result is empty.
  std::ifstream log(root_.File("calls.log"));
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    Call call;
    std::getline(fields, call.program, '\t');
    std::string argument;
    while (std::getline(fields, argument, '\t')) call.arguments.push_back(argument);
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::string> FakeServiceScripts::CallLines() const {
  std::vector<std::string> lines;
  for (const auto& call : Calls()) lines.push_back(call.Line());
  return lines;
}

void FakeServiceScripts::ClearCalls() { std::filesystem::remove(root_.File("calls.log")); }

}  // namespace test_support
