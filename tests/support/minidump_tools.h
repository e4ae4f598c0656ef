// Runs the standard minidump reader tools (installed by scripts/setup into the
// repository's tools folder) for crash tests.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace breakpad_test {

// The environment a crash child needs: in the sanitizer build the sanitizer's
// own handlers for the crash signals are switched off, or they would catch
// the crash before the handler under test.
std::vector<std::string> CrashChildEnvironment();

// Full path of minidump_stackwalk, minidump_dump or dump_syms. Taken from the
// TROVIX_TOOLS_DIR environment variable, else from the folder configured at
// build time; throws std::runtime_error with a hint when the tool is missing.
std::string MinidumpTool(const std::string& name);

// minidump_stackwalk -m on the dump, with symbols for the given executables
// (made with dump_syms into a fresh folder). Fails the calling test (by
// exception) when the tool does not exit with 0.
std::string StackwalkMachineReadable(const std::string& dump, const std::vector<std::string>& symbolized_binaries,
                                     const std::string& scratch_dir);

// What minidump_stackwalk -m says about a dump.
struct Walk {
  std::string reason;  // "SIGSEGV /SEGV_MAPERR"
  int crashed_thread = -1;
  std::vector<std::string> functions;  // frames of the crashed thread, as the walker spells them
  std::set<int> threads;
};
Walk ParseWalk(const std::string& machine_readable);

// How many frames of the crashed thread are the function of that bare name.
// The walker spells a function as its symbols do, with or without namespaces
// and parameters ("CrashWithNullWrite", "(anonymous
// namespace)::CrashWithNullWrite(int volatile*)"); all of them count.
int CountFunction(const Walk& walk, const std::string& name);

// Every regular file directly in the directory, sorted by name.
std::vector<std::string> ListFiles(const std::string& directory);

}  // namespace breakpad_test
