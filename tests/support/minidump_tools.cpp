#include "minidump_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace breakpad_test {

namespace {

void ReadBoth(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
      return x.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  ProcessResult result;
  ReadBoth(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::vector<std::string> CrashChildEnvironment() {
  return {
      "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "allow_user_segv_handler=1:detect_leaks=0",
  };
}

std::string MinidumpTool(const std::string& name) {
  const char* configured = std::getenv("TROVIX_TOOLS_DIR");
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
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == ')') ++depth;
      if (text[i] == '(' && --depth == 0) {
        text.resize(i);
        break;
      }
    }
  }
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
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace breakpad_test
