/*
 * Turns a crash dump into data a test can check, by running outside programs. The symbols of each
 * binary are written into a folder tree, the stack walker reads the dump with them, and its
 * '|'-separated output is parsed into a Walk. A tool that fails raises an exception carrying its
 * error output. Frames are compared by bare function name, so a test need not know how the walker
 * spells them.
 */
#include "minidump_tools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "process.h"

namespace breakpad_test {

using test_support::ProcessResult;
using test_support::RunProcess;

std::vector<std::string> CrashChildEnvironment() {
  return {
      "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "allow_user_segv_handler=1:detect_leaks=0",
  };
}

std::string MinidumpTool(const std::string& name) {
  const char* configured = std::getenv("TROVIX_TOOLS_DIR");
  // A variable that is set but empty counts as unset, so the build-time folder is used.
  const std::string tools = configured != nullptr && *configured != '\0' ? configured : TROVIX_TOOLS_DIR;
  const std::string path = tools + "/node_modules/minidump/bin/linux-x64/" + name;
  if (::access(path.c_str(), X_OK) != 0)
    throw std::runtime_error("minidump tool missing: " + path + " (run scripts/setup)");
  return path;
}

std::string StackwalkMachineReadable(const std::string& dump, const std::vector<std::string>& symbolized_binaries,
                                     const std::string& scratch_dir) {
  const std::string symbols = scratch_dir + "/symbols";
  for (const std::string& binary : symbolized_binaries) {
    const ProcessResult sym = RunProcess(MinidumpTool("dump_syms"), {binary});
    if (!sym.exited || sym.exit_code != 0) throw std::runtime_error("dump_syms failed on " + binary + ": " + sym.err);
    // First line: MODULE <os> <arch> <id> <name>; readers look in <name>/<id>/<name>.sym.
    std::istringstream header(sym.out.substr(0, sym.out.find('\n')));
    std::string word, os, arch, id, name;
    header >> word >> os >> arch >> id >> name;
    // Both name and id come from the tool's own header line, so the walker finds the file only for
    // the very build that was symbolized.
    const std::string folder = symbols + "/" + name + "/" + id;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name + ".sym") << sym.out;
  }
  const ProcessResult walk = RunProcess(MinidumpTool("minidump_stackwalk"), {"-m", dump, symbols});
  if (!walk.exited || walk.exit_code != 0)
    throw std::runtime_error("minidump_stackwalk failed on " + dump + ": " + walk.err);
  return walk.out;
}

Walk ParseWalk(const std::string& machine_readable) {
  Walk walk;
  std::istringstream in(machine_readable);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    // Splits at each bar and keeps empty fields, so that positions stay fixed: "0||x" gives "0",
    // "" and "x". After the last bar, the rest of the line is one field.
    for (std::size_t start = 0;;) {
      const std::size_t bar = line.find('|', start);
      f.push_back(line.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    if (f.size() >= 4 && f[0] == "Crash") {
      walk.reason = f[1];
      walk.crashed_thread = std::stoi(f[3]);
    } else if (f.size() >= 4 && !f[0].empty() && std::all_of(f[0].begin(), f[0].end(), ::isdigit)) {
      const int thread = std::stoi(f[0]);
      walk.threads.insert(thread);
      // Frames are kept only once the "Crash" line has set crashed_thread, so that line must come
      // before them; until then it is -1 and matches no thread.
      if (thread == walk.crashed_thread) walk.functions.push_back(f[3]);
    }
  }
  return walk;
}

namespace {

// "ns::(anonymous namespace)::Name(int volatile*) const" -> "Name".
std::string BareFunctionName(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > 6 && text.compare(text.size() - 6, 6, " const") == 0) text.resize(text.size() - 6);
  if (!text.empty() && text.back() == ')') {
    int depth = 0;
    // Scans backwards for the parenthesis that matches the last one, so nested ones survive:
    // "Run(void (*)(int))" is cut to "Run".
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == ')') ++depth;
      if (text[i] == '(' && --depth == 0) {
        text.resize(i);
        break;
      }
    }
  }
  // Searched only after the parameters are gone, or a "::" in a parameter's type would be taken
  // for the function's scope.
  const std::size_t scope = text.rfind("::");
  return scope == std::string::npos ? text : text.substr(scope + 2);
}

}  // namespace

int CountFunction(const Walk& walk, const std::string& name) {
  return static_cast<int>(std::count_if(walk.functions.begin(), walk.functions.end(),
                                        [&](const std::string& f) { return BareFunctionName(f) == name; }));
}

std::vector<std::string> ListFiles(const std::string& directory) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  // A directory iterator gives entries in no fixed order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace breakpad_test
