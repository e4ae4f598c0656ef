// The server recording cameras, against ffmpeg recording the same streams.
//
// GStreamer RTSP servers on the loopback serve a camera-like clip (1080p
// H.264 at about 4 Mbit/s with AAC sound, and its 640x360 substream) to every
// client in real time. videoserverd runs as a child process with a
// configuration of N cameras recording into one archive; at the same time
// ffmpeg child processes record the same streams, one each:
//   ffmpeg -rtsp_transport tcp -i URL -c copy -f segment -segment_time 300 ...
// Both are stopped after the same time; the CPU time of each is its own
// (getrusage of the reaped child), the resident memory the server's VmRSS
// less that of the same server without cameras.
//
// Prints:
// - continuous recording of 16 streams: CPU ours / ffmpeg (goal <= 0.8),
//   resident memory per camera (goal <= 4 MiB plus its pre-record buffer),
//   bytes on disk / bytes received (goal <= 1.01); received bytes are the
//   packets' payloads, read back from the fragments;
// - detection on the substream with the main stream recorded: CPU ours /
//   (ffmpeg decoding the substream + ffmpeg copying the main) (goal <= 1.1);
// - 1, 16 and 64 streams: the cost per stream, which should stay flat.
//
// BENCH_RECORDING_SECONDS sets the recording time of the 16-stream runs
// (60 by default), BENCH_RECORDING_SCALE_SECONDS that of the table's runs
// (20 by default).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_rtsp_server.h"
#include "platform/videoarchive/archive.h"
#include "run_program.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// Clients of one RTSP server: its main loop sends every client's packets.
constexpr int kClientsPerServer = 8;

int SecondsFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  const int seconds = value != nullptr ? std::atoi(value) : 0;
  return seconds > 0 ? seconds : fallback;
}

std::string MakeTempDir() {
  char pattern[] = "/tmp/bench-recording-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// The files below a folder, with their sizes.
void ListFiles(const std::string& folder, std::vector<std::pair<std::string, std::int64_t>>& files) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      ListFiles(path, files);
    } else if (S_ISREG(info.st_mode)) {
      files.emplace_back(path, info.st_size);
    }
  }
  ::closedir(dir);
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Stops a child with the signal and reaps it: its CPU seconds.
double StopAndReap(pid_t pid, int signal) {
  ::kill(pid, signal);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Clips {
  std::string main;
  std::string sub;
  double mainBitsPerSecond = 0;
};

const Clips& TheClips() {
  static const Clips clips = [] {
    Clips made{CLIP_MAIN, CLIP_SUB, 0};
    struct stat info {};
    if (::stat(made.main.c_str(), &info) != 0) {
      std::fprintf(stderr, "the benchmark's clips are missing: build the target bench_recording_clips\n");
      std::abort();
    }
    made.mainBitsPerSecond = static_cast<double>(info.st_size) * 8 / CLIP_SECONDS;
    return made;
  }();
  return clips;
}

// RTSP servers enough for the cameras, each serving the clip.
class Sources {
 public:
  Sources(const std::string& clip, int cameras) {
    for (int i = 0; i < (cameras + kClientsPerServer - 1) / kClientsPerServer; ++i) {
      servers_.push_back(std::make_unique<test_support::LoopbackRtspServer>(clip));
    }
  }
  std::string Url(int camera) const { return servers_[camera / kClientsPerServer]->Url(); }

 private:
  std::vector<std::unique_ptr<test_support::LoopbackRtspServer>> servers_;
};

struct Scenario {
  int cameras = 16;
  bool detection = false;  // on detection in the substream, else continuous
  int seconds = 60;
  bool reference = true;  // ffmpeg records the same streams meanwhile
};

struct Result {
  Scenario scenario;
  double oursCpu = 0;
  double referenceCpu = 0;
  double residentMiB = 0;           // the server's, once settled
  double oursResidentMiB = 0;       // per camera, over the server without cameras
  std::int64_t diskBytes = 0;       // fragments and index
  std::int64_t payloadBytes = 0;    // the packets in the fragments
  std::int64_t referenceBytes = 0;  // ffmpeg's files
  double recordedSeconds = 0;       // per camera, by the fragments' video
  double stopSeconds = 0;           // from the stop signal to the server's exit
  std::size_t fragments = 0;
};

std::string ServerConfig(const std::string& work, const std::string& archive, const Scenario& scenario,
                         const Sources* main, const Sources* sub) {
  std::ostringstream config;
  config << R"({"system": {"cloudConfig": false},
  "logging": {"path": ")"
         << work << R"(/server.log", "rtspPath": ")" << work << R"(/rtsp.log"},
  "archives": [{"id": 1, "name": "Bench", "path": ")"
         << archive << R"(", "useArchive": true}],
  "cameras": [)";
  for (int i = 0; main != nullptr && i < scenario.cameras; ++i) {
    config
        << (i == 0 ? "" : ",") << R"({"id": )" << i + 1 << R"(, "name": "Camera )" << i + 1
        << R"(", "useCamera": true, "archiveId": 1, "recordQuality": "high", "useSound": true, "rtspTransport": "tcp", "urlHigh": ")"
        << main->Url(i) << '"';
    if (scenario.detection) {
      config << R"(, "recordType": "motion", "useMotionDetector": true, "urlLow": ")" << sub->Url(i) << '"';
    } else {
      config << R"(, "recordType": "continuous")";
    }
    config << "}";
  }
  config << "]}\n";
  return config.str();
}

std::vector<std::string> ServerEnvironment(const std::string& work) {
  return {"HOME=" + work, "KORVANE_DUMPS_PATH=", "PATH=/usr/bin:/bin", "TZ=UTC"};
}

pid_t StartServer(const std::string& work, const std::string& config) {
  const std::string path = work + "/videoserverd.config";
  std::ofstream(path) << config;
  return StartProgram({VIDEOSERVERD_EXECUTABLE, "--config-filename", path}, ServerEnvironment(work));
}

pid_t StartFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-rtsp_transport", "tcp"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return StartProgram(all, {"PATH=/usr/bin:/bin"});
}

// The server's resident memory with no camera at all.
double BaselineResidentMiB() {
  static const double baseline = [] {
    const std::string work = MakeTempDir();
    const pid_t server = StartServer(work, ServerConfig(work, work + "/archive", Scenario{}, nullptr, nullptr));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double resident = static_cast<double>(ResidentKb(server)) / 1024;
    StopAndReap(server, SIGTERM);
    RemoveTree(work);
    return resident;
  }();
  return baseline;
}

void MeasureArchive(const std::string& archive, Result& result) {
  std::vector<std::pair<std::string, std::int64_t>> files;
  ListFiles(archive, files);
  double videoSeconds = 0;
  for (const auto& [path, size] : files) {
    const bool fragment = path.size() > 5 && path.compare(path.size() - 5, 5, ".daxo") == 0;
    const bool index = path.find("/archive.db") != std::string::npos;
    if (!fragment && !index) continue;
    result.diskBytes += size;
    if (!fragment) continue;
    ++result.fragments;
    try {
      local_arc::FragmentReader reader(path);
      local_arc::Packet packet;
      std::int64_t first = -1;
      std::int64_t last = -1;
      while (reader.Next(packet)) {
        result.payloadBytes += static_cast<std::int64_t>(packet.size);
        if (!packet.video) continue;
        if (first < 0) first = packet.decodeUs;
        last = packet.decodeUs;
      }
      if (first >= 0) videoSeconds += static_cast<double>(last - first) / 1e6 + 0.04;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  result.recordedSeconds = videoSeconds / result.scenario.cameras;
}

Result RunScenario(const Scenario& scenario) {
  const Clips& clips = TheClips();
  Result result;
  result.scenario = scenario;
  const std::string work = MakeTempDir();
  const std::string archive = work + "/archive";
  const std::string reference = work + "/reference";
  ::mkdir(archive.c_str(), 0755);
  ::mkdir(reference.c_str(), 0755);
  {
    const Sources main(clips.main, scenario.cameras);
    std::unique_ptr<Sources> sub;
    if (scenario.detection) sub = std::make_unique<Sources>(clips.sub, scenario.cameras);

    const pid_t server = StartServer(work, ServerConfig(work, archive, scenario, &main, sub.get()));
    std::vector<pid_t> ffmpegs;
    for (int i = 0; scenario.reference && i < scenario.cameras; ++i) {
      const std::string out = reference + "/" + std::to_string(i + 1) + "_%03d.mkv";
      ffmpegs.push_back(StartFfmpeg({"-i", main.Url(i), "-c", "copy", "-f", "segment", "-segment_time", "300", out}));
      if (scenario.detection) ffmpegs.push_back(StartFfmpeg({"-i", sub->Url(i), "-an", "-f", "null", "-"}));
    }
    // The server's memory once it has settled, sampled over the last third.
    const auto start = std::chrono::steady_clock::now();
    long residentKb = 0;
    int samples = 0;
    for (int second = 1; second <= scenario.seconds; ++second) {
      std::this_thread::sleep_until(start + std::chrono::seconds(second));
      if (second * 3 >= scenario.seconds * 2) {
        residentKb += ResidentKb(server);
        ++samples;
      }
    }
    const auto stop = std::chrono::steady_clock::now();
    result.oursCpu = StopAndReap(server, SIGTERM);
    result.stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
    for (const pid_t ffmpeg : ffmpegs) result.referenceCpu += StopAndReap(ffmpeg, SIGINT);
    result.residentMiB = samples > 0 ? static_cast<double>(residentKb) / samples / 1024 : 0;
    result.oursResidentMiB = (result.residentMiB - BaselineResidentMiB()) / scenario.cameras;
  }
  MeasureArchive(archive, result);
  std::vector<std::pair<std::string, std::int64_t>> files;
  ListFiles(reference, files);
  for (const auto& file : files) result.referenceBytes += file.second;
  RemoveTree(work);
  return result;
}

// The server's resident memory recording one camera: what a camera beyond
// the first adds is measured from here, since the first camera also maps
// FFmpeg's libraries into the process.
double OneCameraResidentMiB() {
  static const double resident = RunScenario({1, false, 15, false}).residentMiB;
  return resident;
}

std::map<std::string, Result>& Results() {
  static std::map<std::string, Result> results;
  return results;
}

void Register(const std::string& name, const Scenario& scenario) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, scenario](benchmark::State& state) {
                                 Result result;
                                 for (auto _ : state) result = RunScenario(scenario);
                                 state.counters["cpu_ratio"] =
                                     result.referenceCpu > 0 ? result.oursCpu / result.referenceCpu : 0;
                                 state.counters["rss_MiB_per_camera"] = result.oursResidentMiB;
                                 state.counters["recorded_s"] = result.recordedSeconds;
                                 Results()[name] = result;
                               })
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

// CPU milliseconds per second of a stream recorded: a loaded machine may
// start some streams late, so the time each recorded, not the time asked,
// divides. ffmpeg's recorded time is its files' bytes at the clip's rate.
double OursPerStreamMs(const Result& r) {
  return r.recordedSeconds > 0 ? r.oursCpu * 1000 / r.scenario.cameras / r.recordedSeconds : 0;
}
double ReferenceRecordedSeconds(const Result& r) {
  return static_cast<double>(r.referenceBytes) * 8 / TheClips().mainBitsPerSecond / r.scenario.cameras;
}
double ReferencePerStreamMs(const Result& r) {
  const double seconds = ReferenceRecordedSeconds(r);
  return seconds > 0 ? r.referenceCpu * 1000 / r.scenario.cameras / seconds : 0;
}

void PrintSummary() {
  const auto& results = Results();
  const double preRecordMiB = 4.0 * TheClips().mainBitsPerSecond / 8 / kMiB;  // 4 s, the core's default
  if (const auto found = results.find("continuous/16"); found != results.end()) {
    const Result& r = found->second;
    std::printf("continuous, 16 streams, %d s (recorded %.1f s per camera in %zu fragments):\n", r.scenario.seconds,
                r.recordedSeconds, r.fragments);
    std::printf("ratio cpu (videoserverd / ffmpeg -c copy): %.3f  (%.2f s / %.2f s; goal <= 0.8)\n",
                r.referenceCpu > 0 ? r.oursCpu / r.referenceCpu : 0.0, r.oursCpu, r.referenceCpu);
    const double added = (r.residentMiB - OneCameraResidentMiB()) / (r.scenario.cameras - 1);
    std::printf(
        "resident memory per camera: %.2f MiB per camera beyond the first, %.2f MiB over the server "
        "without cameras (FFmpeg's libraries included)  (goal <= 4 MiB + %.2f MiB of pre-record buffer)\n",
        added, r.oursResidentMiB, preRecordMiB);
    std::printf("ratio bytes on disk / bytes received: %.4f  (%lld / %lld; goal <= 1.01; ffmpeg's files: %lld)\n",
                r.payloadBytes > 0 ? static_cast<double>(r.diskBytes) / r.payloadBytes : 0.0,
                static_cast<long long>(r.diskBytes), static_cast<long long>(r.payloadBytes),
                static_cast<long long>(r.referenceBytes));
  }
  if (const auto found = results.find("detection/16"); found != results.end()) {
    const Result& r = found->second;
    std::printf("detection on the 640x360 substream, 1080p main recorded, 16 cameras, %d s (recorded %.1f s):\n",
                r.scenario.seconds, r.recordedSeconds);
    std::printf(
        "ratio cpu (videoserverd / ffmpeg decoding the substream + copying the main): %.3f  "
        "(%.2f s / %.2f s; goal <= 1.1)\n",
        r.referenceCpu > 0 ? r.oursCpu / r.referenceCpu : 0.0, r.oursCpu, r.referenceCpu);
  }
  bool header = false;
  for (const int cameras : {1, 16, 64}) {
    const auto found = results.find("scale/" + std::to_string(cameras));
    if (found == results.end()) continue;
    const Result& r = found->second;
    if (!header) {
      std::printf("cost per stream (continuous, %d s):\n", r.scenario.seconds);
      std::printf(
          "(cpu per second recorded of each stream; recorded seconds per camera: ours by the fragments, "
          "ffmpeg's by its files)\n");
      std::printf("%8s %14s %16s %10s %14s %18s %14s %12s\n", "streams", "ours cpu ms/s", "ffmpeg cpu ms/s", "ratio",
                  "ours rss MiB", "ours recorded s", "ffmpeg rec. s", "ours stop s");
      header = true;
    }
    const double ours = OursPerStreamMs(r);
    const double reference = ReferencePerStreamMs(r);
    std::printf("%8d %14.2f %16.2f %10.3f %14.2f %18.1f %14.1f %12.1f\n", cameras, ours, reference,
                reference > 0 ? ours / reference : 0.0, r.oursResidentMiB, r.recordedSeconds,
                ReferenceRecordedSeconds(r), r.stopSeconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  const int seconds = SecondsFromEnvironment("BENCH_RECORDING_SECONDS", 60);
  const int scaleSeconds = SecondsFromEnvironment("BENCH_RECORDING_SCALE_SECONDS", 20);
  if (seconds + 10 > CLIP_SECONDS || scaleSeconds + 10 > CLIP_SECONDS) {
    std::fprintf(stderr, "the clips last %d s: record at most %d s\n", CLIP_SECONDS, CLIP_SECONDS - 10);
    return 1;
  }
  Register("continuous/16", {16, false, seconds});
  Register("detection/16", {16, true, seconds});
  for (const int cameras : {1, 16, 64}) Register("scale/" + std::to_string(cameras), {cameras, false, scaleSeconds});
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
