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

#include "ApplicationSettingsJson.h"
#include "ratio_reporter.h"
#include "platform/vscore/file.h"
#include "utils/json_file.h"

namespace {

std::string DictionaryPath() { return std::string(TROVIX_SOURCE_DIR) + "/App/trovix/Resources/camera_list.json"; }

Json::Value Schedule(int seed) {
  Json::Value schedule(Json::arrayValue);
  static const char* const kDays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (int day = 0; day < 7; ++day) {
    Json::Value interval(Json::objectValue);
    interval["dayOfWeek"] = kDays[day];
    interval["begin"] = (seed % 4) * 3600;
    interval["end"] = 86400;
    interval["action"] = (seed + day) % 2 ? "rec_m" : "rec_c";
    schedule.append(interval);
  }
  return schedule;
}

Json::Value Camera(int id, const std::string& name, const std::string& host, int archive) {
  Json::Value camera(Json::objectValue);
  camera["id"] = id;
  camera["name"] = name;
  camera["useCamera"] = true;
  camera["archiveId"] = archive;
  camera["urlHigh"] = "rtsp://" + host + ":554/main";
  camera["urlMedium"] = "rtsp://" + host + ":554/medium";
  camera["urlLow"] = "rtsp://" + host + ":554/low";
  camera["urlPreview"] = "";
  camera["rtspTransport"] = "tcp";
  camera["ptzUrl"] = "http://" + host + "/ptz";
  camera["eventUrl"] = "http://" + host + "/events";
  camera["audioUrl"] = id % 3 ? "" : "audio-input://?name=Line%20In&index=1";
  camera["useSound"] = true;
  camera["usePtz"] = id % 2 == 0;
  camera["mdSensitivity"] = 40 + id % 50;
  camera["recordType"] = "schedule";
  camera["useSoundDetector"] = false;
  camera["soundDetectorThreshold"] = 50;
  camera["mdType"] = "";
  camera["useMotionDetector"] = false;
  camera["useCameraMotionDetector"] = false;
  camera["schedule"] = Schedule(id);
  Json::Value zone(Json::objectValue);
  zone["left"] = 0;
  zone["top"] = 0;
  zone["right"] = 2500;
  zone["bottom"] = 2500;
  camera["mdExcludedZoneList"].append(zone);
  camera["recordQuality"] = "high+low";
  camera["usePreview"] = false;
  camera["instanceId"] = "instance-" + std::to_string(id);
  for (const char* stream : {"streamHigh", "streamMedium", "streamLow", "streamPreview"}) {
    Json::Value object(Json::objectValue);
    object["bufferLimitKiB"] = 0;
    object["bufferLimitSec"] = 0;
    object["videoMaxFrameSize"] = 0;
    object["audioMaxFrameSize"] = 0;
    camera[stream] = object;
  }
  Json::Value& desktop = camera["gui"]["desktop"];
  desktop["channel"] = 0;
  desktop["manufacturer"] = "Generic";
  desktop["model"] = "RTSP camera";
  desktop["user"] = "admin";
  desktop["password"] = "secret";
  desktop["showAdvancedSettings"] = false;
  desktop["showSubstreamsSettings"] = true;
  desktop["syncSubstreams"] = true;
  camera["analytics"]["motion"]["enabled"] = id % 5 == 0;
  return camera;
}

// The text of a configuration with that many IP cameras, DVRs of 16 channels
// and archives.
std::string MakeConfiguration(int cameras, int dvrs, int archives) {
  Json::Value document(Json::objectValue);
  Json::Value& desktop = document["gui"]["desktop"];
  desktop["language"] = "en";
  desktop["lastId"] = cameras + dvrs * 16;
  desktop["lastDvrId"] = dvrs;
  desktop["lastArchiveId"] = archives;
  desktop["geometry"] = Json::Value(Json::arrayValue);
  for (int v : {10, 20, 1280, 800}) desktop["geometry"].append(v);
  document["network"]["korvaneApiUrl"] = "https://api.example.test/";
  document["account"]["uin"] = 1234567;
  document["account"]["uid"] = "{bench}";
  document["archive"]["id"] = 0;
  document["archive"]["path"] = "/var/lib/korvane/archive";
  document["archive"]["sizeLimit"] = 102400;
  document["archive"]["sizeToCleanup"] = 2048;
  for (int i = 1; i < archives; ++i) {
    Json::Value archive(Json::objectValue);
    archive["id"] = i;
    archive["path"] = "/mnt/archive" + std::to_string(i);
    archive["name"] = "Archive " + std::to_string(i);
    archive["sizeLimit"] = 51200 + i;
    archive["dbBackupPath"] = "/mnt/backup" + std::to_string(i);
    document["archives"].append(archive);
  }
  int id = 1;
  for (int i = 0; i < cameras; ++i, ++id) {
    document["cameras"].append(
        Camera(id, "Camera " + std::to_string(id), "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), i % archives));
  }
  for (int d = 0; d < dvrs; ++d) {
    Json::Value dvr(Json::objectValue);
    dvr["id"] = d + 1;
    dvr["useDvr"] = true;
    dvr["name"] = "DVR " + std::to_string(d + 1);
    dvr["archiveId"] = 65535;
    dvr["instanceId"] = "dvr-" + std::to_string(d + 1);
    dvr["gui"]["channels"] = 16;
    dvr["gui"]["manufacturer"] = "Generic";
    dvr["gui"]["model"] = d % 2 ? "RTSP DVR, channels from 1" : "RTSP DVR, channels from 0";
    dvr["gui"]["ip"] = "10.2.0." + std::to_string(d);
    const std::string host = "10.2.0." + std::to_string(d);
    for (int channel = 0; channel < 16; ++channel, ++id) {
      document["cameras"].append(Camera(id, "DVR " + std::to_string(d + 1) + " channel " + std::to_string(channel),
                                        host, d % archives));
      Json::Value pair(Json::arrayValue);
      pair.append(id);
      pair.append(channel);
      dvr[channel < 14 ? "streams" : "disabledStreams"].append(pair);
    }
    document["dvrs"].append(dvr);
  }
  return Json::StyledWriter().write(document);
}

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
    std::string path = (std::filesystem::temp_directory_path() / ("bench-config-" + std::to_string(::getpid()))).string();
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

// Ours in memory: parse, read into the settings, merge back, write styled.
void ModelInMemory(benchmark::State& state, Size size) {
  const std::string& text = Text(size);
  for (auto _ : state) {
    Json::Value document = Parse(text);
    DictionaryDvrChannelBaseLookup reading(DictionaryPath());
    ApplicationSettings settings;
    ApplicationSettingsFromJson(document, settings, reading);
    DictionaryDvrChannelBaseLookup writing(DictionaryPath());
    ApplicationSettingsToJson(settings, document, writing);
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
    if (!LoadJsonFile(source, document)) std::abort();
    DictionaryDvrChannelBaseLookup reading(DictionaryPath());
    ApplicationSettings settings;
    ApplicationSettingsFromJson(document, settings, reading);
    DictionaryDvrChannelBaseLookup writing(DictionaryPath());
    ApplicationSettingsToJson(settings, document, writing);
    if (!SaveJsonFile(target, document)) std::abort();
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
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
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

  std::printf("document: %d IP cameras, %d DVRs x 16 channels, %d archives, %zu bytes\n", kLarge.cameras,
              kLarge.dvrs, kLarge.archives, Text(kLarge).size());
  reporter.PrintRatio("in memory (ours / bare JsonCpp)", "config 1000 in memory/ours", "config 1000 in memory/bare");
  reporter.PrintRatio("through files (ours / bare JsonCpp)", "config 1000 files/ours", "config 1000 files/bare");
  reporter.PrintRatio("in memory, 100 cameras (ours / bare JsonCpp)", "config 100 in memory/ours", "config 100 in memory/bare");
  for (const char* who : {"ours", "bare"}) {
    const double small = reporter.Median(std::string("config 100 in memory/") + who);
    const double large = reporter.Median(std::string("config 1000 in memory/") + who);
    if (small > 0 && large > 0) {
      std::printf("growth 100 -> 1000 cameras (%s): %.2f ms -> %.2f ms, factor %.1f (10 = linear)\n", who,
                  small, large, large / small);
    }
  }
  // The model's own share (ours - bare), free of JsonCpp's cache effects.
  const double smallOwn = reporter.Median("config 100 in memory/ours") - reporter.Median("config 100 in memory/bare");
  const double largeOwn = reporter.Median("config 1000 in memory/ours") - reporter.Median("config 1000 in memory/bare");
  if (smallOwn > 0 && largeOwn > 0) {
    std::printf("growth 100 -> 1000 cameras (model alone, ours - bare): %.2f ms -> %.2f ms, factor %.1f\n",
                smallOwn, largeOwn, largeOwn / smallOwn);
  }
  std::filesystem::remove_all(Directory());
  return 0;
}
