// The server's configuration loader against bare JsonCpp on the same file:
// LoadConfig of the generated "videoserverd.config" with 1,000 IP cameras, 50
// DVRs of 16 channels and 20 archives, against reading and parsing that file
// once with JsonCpp. The same with 100 cameras (5 DVRs, 2 archives) shows how
// the cost grows.
//
// Prints the ratio ours / bare (goal: at most 2.0) and the growth factor 100
// -> 1,000 of both and of the loader's own share (ours - bare); 10 is linear.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <json/reader.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "BreakpadManager.h"
#include "config_document.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/file.h"
#include "ratio_reporter.h"
#include "video_server_lite/config_loader.h"

namespace {

struct Size {
  int cameras, dvrs, archives;
};
const Size kLarge{1000, 50, 20};
const Size kSmall{100, 5, 2};

std::string Directory() {
  static const std::string dir = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("bench-server-config-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

std::string FileOf(const Size& size) {
  const std::string path = Directory() + "/videoserverd-" + std::to_string(size.cameras) + ".config";
  if (!std::filesystem::exists(path)) utils::WriteFile(path, MakeConfiguration(size.cameras, size.dvrs, size.archives));
  return path;
}

void Loader(benchmark::State& state, Size size) {
  const std::string path = FileOf(size);
  for (auto _ : state) {
    video_server_lite::Settings settings;
    std::shared_ptr<video_server_lite::ActiveConfig> active;
    video_server_lite::LoadConfig(path, "", active, settings);
    benchmark::DoNotOptimize(settings);
  }
  state.counters["cameras"] = size.cameras;
}

void Bare(benchmark::State& state, Size size) {
  const std::string path = FileOf(size);
  for (auto _ : state) {
    // The file read the way the loader reads it, then parsed.
    std::string text;
    if (!utils::ReadFile(path, &text)) std::abort();
    Json::Reader reader;
    Json::Value document;
    if (!reader.parse(text, document, true)) std::abort();
    benchmark::DoNotOptimize(document);
  }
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
  add("server config 1000/ours", Loader, kLarge);
  add("server config 1000/bare", Bare, kLarge);
  add("server config 100/ours", Loader, kSmall);
  add("server config 100/bare", Bare, kSmall);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ulxlog::LogCore::Get().RemoveAllSinks();

  std::printf("document: %d IP cameras, %d DVRs x 16 channels, %d archives, %ju bytes\n", kLarge.cameras, kLarge.dvrs,
              kLarge.archives, static_cast<std::uintmax_t>(std::filesystem::file_size(FileOf(kLarge))));
  reporter.PrintRatio("LoadConfig, 1000 cameras (ours / bare JsonCpp, goal <= 2.0)", "server config 1000/ours",
                      "server config 1000/bare");
  reporter.PrintRatio("LoadConfig, 100 cameras (ours / bare JsonCpp)", "server config 100/ours",
                      "server config 100/bare");
  reporter.PrintGrowth(
      "100 -> 1000 cameras",
      {"server config 100/ours", "server config 1000/ours", "server config 100/bare", "server config 1000/bare"},
      "bare", "loader alone");
  std::filesystem::remove_all(Directory());
  return 0;
}
