// The desktop program's start-up against programs that do the least of the
// same work. Every program is started as a process (posix_spawn, then wait).
//
// To the silent exit: trovix in a temporary HOME holding the 1,000-camera
// "videoserverd.config" of bench_config, with the options that end the
// start-up silently once the configuration is loaded (--hide-main-window
// --force-start-broadcast: the account has no e-mail), so no window is made;
// the reference JsonCpp-parses the file. The same pair with an empty
// configuration shows what starting costs by itself.
//
// To the shown main window, from the spawn until the program reports the show
// event of its main window (its teardown is not counted): the desktop
// program's start-up (startup_window_probe, trovix's own start-up) offscreen in a
// HOME with 16 cameras, then with the 1,000 IP cameras and 800 DVR channels,
// and a complete account, so no setup wizard runs, and its update check
// pointed at a refused loopback port; the reference is a bare Qt Widgets
// program that shows an empty QMainWindow. With an empty configuration the
// setup wizard comes first: that case times the first window shown, whatever
// it is. A probe that shows no window within kShownBound is ended and its
// benchmark fails.
//
// A run that fails is printed with its reason (RatioReporter), and so is a
// ratio that could not be measured: with only aggregates reported, the
// benchmark library would otherwise leave a case out of the output in
// silence when fewer than two of its repetitions succeed.
//
// Prints the ratios trovix / reference (goals: at most 2.5 to the silent
// exit; to the shown window at most 2.0 with 16 cameras and 10 with 1,000)
// and both times with the empty configuration.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "config_document.h"
#include "ratio_reporter.h"
#include "refused_port.h"
#include "run_program.h"
#include "window_report_mode.h"

namespace {

// A HOME whose data directory holds the configuration text.
class Home {
 public:
  Home(const std::string& name, const std::string& config) {
    path_ = (std::filesystem::temp_directory_path() / ("bench-startup-" + std::to_string(::getpid()) + "-" + name))
                .string();
    std::filesystem::create_directories(path_ + "/.KorvaneServer");
    std::filesystem::create_directories(RuntimeDir());
    ::chmod(RuntimeDir().c_str(), 0700);  // as Qt wants it
    std::ofstream(ConfigPath()) << config;
    ::chmod(ConfigPath().c_str(), 0600);
  }
  ~Home() { std::filesystem::remove_all(path_); }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::string& Path() const { return path_; }
  std::string ConfigPath() const { return path_ + "/.KorvaneServer/videoserverd.config"; }
  std::string RuntimeDir() const { return path_ + "/runtime"; }

 private:
  std::string path_;
};

void Trovix(benchmark::State& state, const Home* home) {
  for (auto _ : state) {
    RunProgram({TROVIX_EXECUTABLE, "--hide-main-window", "--force-start-broadcast"},
               {"HOME=" + home->Path(), "XDG_RUNTIME_DIR=" + home->RuntimeDir(), "QT_QPA_PLATFORM=offscreen"});
  }
}

void Reference(benchmark::State& state, const Home* home) {
  for (auto _ : state) RunProgram({REFERENCE_EXECUTABLE, home->ConfigPath()}, {});
}

std::vector<std::string> GuiEnvironment(const Home* home) {
  return {"HOME=" + home->Path(), "XDG_RUNTIME_DIR=" + home->RuntimeDir(), "QT_QPA_PLATFORM=offscreen"};
}

// The longest a probe may take to show its window before it counts as hung.
constexpr std::chrono::seconds kShownBound(30);

// Starts a program that prints the monotonic clock when its window is shown
// (window_shown_clock.h), waits for it and returns the seconds from the spawn
// to the shown window. A program that reports nothing within kShownBound is
// killed; that, or an exit other than 0, returns a negative time and the
// reason in `error`.
double SecondsUntilShown(const char* program, std::vector<std::string> environment, std::string& error) {
  int output[2];
  if (::pipe(output) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  const auto start = std::chrono::steady_clock::now();
  if (::posix_spawn(&child, program, &actions, nullptr, argv, envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  const auto deadline = start + kShownBound;
  std::string text;
  bool hung = false;
  // The report is one line; the program ends right after it.
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{output[0], POLLIN, 0};
    const int polled = left.count() <= 0 ? 0 : ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      hung = true;
      ::kill(child, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (hung) {
    error = std::string(program) + " showed no window within " + std::to_string(kShownBound.count()) + " s";
    return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
    error = std::string(program) + " ended with status " + std::to_string(status) + ", output \"" + text + "\"";
    return -1;
  }
  // Anything else on the line is a failed run with its text, not an
  // exception that would end the whole program before it prints a ratio.
  const std::string line = text.substr(0, text.find('\n'));
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
    error = std::string(program) + " reported \"" + line + "\" instead of the time of its shown window";
    return -1;
  }
  const std::chrono::nanoseconds shown(std::stoll(line));
  return std::chrono::duration<double>(shown - start.time_since_epoch()).count();
}

void TimeUntilShown(benchmark::State& state, const char* program, const std::vector<std::string>& environment) {
  for (auto _ : state) {
    std::string error;
    const double seconds = SecondsUntilShown(program, environment, error);
    if (seconds < 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void TrovixWindow(benchmark::State& state, const Home* home) {
  TimeUntilShown(state, WINDOW_PROBE_EXECUTABLE, GuiEnvironment(home));
}

// The first window of any kind: with an empty configuration, the setup wizard.
void TrovixFirstWindow(benchmark::State& state, const Home* home) {
  std::vector<std::string> environment = GuiEnvironment(home);
  environment.push_back(std::string(kReportFirstWindowVariable) + "=1");
  TimeUntilShown(state, WINDOW_PROBE_EXECUTABLE, environment);
}

void WindowReference(benchmark::State& state, const Home* home) {
  TimeUntilShown(state, WINDOW_REFERENCE_EXECUTABLE, GuiEnvironment(home));
}

// The configuration with an account that needs no setup wizard and a cloud
// API that refuses at once.
std::string WindowConfiguration(const std::string& cloudUrl, int cameras, int dvrs, int archives) {
  Json::Value document;
  Json::Reader().parse(MakeConfiguration(cameras, dvrs, archives), document);
  document["account"]["email"] = "bench@example.org";
  document["account"]["serverName"] = "bench";
  document["network"]["korvaneApiUrl"] = cloudUrl;
  return Json::StyledWriter().write(document);
}

}  // namespace

int main(int argc, char** argv) {
  const Home large("1000", MakeConfiguration(1000, 50, 20));
  const Home empty("empty", "{}");
  const test_support::RefusedPort cloud;
  const Home window("window", WindowConfiguration(cloud.Url(), 1000, 50, 20));
  const Home small("window-16", WindowConfiguration(cloud.Url(), 16, 0, 2));
  constexpr int kRepetitions = 5;
  const auto add = [](const char* name, void (*fn)(benchmark::State&, const Home*), const Home* home) {
    benchmark::RegisterBenchmark(name, fn, home)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  };
  add("startup 1000 cameras/trovix", Trovix, &large);
  add("startup 1000 cameras/reference", Reference, &large);
  add("startup empty/trovix", Trovix, &empty);
  add("startup empty/reference", Reference, &empty);
  // Timed by the programs' own report of the shown window.
  const auto addUntilShown = [](const char* name, void (*fn)(benchmark::State&, const Home*), const Home* home) {
    benchmark::RegisterBenchmark(name, fn, home)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  };
  addUntilShown("startup to window 16 cameras/trovix", TrovixWindow, &small);
  addUntilShown("startup to window 1000 cameras/trovix", TrovixWindow, &window);
  addUntilShown("startup to first window empty/trovix", TrovixFirstWindow, &empty);
  addUntilShown("startup to window/reference", WindowReference, &window);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("document: 1000 IP cameras, 50 DVRs x 16 channels, 20 archives, %lld bytes\n",
              static_cast<long long>(std::filesystem::file_size(large.ConfigPath())));
  reporter.PrintRatio("start-up to the silent exit, 1000 cameras (trovix / JsonCpp parse, goal <= 2.5)",
                      "startup 1000 cameras/trovix", "startup 1000 cameras/reference");
  std::printf("empty configuration: trovix %.1f ms, reference %.1f ms\n", reporter.Median("startup empty/trovix"),
              reporter.Median("startup empty/reference"));
  reporter.PrintRatio("start-up to the shown main window, 16 cameras (trovix / empty QMainWindow, goal <= 2.0)",
                      "startup to window 16 cameras/trovix", "startup to window/reference");
  reporter.PrintRatio("start-up to the shown main window, 1000 cameras (trovix / empty QMainWindow, goal <= 10)",
                      "startup to window 1000 cameras/trovix", "startup to window/reference");
  std::printf("first window shown, empty configuration (the setup wizard): trovix %.1f ms, empty QMainWindow %.1f ms\n",
              reporter.Median("startup to first window empty/trovix"), reporter.Median("startup to window/reference"));
  return 0;
}
