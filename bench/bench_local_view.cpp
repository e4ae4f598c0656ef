// The local view's media on the 1080p benchmark clip (H.264 and AAC) as a
// camera gives it, in process and through the service's sockets.
//
// In process:
//
// - hub/N: one camera's stream remuxed once by the live hub and fanned out
//   to N viewers that take every segment, against muxer_per_viewer/N, the
//   same library remuxing the stream once per viewer, and ffmpeg/N, one
//   `ffmpeg -c copy -f mp4 -movflags frag_keyframe+empty_moov` of the clip per
//   viewer (its own user and system time, from -benchmark). The hub's cost
//   per viewer must fall as viewers are added (flat in total): the growth
//   lines print it.
// - join: a viewer joining the running hub until it holds its first
//   segment, the live view's time to first picture on the server's side.
// - seek: an archive player opened at a moment of a one-minute recording in
//   fragments of 20 s, until its first media segment (time to first picture
//   of a click on the timeline), against reading the fragment up to that
//   moment with the archive's reader alone. Median and 99th percentile.
//
// Through the sockets: a videoserverd process records one camera (the clip,
// made six minutes long, served in real time by the tests' loopback RTSP
// server) into fragments of 4 s and serves the local view on loopback; this
// program logs in as a browser would.
//
// - service_cpu/N: N WebSocket viewers of the camera's live stream, each
//   taking every segment; the server's processor time (utime + stime from
//   /proc/<pid>/stat) over a fixed window of media, less that of the window
//   just before without a viewer, divided by the viewers (the median of three
//   such pairs). It
//   must stay flat (or fall, as the remux is shared) from 1 to 32 viewers:
//   the growth lines print it.
// - service_first_frame: from the WebSocket's connect to its first media
//   segment, when nobody watches the camera (the hub joins the recorded
//   stream, which hands it the current group of pictures) and when a viewer
//   already watches it (the hub hands over the group it keeps). Median and
//   99th percentile.
// - service_seek: from the /api/play connect to its first media segment at a
//   random recorded moment. Median and 99th percentile.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "annexb_clip.h"
#include "local_view_client.h"
#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/fmp4_muxer.h"
#include "platform/vscore/streamer/live_hub.h"
#include "ratio_reporter.h"
#include "refused_port.h"
#include "run_program.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kViewers[] = {1, 8, 32};
constexpr std::int64_t kStartUs = 1'773'144'000'000'000;
constexpr int kRecordedClips = 6;  // ten seconds each

const test_support::AnnexBClip& Clip() {
  static const test_support::AnnexBClip clip = test_support::ReadAnnexBClip(CLIP_1080P);
  return clip;
}

local_arc::Packet Rebased(const test_support::RecordedPacket& packet, std::int64_t shiftUs) {
  local_arc::Packet view = packet.View();
  view.decodeUs += shiftUs;
  view.presentUs += shiftUs;
  return view;
}

std::size_t Drain(streamer::LiveHub::Viewer& viewer) {
  std::size_t bytes = 0;
  streamer::LiveChunk chunk;
  while (viewer.Take(chunk)) bytes += chunk.bytes->size();
  return bytes;
}

void Hub(benchmark::State& state) {
  const auto viewers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    streamer::LiveHub hub;
    std::vector<std::unique_ptr<streamer::LiveHub::Viewer>> joined;
    for (std::size_t i = 0; i < viewers; ++i) joined.push_back(hub.Join());
    hub.Begin(Clip().head);
    std::size_t sent = 0;
    for (const auto& packet : Clip().packets) {
      hub.Write(packet.View());
      for (auto& viewer : joined) sent += Drain(*viewer);
    }
    hub.End();
    for (auto& viewer : joined) sent += Drain(*viewer);
    benchmark::DoNotOptimize(sent);
  }
}

void MuxerPerViewer(benchmark::State& state) {
  const auto viewers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::unique_ptr<streamer::Fmp4Muxer>> muxers;
    for (std::size_t i = 0; i < viewers; ++i) {
      muxers.push_back(std::make_unique<streamer::Fmp4Muxer>(Clip().head, streamer::Fmp4Muxer::Options{200'000}));
    }
    std::vector<streamer::MediaSegment> segments;
    for (const auto& packet : Clip().packets) {
      for (auto& muxer : muxers) muxer->Write(packet.View(), segments);
      segments.clear();
    }
    for (auto& muxer : muxers) muxer->Flush(segments);
    benchmark::DoNotOptimize(segments.size());
  }
}

// ffmpeg's user and system time of the work, from its -benchmark line
// "bench: utime=...s stime=...s rtime=...s".
double FfmpegCpuSeconds(const std::string& errors) {
  const std::size_t user = errors.rfind("utime=");
  const std::size_t system = errors.rfind("stime=");
  if (user == std::string::npos || system == std::string::npos) {
    std::fprintf(stderr, "ffmpeg gave no benchmark time:\n%s\n", errors.c_str());
    std::abort();
  }
  return std::stod(errors.substr(user + 6)) + std::stod(errors.substr(system + 6));
}

void Ffmpeg(benchmark::State& state) {
  const auto viewers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double seconds = 0;
    for (int i = 0; i < viewers; ++i) {
      seconds += FfmpegCpuSeconds(RunProgramForErrors(
          {FFMPEG_PROGRAM, "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-i", CLIP_1080P, "-map",
           "0", "-c", "copy", "-f", "mp4", "-movflags", "frag_keyframe+empty_moov", "-y", "/dev/null"},
          {}));
    }
    state.SetIterationTime(seconds);
  }
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

std::vector<double> g_joinMs;
std::vector<double> g_seekMs;
std::vector<double> g_readMs;

void Join(benchmark::State& state) {
  streamer::LiveHub hub;
  hub.Begin(Clip().head);
  std::size_t next = 0;
  for (auto _ : state) {
    // The camera goes on between joins: each comes at another point of a group.
    for (int i = 0; i < 7; ++i, ++next) {
      const std::size_t at = next % Clip().packets.size();
      const std::int64_t round = static_cast<std::int64_t>(next / Clip().packets.size()) * 10'000'000;
      hub.Write(Rebased(Clip().packets[at], round));
    }
    const Clock::time_point start = Clock::now();
    const auto viewer = hub.Join();
    streamer::LiveChunk chunk;
    while (viewer->Take(chunk) && chunk.kind != streamer::LiveChunk::kMedia) {
    }
    g_joinMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

// A one-minute recording in fragments of 20 s, made once.
class Recording {
 public:
  Recording() {
    char pattern[] = "/tmp/bench_local_view.XXXXXX";
    folder_ = mkdtemp(pattern);
    local_arc::ArchiveLimits limits;
    limits.maxFragmentDurationUs = 20'000'000;
    archive_ = std::make_shared<local_arc::Archive>(folder_ + "/archive", limits);
    local_arc::StreamWriter writer(archive_, "cam-1", 1);
    local_arc::FragmentHead head = Clip().head;
    head.startUs = kStartUs;
    writer.Begin(head);
    for (int round = 0; round < kRecordedClips; ++round) {
      for (const auto& packet : Clip().packets) {
        const local_arc::Packet view = Rebased(packet, round * 10'000'000);
        writer.Write(view, kStartUs + view.decodeUs - head.originUs);
      }
    }
    writer.End();
  }
  ~Recording() {
    archive_.reset();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  const std::shared_ptr<local_arc::Archive>& Archive() const { return archive_; }
  std::string Path(const local_arc::FragmentInfo& row) const { return folder_ + "/archive/" + row.path; }

 private:
  std::string folder_;
  std::shared_ptr<local_arc::Archive> archive_;
};

// The moments asked, spread over the recording by a fixed sequence.
std::int64_t Moment(std::size_t i) {
  const std::int64_t spanUs = kRecordedClips * 10'000'000 - 100'000;
  return kStartUs + 50'000 + static_cast<std::int64_t>((i * 7'919'993) % static_cast<std::size_t>(spanUs));
}

void Seek(benchmark::State& state) {
  static const Recording recording;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int64_t moment = Moment(i++);
    const Clock::time_point start = Clock::now();
    streamer::ArchivePlayer player(recording.Archive(), "cam-1", 1, moment);
    streamer::PlayerChunk chunk;
    while (player.Next(chunk) && chunk.kind != streamer::PlayerChunk::kMedia) {
    }
    g_seekMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

void ReadToMoment(benchmark::State& state) {
  static const Recording recording;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int64_t moment = Moment(i++);
    const Clock::time_point start = Clock::now();
    const auto rows = recording.Archive()->Fragments("cam-1", 1, moment, moment);
    local_arc::FragmentReader reader(recording.Path(rows.front()));
    local_arc::Packet packet;
    std::size_t bytes = 0;
    while (reader.Next(packet) &&
           reader.Head().startUs + packet.decodeUs - reader.Head().originUs <= moment + 1'000'000) {
      bytes += packet.size;
    }
    benchmark::DoNotOptimize(bytes);
    g_readMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

// ---------------------------------------------------------------------------
// The service through its sockets.

constexpr char kPassword[] = "bench-local-view";
// The window of media each processor-time measure covers.
constexpr auto kCpuWindow = std::chrono::seconds(10);
// Bounds of the waits for the server, so that a fault stops the run.
constexpr auto kServerBound = std::chrono::seconds(60);

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// videoserverd recording the clip's camera with the local view on, and a
// logged-in client of it.
class ServedCamera {
 public:
  ServedCamera() {
    char pattern[] = "/tmp/bench_local_view_service.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    work_ = pattern;
    archive_ = work_ + "/archive";
    const std::string config = work_ + "/videoserverd.config";
    std::ofstream(config) << R"({"system": {"cloudConfig": false},
  "logging": {"path": ")" << work_
                          << R"(/server.log", "rtspPath": ")" << work_ << R"(/rtsp.log"},
  "archives": [{"id": 1, "name": "Bench", "path": ")"
                          << archive_ << R"(", "useArchive": true, "maxFragmentDuration": 4}],
  "cameras": [{"id": 1, "name": "Camera 1", "useCamera": true, "archiveId": 1, "recordType": "continuous",
               "recordQuality": "high", "useSound": true, "rtspTransport": "tcp", "urlHigh": ")"
                          << camera_.Url() << R"("}],
  "localView": {"useLocalView": true, "streamerPort": )"
                          << client_.Port() << R"(, "password": ")" << kPassword << R"("}}
)";
    pid_ = StartProgram({VIDEOSERVERD_EXECUTABLE, "--config-filename", config},
                        {"HOME=" + work_, "KORVANE_DUMPS_PATH=", "PATH=/usr/bin:/bin", "TZ=UTC"});
    // Up, logged in, and a fragment recorded to seek in.
    const Clock::time_point giveUp = Clock::now() + kServerBound;
    while (cookie_.empty() && Clock::now() < giveUp) {
      try {
        cookie_ = client_.LogIn(kPassword);
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    while (Recorded().empty() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (cookie_.empty() || Recorded().empty()) {
      std::fprintf(stderr, "videoserverd did not serve the local view or record (see %s/server.log)\n", work_.c_str());
      ::kill(pid_, SIGTERM);
      WaitForProgram(pid_);
      std::abort();
    }
  }
  ~ServedCamera() {
    ::kill(pid_, SIGTERM);
    WaitForProgram(pid_);
    std::error_code error;
    std::filesystem::remove_all(work_, error);
  }
  ServedCamera(const ServedCamera&) = delete;
  ServedCamera& operator=(const ServedCamera&) = delete;

  const test_support::LocalViewClient& Client() const { return client_; }
  const std::string& Cookie() const { return cookie_; }

  // The server's processor time so far (user and system), in seconds.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, from the third (the state) on.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 13) std::abort();
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(values[11]) + std::stod(values[12])) / ticks;
  }

  // The closed fragments of the camera.
  std::vector<local_arc::FragmentInfo> Recorded() const {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return local_arc::Archive(archive_, limits).Fragments("1", 1, 0, LLONG_MAX);
    } catch (const local_arc::ArchiveError&) {
      return {};
    }
  }

 private:
  std::string work_;
  std::string archive_;
  test_support::LoopbackRtspServer camera_{CLIP_1080P_LONG, std::string(), std::string(),
                                           test_support::LoopbackRtspServer::kTcpOnly};
  test_support::LocalViewClient client_{test_support::FreeLoopbackPort(), std::string(), std::chrono::seconds(30)};
  pid_t pid_ = -1;
  std::string cookie_;
};

std::unique_ptr<ServedCamera> g_served;

ServedCamera& Served() {
  if (!g_served) g_served = std::make_unique<ServedCamera>();
  return *g_served;
}

// Whether the message is a media segment of a live stream: every binary one
// after the init segment that follows each init text.
class LiveCounter {
 public:
  bool IsMedia(const test_support::LocalViewSocket::Message& message) {
    if (!message.binary) {
      initComing_ = true;
      return false;
    }
    const bool media = !initComing_;
    initComing_ = false;
    return media;
  }

 private:
  bool initComing_ = false;
};

// A browser watching the camera live on a thread of its own, taking every
// segment as it comes.
class LiveViewer {
 public:
  explicit LiveViewer(const ServedCamera& served)
      : thread_([this, &served] {
          test_support::LocalViewSocket socket(served.Client(), "/api/live?camera=1", served.Cookie());
          if (socket.Status() != 101) {
            failed_ = true;
            return;
          }
          LiveCounter counter;
          test_support::LocalViewSocket::Message message;
          while (!stop_ && socket.Read(message)) {
            if (counter.IsMedia(message)) ++segments_;
          }
          if (!stop_) failed_ = true;
          socket.Close();
        }) {}
  ~LiveViewer() {
    stop_ = true;
    thread_.join();
  }
  LiveViewer(const LiveViewer&) = delete;
  LiveViewer& operator=(const LiveViewer&) = delete;

  int Segments() const { return segments_; }
  bool Failed() const { return failed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> segments_{0};
  std::thread thread_;
};

// The server's processor time in milliseconds per second of media over a
// window: without a viewer, and what N viewers add to it per viewer, one
// value per pair of windows.
std::vector<double> g_idleCpuMsPerSecond;
std::map<int, std::vector<double>> g_viewerCpuMsPerSecond;

// The server's processor time per second over the window.
double CpuMsPerSecond(const ServedCamera& served) {
  const Clock::time_point start = Clock::now();
  const double cpuStart = served.CpuSeconds();
  std::this_thread::sleep_for(kCpuWindow);
  return (served.CpuSeconds() - cpuStart) * 1000 / Seconds(Clock::now() - start);
}

// Each window with the viewers follows one without, so that both see the
// same recording: the server's other work (the recording's syncs, its ticks)
// varies from window to window more than a viewer costs.
void ServiceCpu(benchmark::State& state) {
  const auto viewers = static_cast<std::size_t>(state.range(0));
  ServedCamera& served = Served();
  for (auto _ : state) {
    const double idle = CpuMsPerSecond(served);
    std::vector<std::unique_ptr<LiveViewer>> watching;
    for (std::size_t i = 0; i < viewers; ++i) watching.push_back(std::make_unique<LiveViewer>(served));
    // Every viewer under way before the window opens.
    const Clock::time_point giveUp = Clock::now() + kServerBound;
    const auto allGetMedia = [&] {
      return std::all_of(watching.begin(), watching.end(), [](const auto& v) { return v->Segments() > 0; });
    };
    while (!allGetMedia() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!allGetMedia()) {
      state.SkipWithError("a viewer got no media");
      return;
    }
    std::vector<int> before;
    for (const auto& viewer : watching) before.push_back(viewer->Segments());
    const double loaded = CpuMsPerSecond(served);
    for (std::size_t i = 0; i < watching.size(); ++i) {
      if (watching[i]->Failed() || watching[i]->Segments() <= before[i]) {
        state.SkipWithError("a viewer's stream stopped");
        return;
      }
    }
    watching.clear();
    const double perViewer = (loaded - idle) / static_cast<double>(viewers);
    g_idleCpuMsPerSecond.push_back(idle);
    g_viewerCpuMsPerSecond[static_cast<int>(viewers)].push_back(perViewer);
    state.SetIterationTime(std::max(perViewer, 0.0) / 1000);
    state.counters["idle_cpu_ms_per_s"] = idle;
    state.counters["cpu_ms_per_s_per_viewer"] = perViewer;
  }
}

std::vector<double> g_firstFrameColdMs;
std::vector<double> g_firstFrameWarmMs;
std::vector<double> g_serviceSeekMs;

// Opens the target and reads until the first media segment; its time in
// milliseconds, or a negative one when the stream gave none.
double TimeToMedia(const ServedCamera& served, const std::string& target, bool playback) {
  const Clock::time_point start = Clock::now();
  test_support::LocalViewSocket socket(served.Client(), target, served.Cookie());
  if (socket.Status() != 101) return -1;
  test_support::LocalViewSocket::Message message;
  LiveCounter live;
  bool mediaNext = false;
  while (socket.Read(message)) {
    if (playback) {
      // {"type":"media",...} comes before each media segment.
      if (message.binary && mediaNext) break;
      mediaNext = !message.binary && message.data.find("\"media\"") != std::string::npos;
    } else if (live.IsMedia(message)) {
      break;
    }
  }
  if (!socket.Ended().empty()) return -1;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  socket.Close();
  return ms;
}

void ServiceFirstFrame(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  ServedCamera& served = Served();
  std::unique_ptr<LiveViewer> watching;
  if (warm) {
    watching = std::make_unique<LiveViewer>(served);
    const Clock::time_point giveUp = Clock::now() + kServerBound;
    while (watching->Segments() == 0 && Clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A viewer comes at any moment of the camera's group of pictures (the
  // clip's is a second long), not just after the last one's first frame.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> arrival(0, 1000);
  for (auto _ : state) {
    if (!warm) std::this_thread::sleep_for(std::chrono::milliseconds(arrival(random)));
    const double ms = TimeToMedia(served, "/api/live?camera=1", false);
    if (ms < 0) {
      state.SkipWithError("the live stream gave no media");
      return;
    }
    (warm ? g_firstFrameWarmMs : g_firstFrameColdMs).push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
}

void ServiceSeek(benchmark::State& state) {
  ServedCamera& served = Served();
  const std::vector<local_arc::FragmentInfo> rows = served.Recorded();
  std::int64_t totalUs = 0;
  for (const auto& row : rows) totalUs += row.endUs - row.startUs;
  if (totalUs <= 0) {
    state.SkipWithError("nothing recorded");
    return;
  }
  // Random moments of the recording, the same in every run.
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<std::int64_t> pick(0, totalUs - 1);
  for (auto _ : state) {
    std::int64_t offsetUs = pick(random);
    std::int64_t momentUs = rows.front().startUs;
    for (const auto& row : rows) {
      if (offsetUs < row.endUs - row.startUs) {
        momentUs = row.startUs + offsetUs;
        break;
      }
      offsetUs -= row.endUs - row.startUs;
    }
    const double ms = TimeToMedia(served, "/api/play?camera=1&from=" + std::to_string(momentUs / 1000), true);
    if (ms < 0) {
      state.SkipWithError("playback gave no media");
      return;
    }
    g_serviceSeekMs.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  for (const int viewers : kViewers) {
    const std::string n = std::to_string(viewers);
    benchmark::RegisterBenchmark(("hub/" + n).c_str(), Hub)->Arg(viewers)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("muxer_per_viewer/" + n).c_str(), MuxerPerViewer)
        ->Arg(viewers)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ffmpeg/" + n).c_str(), Ffmpeg)
        ->Arg(viewers)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  }
  benchmark::RegisterBenchmark("join", Join)->Unit(benchmark::kMicrosecond)->Iterations(500);
  benchmark::RegisterBenchmark("seek", Seek)->Unit(benchmark::kMillisecond)->Iterations(200);
  benchmark::RegisterBenchmark("read_to_moment", ReadToMoment)->Unit(benchmark::kMillisecond)->Iterations(200);
  for (const int viewers : kViewers) {
    benchmark::RegisterBenchmark(("service_cpu/" + std::to_string(viewers)).c_str(), ServiceCpu)
        ->Arg(viewers)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  }
  benchmark::RegisterBenchmark("service_first_frame/nobody_watching", ServiceFirstFrame)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(30);
  benchmark::RegisterBenchmark("service_first_frame/watched", ServiceFirstFrame)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(100);
  benchmark::RegisterBenchmark("service_seek", ServiceSeek)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(100);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const int viewers : kViewers) {
    const std::string n = std::to_string(viewers);
    reporter.PrintRatio(("hub/muxer per viewer, " + n + " viewers").c_str(), "hub/" + n, "muxer_per_viewer/" + n);
    reporter.PrintRatio(("hub/ffmpeg per viewer, " + n + " viewers").c_str(), "hub/" + n, "ffmpeg/" + n);
    const double hub = reporter.Median("hub/" + n);
    if (hub > 0) std::printf("hub per viewer, %s viewers: %.3f ms\n", n.c_str(), hub / viewers);
  }
  // A remux per viewer grows 32 times from 1 to 32 viewers; the hub's
  // growth is only the fan-out's.
  for (const char* who : {"hub", "muxer_per_viewer", "ffmpeg"}) {
    const double one = reporter.Median(std::string(who) + "/1");
    const double many = reporter.Median(std::string(who) + "/32");
    if (one > 0 && many > 0)
      std::printf("growth 1 to 32 viewers (%s): factor %.1f (32 = a remux per viewer)\n", who, many / one);
  }
  const auto print = [](const char* label, const std::vector<double>& ms, double scale, const char* unit) {
    if (ms.empty()) return;
    std::printf("%s: median %.3f %s, p99 %.3f %s over %zu\n", label, Percentile(ms, 0.5) * scale, unit,
                Percentile(ms, 0.99) * scale, unit, ms.size());
  };
  print("join to first segment", g_joinMs, 1000, "us");
  print("seek to first segment", g_seekMs, 1, "ms");
  print("reference: fragment read to the moment", g_readMs, 1, "ms");
  // The server through its sockets: medians over the pairs of windows.
  if (!g_idleCpuMsPerSecond.empty()) {
    std::printf("server cpu recording the camera, no viewer: %.2f ms per second of media\n",
                Percentile(g_idleCpuMsPerSecond, 0.5));
    std::map<int, double> perViewer;
    for (const auto& [viewers, values] : g_viewerCpuMsPerSecond) {
      perViewer[viewers] = Percentile(values, 0.5);
      std::printf("server cpu per viewer, %d viewers: %.2f ms per second of media\n", viewers, perViewer[viewers]);
    }
    for (const int viewers : {8, 32}) {
      if (perViewer.count(1) == 0 || perViewer.count(viewers) == 0) continue;
      const double one = perViewer[1];
      const double many = perViewer[viewers];
      std::printf("growth 1 to %d viewers (server cpu per viewer): %.2f ms -> %.2f ms, factor %.2f (1 = flat)\n",
                  viewers, one, many, one > 0 ? many / one : 0.0);
    }
  }
  print("live first frame over the socket, nobody watching", g_firstFrameColdMs, 1, "ms");
  print("live first frame over the socket, camera watched", g_firstFrameWarmMs, 1, "ms");
  print("seek to first frame over the socket", g_serviceSeekMs, 1, "ms");
  g_served.reset();
  return 0;
}
