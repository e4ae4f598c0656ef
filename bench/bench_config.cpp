// The desktop configuration model against bare JsonCpp on the same document:
// a generated "videoserverd.config" with 1,000 IP cameras, 50 DVRs of 16
// channels and 20 archives is read into ApplicationSettings, merged back and
// saved; the reference parses the same text and writes it styled. Both are
// measured in memory (text in, text out) and through files (read the file,
// save it with the same atomic owner-only writer). The same cycle with 100
// cameras (5 DVRs, 2 archives) shows how the cost grows.
//
// Prints ratio ours / bare for both forms and the growth factor 100 -> 1,000
// of both (10 means linear; JsonCpp itself grows a little faster than that
// once the document no longer fits the caches).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "config/ApplicationSettingsJson.h"
#include "config_document.h"
#include "platform/vscore/utils/file.h"
#include "ratio_reporter.h"
#include "utils/json_file.h"
#include "utils/json_text.h"

namespace {

std::string DictionaryPath() { return std::string(TROVIX_SOURCE_DIR) + "/App/trovix/Resources/camera_list.json"; }

struct Size {
  int cameras, dvrs, archives;
};
const Size kLarge{1000, 50, 20};
const Size kSmall{100, 5, 2};

const std::string& Text(const Size& size) {
  static std::map<int, std::string> texts;
  std::string& text = texts[size.cameras];
  if (text.empty()) text = MakeConfiguration(size.cameras, size.dvrs, size.archives);
  return text;
}

std::string Directory() {
  static const std::string dir = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("bench-config-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

std::string FileOf(const Size& size) {
  const std::string path = Directory() + "/source-" + std::to_string(size.cameras) + ".config";
  if (!std::filesystem::exists(path)) utils::WriteFile(path, Text(size));
  return path;
}

Json::Value Parse(const std::string& text) {
  Json::Reader reader;
  Json::Value document;
  if (!reader.parse(text, document, true)) std::abort();
  return document;
}

// Ours in memory: parse as the desktop reads its file, read into the
// settings, merge back, write styled.
void ModelInMemory(benchmark::State& state, Size size) {
  const std::string& text = Text(size);
  for (auto _ : state) {
    Json::Value document;
    if (!utils::ParseJsonText(text, document, nullptr, utils::ParseLongTextsInParallel())) std::abort();
    trovix::DictionaryDvrChannelBaseLookup reading(DictionaryPath());
    trovix::ApplicationSettings settings;
    trovix::ApplicationSettingsFromJson(document, settings, reading);
    trovix::DictionaryDvrChannelBaseLookup writing(DictionaryPath());
    trovix::ApplicationSettingsToJson(settings, document, writing);
    std::string out = utils::JsonFileText(document);
    benchmark::DoNotOptimize(out);
  }
  state.counters["cameras"] = size.cameras;
}

void BareInMemory(benchmark::State& state, Size size) {
  const std::string& text = Text(size);
  for (auto _ : state) {
    Json::Value document = Parse(text);
    std::string out = Json::StyledWriter().write(document);
    benchmark::DoNotOptimize(out);
  }
}

// Ours through files: LoadJsonFile, read, merge, SaveJsonFile.
void ModelFiles(benchmark::State& state, Size size) {
  const QString source = QString::fromStdString(FileOf(size));
  const QString target = QString::fromStdString(Directory() + "/ours.config");
  for (auto _ : state) {
    Json::Value document;
    if (!trovix::LoadJsonFile(source, document)) std::abort();
    trovix::DictionaryDvrChannelBaseLookup reading(DictionaryPath());
    trovix::ApplicationSettings settings;
    trovix::ApplicationSettingsFromJson(document, settings, reading);
    trovix::DictionaryDvrChannelBaseLookup writing(DictionaryPath());
    trovix::ApplicationSettingsToJson(settings, document, writing);
    if (!trovix::SaveJsonFile(target, document)) std::abort();
  }
}

void BareFiles(benchmark::State& state, Size size) {
  const std::string source = FileOf(size);
  const std::string target = Directory() + "/bare.config";
  for (auto _ : state) {
    std::ifstream in(source, std::ios::binary);
    Json::Reader reader;
    Json::Value document;
    if (!reader.parse(in, document, true)) std::abort();
    utils::WriteFileAtomic(target, Json::StyledWriter().write(document), 0600);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRepetitions = 5;
  const auto add = [](const char* name, void (*fn)(benchmark::State&, Size), Size size) {
    benchmark::RegisterBenchmark(name, fn, size)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  };
  add("config 1000 in memory/ours", ModelInMemory, kLarge);
  add("config 1000 in memory/bare", BareInMemory, kLarge);
  add("config 1000 files/ours", ModelFiles, kLarge);
  add("config 1000 files/bare", BareFiles, kLarge);
  add("config 100 in memory/ours", ModelInMemory, kSmall);
  add("config 100 in memory/bare", BareInMemory, kSmall);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("document: %d IP cameras, %d DVRs x 16 channels, %d archives, %zu bytes\n", kLarge.cameras, kLarge.dvrs,
              kLarge.archives, Text(kLarge).size());
  reporter.PrintRatio("in memory (ours / bare JsonCpp)", "config 1000 in memory/ours", "config 1000 in memory/bare");
  reporter.PrintRatio("through files (ours / bare JsonCpp)", "config 1000 files/ours", "config 1000 files/bare");
  reporter.PrintRatio("in memory, 100 cameras (ours / bare JsonCpp)", "config 100 in memory/ours",
                      "config 100 in memory/bare");
  // The model's own share (ours - bare) is free of JsonCpp's cache effects.
  reporter.PrintGrowth("100 -> 1000 cameras",
                       {"config 100 in memory/ours", "config 1000 in memory/ours", "config 100 in memory/bare",
                        "config 1000 in memory/bare"},
                       "bare", "model alone");
  std::filesystem::remove_all(Directory());
  return 0;
}
