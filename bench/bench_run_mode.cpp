// The headless run mode's start against the configuration loader alone: a
// configuration of 1,000 cameras (840 IP cameras and 10 DVRs of 16 channels,
// 20 archives) from LoadConfig to the end of Application::Start on the
// simulated core, as the run mode does it (the pemu service and the service
// application included), against LoadConfig of the same file. The same with
// 100 cameras (84 IP cameras, one DVR, 2 archives) shows how the cost grows.
//
// Prints the ratio start / load (goal: at most 2.0), the growth factor
// 100 -> 1,000 (10 is linear) and the bytes every malloc of the started
// server holds per camera, the core's call journal excluded (goal: at most
// 20 KiB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "BreakpadManager.h"
#include "config_document.h"
#include "headless/run_mode.h"
#include "heap_held.h"
#include "platform/pemu/pemu.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "ratio_reporter.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/config_loader.h"

namespace {

namespace vsl = video_server_lite;

struct Size {
  int ipCameras, dvrs, archives;
  int Cameras() const { return ipCameras + dvrs * 16; }
};
const Size kLarge{840, 10, 20};
const Size kSmall{84, 1, 2};

std::string Directory() {
  static const std::string dir = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("bench-run-mode-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

std::string FileOf(const Size& size) {
  const std::string path = Directory() + "/videoserverd-" + std::to_string(size.Cameras()) + ".config";
  if (!std::filesystem::exists(path)) {
    utils::WriteFile(path, MakeConfiguration(size.ipCameras, size.dvrs, size.archives));
  }
  return path;
}

// The run mode's server up to the end of its start, made as RunServer makes
// it; stopped when it goes.
class StartedServer {
 public:
  explicit StartedServer(const std::string& path) {
    std::shared_ptr<vsl::ActiveConfig> active = vsl::CreateEmptyActiveConfig();
    vsl::Settings settings;
    vsl::LoadConfig(path, "", active, settings);
    CMainApp::Params params;
    params.msgBus = std::make_shared<utils::mbus::MsgBus>("main");
    params.storage = std::make_shared<utils::JsonPersistentStorage>();
    // The generated cameras are hosts that must never be contacted: the
    // start is measured without the recording's connections.
    params.recording = false;
    pemu_ = vsl::CreatePemuService(params.msgBus, settings);
    application_ = vsl::CreateServiceApplication(path, std::move(settings), active, params);
    // Its own state file, not the one a running server or a test publishes.
    application_->Private().onlineStatePublisher =
        vsl::OnlineStatePublisher::Create(StateName(), std::chrono::hours(1));
    application_->Start(nullptr);
  }
  ~StartedServer() {
    application_->Stop();
    application_.reset();
    pemu_.reset();
  }
  StartedServer(const StartedServer&) = delete;
  StartedServer& operator=(const StartedServer&) = delete;

  CMainApp& Core() const { return *application_->GetCore(); }

 private:
  static std::string StateName() { return "bench-run-mode-state-" + std::to_string(::getpid()); }

  std::shared_ptr<pemu::Service> pemu_;
  std::unique_ptr<vsl::Application> application_;
};

void Start(benchmark::State& state, Size size) {
  const std::string path = FileOf(size);
  for (auto _ : state) {
    auto server = std::make_unique<StartedServer>(path);
    state.PauseTiming();
    server.reset();
    state.ResumeTiming();
  }
  state.counters["cameras"] = size.Cameras();
}

void Load(benchmark::State& state, Size size) {
  const std::string path = FileOf(size);
  // Like the start, up to the end of the work: releasing is not timed.
  for (auto _ : state) {
    std::shared_ptr<vsl::ActiveConfig> active = vsl::CreateEmptyActiveConfig();
    auto settings = std::make_unique<vsl::Settings>();
    vsl::LoadConfig(path, "", active, *settings);
    state.PauseTiming();
    settings.reset();
    state.ResumeTiming();
  }
}

// Heap bytes the started server holds beyond what the program held before
// the load, without and with the core's journal of calls, which only the
// simulation keeps (the journal is emptied for the first).
struct Held {
  long long server = 0;
  long long journal = 0;
};
Held HeldAfterStart(const Size& size) {
  const std::string path = FileOf(size);
  const long long before = bench_support::HeapHeldBytes();
  StartedServer server(path);
  const long long withJournal = bench_support::HeapHeldBytes();
  server.Core().ClearCalls();
  Held held;
  held.server = bench_support::HeapHeldBytes() - before;
  held.journal = withJournal - before - held.server;
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  // The loader asks the crash-dump manager for its folder; no dumps here.
  ::setenv("KORVANE_DISABLE_BREAKPAD", "1", 1);
  korvane_debug::CreateBreakpadManager(Directory().c_str(), "videoserver");

  constexpr int kRepetitions = 5;
  const auto add = [](const char* name, void (*fn)(benchmark::State&, Size), Size size) {
    benchmark::RegisterBenchmark(name, fn, size)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  };
  add("run mode 1000/start", Start, kLarge);
  add("run mode 1000/load", Load, kLarge);
  add("run mode 100/start", Start, kSmall);
  add("run mode 100/load", Load, kSmall);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const Held heldLarge = HeldAfterStart(kLarge);
  const Held heldSmall = HeldAfterStart(kSmall);
  ulxlog::LogCore::Get().RemoveAllSinks();

  std::printf("document: %d cameras (%d IP cameras, %d DVRs x 16 channels), %d archives, %ju bytes\n", kLarge.Cameras(),
              kLarge.ipCameras, kLarge.dvrs, kLarge.archives,
              static_cast<std::uintmax_t>(std::filesystem::file_size(FileOf(kLarge))));
  reporter.PrintRatio("load + start, 1000 cameras (start / LoadConfig alone, goal <= 2.0)", "run mode 1000/start",
                      "run mode 1000/load");
  reporter.PrintRatio("load + start, 100 cameras (start / LoadConfig alone)", "run mode 100/start",
                      "run mode 100/load");
  reporter.PrintGrowth("100 -> 1000 cameras",
                       {"run mode 100/start", "run mode 1000/start", "run mode 100/load", "run mode 1000/load"},
                       "LoadConfig", "start beyond the load");
  const auto perCamera = [](long long bytes, int cameras) { return static_cast<double>(bytes) / cameras / 1024.0; };
  std::printf("held after start, 1000 cameras: %lld bytes, %.1f KiB per camera (goal <= 20 KiB)\n", heldLarge.server,
              perCamera(heldLarge.server, kLarge.Cameras()));
  std::printf("held after start, each camera beyond 100: %.1f KiB\n",
              perCamera(heldLarge.server - heldSmall.server, kLarge.Cameras() - kSmall.Cameras()));
  std::printf("the simulated core's journal, not counted above: %.1f KiB per camera\n",
              perCamera(heldLarge.journal, kLarge.Cameras()));
  std::filesystem::remove_all(Directory());
  return 0;
}
