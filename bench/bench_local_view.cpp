// The local view's media on a camera's stream (1080p H.264 at about
// 4 Mbit/s, a key frame every 2 s, AAC sound; make_camera_clip.sh, whose
// pictures carry their number), in process and through the service's
// sockets, next to a plain FFmpeg relay serving the same camera.
//
// In process (the clip's first ten seconds):
//
// - hub/N: one camera's stream remuxed once by the live hub and fanned out
//   to N viewers that take every segment, against muxer_per_viewer/N, the
//   same library remuxing the stream once per viewer. The hub's cost per
//   viewer must fall as viewers are added (flat in total): the growth lines
//   print it.
// - join: a viewer joining the running hub until it holds its first
//   segment, the live view's time to first picture on the server's side.
// - seek: an archive player opened at a moment of a one-minute recording in
//   fragments of 20 s, until its first media segment (time to first picture
//   of a click on the timeline), against reading the fragment up to that
//   moment with the archive's reader alone. Median and 99th percentile.
//
// Through the sockets: the camera is an RTSP server on loopback playing the
// clip in real time to all its clients at once (a client that joins gets the
// picture of the moment, as from a camera). A videoserverd process records
// it into fragments of 4 s and serves the local view on loopback; this
// program logs in as a browser would. Beside it, the reference: one
// `ffmpeg -i <camera> -c copy -f mp4 -movflags
// frag_keyframe+empty_moov+default_base_moof pipe:1` fanned out over
// WebSocket by a small Boost.Beast relay (fmp4_relay.cpp).
//
// - cpu_per_viewer/N: N WebSocket viewers of the camera's live stream, each
//   taking every segment, then N viewers of the relay. What N viewers add to
//   the processor time (of every thread, from /proc/<pid>/task/*/schedstat;
//   the relay's with its ffmpeg's) over a window of media, against windows
//   of the same length without a viewer, divided by N: the marginal cost of
//   a viewer, in ms per second of media, of either, and their ratio (the
//   median of five rounds).
// - live_delay: a plain RTSP client (libavformat, as `ffmpeg -i` reads the
//   camera), a WebSocket viewer of the local view and one of the relay watch
//   at once; each picture is decoded afterwards to read its number. A
//   picture's delay is its arrival at the viewer less its arrival at the
//   plain client, for the pictures the camera sent once the viewer had its
//   first media segment (not the group a joining viewer is handed at once).
//   Median and 99th percentile.
// - service_first_frame: from the WebSocket's connect to its first media
//   segment, when nobody watches the camera (the hub joins the recorded
//   stream, which hands it the current group of pictures) and when a viewer
//   already watches it (the hub hands over the group it keeps). Median and
//   99th percentile.
// - service_seek: from the /api/play connect to its first media segment at a
//   random recorded moment. Median and 99th percentile.
//
// - ping_flood: for a minute, 8 clients that log in, open a stream (live or
//   playback, by turns) and send pings as fast as they can without ever
//   reading; each that is cut off connects again. Beside them a viewer
//   watches live. The server's resident memory before, at most and after,
//   the time from each client's upgrade to its cut-off, the longest gap in
//   the recording over the minute, and whether the viewer's picture went on.
//
// Each part runs alone with --benchmark_filter (cpu_per_viewer, live_delay,
// service_first_frame, service_seek, ping_flood, or the in-process names).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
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
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "annexb_clip.h"
#include "camera_rtsp_server.h"
#include "local_view_client.h"
#include "picture_numbers.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/fmp4_muxer.h"
#include "platform/vscore/streamer/live_hub.h"
#include "ratio_reporter.h"
#include "refused_port.h"
#include "run_program.h"
#include "served_videoserverd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kViewers[] = {1, 8, 32};
constexpr std::int64_t kStartUs = 1'773'144'000'000'000;
constexpr int kRecordedClips = 6;  // ten seconds each

const test_support::AnnexBClip& Clip() {
  static const test_support::AnnexBClip clip = test_support::ReadAnnexBClip(CLIP_CAMERA_SHORT);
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
      muxers.push_back(std::make_unique<streamer::Fmp4Muxer>(Clip().head, streamer::Fmp4Muxer::Options{200'000, true}));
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
    while (reader.Next(packet) && local_arc::WallUsFromDecode(reader.Head(), packet.decodeUs) <= moment + 1'000'000) {
      bytes += packet.size;
    }
    benchmark::DoNotOptimize(bytes);
    g_readMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

// ---------------------------------------------------------------------------
// The service through its sockets, and the relay beside it.

constexpr char kPassword[] = "bench-local-view";
// The window of media each processor-time measure covers, and the rounds
// of them: what the server does besides (the recording, its syncs) varies
// from window to window by more than a few viewers cost.
constexpr auto kCpuWindow = std::chrono::seconds(10);
constexpr int kCpuRounds = 5;
// How long the live delay is watched.
constexpr auto kDelayWindow = std::chrono::seconds(30);
// Bounds of the waits for the server, so that a fault stops the run.
constexpr auto kServerBound = std::chrono::seconds(60);

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }
double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The time on a processor of every thread of a process so far, in
// nanoseconds (per thread, so not rounded to the clock's ticks).
std::int64_t ProcessCpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::int64_t total = 0;
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    std::int64_t ns = 0;
    if (in >> ns) total += ns;
  }
  ::closedir(folder);
  return total;
}

// The first child process of `parent`; -1 when it has none.
pid_t ChildOf(pid_t parent) {
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) return -1;
  pid_t child = -1;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) continue;
    // After the name: the state, then the parent's id.
    std::istringstream fields(stat.substr(name + 2));
    std::string state;
    pid_t ppid = -1;
    if (fields >> state >> ppid && ppid == parent) {
      child = static_cast<pid_t>(std::stoi(entry->d_name));
      break;
    }
  }
  ::closedir(folder);
  return child;
}

// Whether a message of a live stream is a media segment: every binary one
// but the first, and but the one after each init text (the service's).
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
  bool initComing_ = true;
};

// A browser watching a live stream (the service's or the relay's) on a
// thread of its own, taking every segment as it comes; when asked, it keeps
// the stream with the arrival of each message, from the init segment on (up
// to a new one).
class LiveViewer {
 public:
  LiveViewer(const test_support::LocalViewClient& client, const std::string& target, const std::string& cookie,
             bool keep = false)
      : thread_([this, &client, target, cookie, keep] {
          test_support::LocalViewSocket socket(client, target, cookie);
          if (socket.Status() != 101) {
            failed_ = true;
            return;
          }
          LiveCounter counter;
          int inits = 0;
          bool keeping = keep;
          test_support::LocalViewSocket::Message message;
          while (!stop_ && socket.Read(message)) {
            const Clock::time_point at = Clock::now();
            const bool media = counter.IsMedia(message);
            if (media) ++segments_;
            if (!keeping || !message.binary) continue;
            // The first init and what follows it, up to a second one.
            if (!media && inits++ > 0) keeping = false;
            if (!keeping) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            kept_.push_back({at, std::move(message.data)});
          }
          if (!stop_) failed_ = true;
          socket.Close();
        }) {}
  ~LiveViewer() {
    RequestStop();
    thread_.join();
  }
  LiveViewer(const LiveViewer&) = delete;
  LiveViewer& operator=(const LiveViewer&) = delete;

  // Stops at the next message: many viewers are asked at once, then joined.
  void RequestStop() { stop_ = true; }
  int Segments() const { return segments_; }
  bool Failed() const { return failed_; }
  std::vector<bench_media::TimedMessage> Kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> segments_{0};
  mutable std::mutex mutex_;
  std::vector<bench_media::TimedMessage> kept_;
  std::thread thread_;
};

// Viewers asked to stop together, so that each waits for the same next
// message only once.
void StopAll(std::vector<std::unique_ptr<LiveViewer>>& viewers) {
  for (auto& viewer : viewers) viewer->RequestStop();
  viewers.clear();
}

// The camera, videoserverd recording it with the local view on and a
// logged-in client of it, and the relay of the same camera.
class ServedCamera {
 public:
  ServedCamera()
      : server_("bench_local_view_service",
                R"(    {"id": 1, "name": "Camera 1", "useCamera": true, "archiveId": 1, "recordType": "continuous",
     "recordQuality": "high", "useSound": true, "rtspTransport": "tcp", "urlHigh": ")" +
                    camera_.Url() + R"("})",
                kPassword, kServerBound) {
    relay_ = StartProgram({RELAY_EXECUTABLE, FFMPEG_PROGRAM, camera_.Url(), std::to_string(relayClient_.Port())},
                          {"PATH=/usr/bin:/bin"});
    // Up, a fragment recorded to seek in, and the relay relaying.
    const Clock::time_point giveUp = Clock::now() + kServerBound;
    while (Recorded().empty() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool relaying = false;
    while (!relaying && Clock::now() < giveUp) {
      try {
        LiveViewer viewer(relayClient_, "/", std::string());
        while (viewer.Segments() == 0 && !viewer.Failed() && Clock::now() < giveUp)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        relaying = viewer.Segments() > 0;
      } catch (const std::exception&) {
      }
      if (!relaying) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ffmpeg_ = ChildOf(relay_);
    if (Recorded().empty() || !relaying || ffmpeg_ < 0) {
      StopRelay();
      server_.Fail("did not record, or the relay did not relay");
    }
  }
  ~ServedCamera() { StopRelay(); }
  ServedCamera(const ServedCamera&) = delete;
  ServedCamera& operator=(const ServedCamera&) = delete;

  const test_support::LocalViewClient& Client() const { return server_.Client(); }
  pid_t Pid() const { return server_.Pid(); }
  const test_support::LocalViewClient& RelayClient() const { return relayClient_; }
  const std::string& Cookie() const { return server_.Cookie(); }
  std::string CameraUrl() const { return camera_.Url(); }

  // Processor time so far, in seconds: the server's, the relay's with its ffmpeg.
  double ServiceCpuSeconds() const { return static_cast<double>(ProcessCpuNs(server_.Pid())) / 1e9; }
  double RelayCpuSeconds() const { return static_cast<double>(ProcessCpuNs(relay_) + ProcessCpuNs(ffmpeg_)) / 1e9; }

  // The closed fragments of the camera.
  std::vector<local_arc::FragmentInfo> Recorded() const {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return local_arc::Archive(server_.Archive(), limits).Fragments("1", 1, 0, LLONG_MAX);
    } catch (const local_arc::ArchiveError&) {
      return {};
    }
  }

 private:
  void StopRelay() {
    if (relay_ <= 0) return;
    ::kill(relay_, SIGTERM);
    WaitForProgram(relay_);
    relay_ = -1;
  }

  CameraRtspServer camera_{CLIP_CAMERA};  // first: the server reads it
  bench_media::ServedVideoServer server_;
  test_support::LocalViewClient relayClient_{test_support::FreeLoopbackPort(), std::string(), std::chrono::seconds(30)};
  pid_t relay_ = -1;
  pid_t ffmpeg_ = -1;
};

std::unique_ptr<ServedCamera> g_served;

ServedCamera& Served() {
  if (!g_served) g_served = std::make_unique<ServedCamera>();
  return *g_served;
}

// The processor time (ms per second of media) of the service and the relay
// without a viewer, and what a viewer adds to either, one value per round.
struct CpuFigures {
  std::vector<double> serviceIdle, relayIdle, service, relay;
};
std::map<int, CpuFigures> g_cpu;

struct CpuWindow {
  double service = 0;  // ms per second
  double relay = 0;
};

CpuWindow MeasureCpu(const ServedCamera& served) {
  const Clock::time_point start = Clock::now();
  const double service = served.ServiceCpuSeconds();
  const double relay = served.RelayCpuSeconds();
  std::this_thread::sleep_for(kCpuWindow);
  const double seconds = Seconds(Clock::now() - start);
  return {(served.ServiceCpuSeconds() - service) * 1000 / seconds, (served.RelayCpuSeconds() - relay) * 1000 / seconds};
}

// N viewers of the target, all under way; empty when one got no media.
std::vector<std::unique_ptr<LiveViewer>> StartViewers(const test_support::LocalViewClient& client,
                                                      const std::string& target, const std::string& cookie,
                                                      std::size_t viewers) {
  std::vector<std::unique_ptr<LiveViewer>> watching;
  for (std::size_t i = 0; i < viewers; ++i) watching.push_back(std::make_unique<LiveViewer>(client, target, cookie));
  const Clock::time_point giveUp = Clock::now() + kServerBound;
  const auto allGetMedia = [&] {
    return std::all_of(watching.begin(), watching.end(), [](const auto& v) { return v->Segments() > 0; });
  };
  while (!allGetMedia() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!allGetMedia()) StopAll(watching);
  return watching;
}

// A window with the viewers; false when one stopped getting media.
bool MeasureWatched(const ServedCamera& served, std::vector<std::unique_ptr<LiveViewer>>& watching, CpuWindow& window) {
  std::vector<int> before;
  for (const auto& viewer : watching) before.push_back(viewer->Segments());
  window = MeasureCpu(served);
  for (std::size_t i = 0; i < watching.size(); ++i) {
    if (watching[i]->Failed() || watching[i]->Segments() <= before[i]) return false;
  }
  return true;
}

// A round: a window without viewers, one with N of the service's, one with
// N of the relay's. Each side's cost without a viewer is the mean of its two
// windows without its own viewers, which see the same recording, the same
// camera: the server's other work (the recording's syncs, its ticks) varies
// from window to window more than a viewer costs.
void CpuPerViewer(benchmark::State& state) {
  const auto viewers = static_cast<std::size_t>(state.range(0));
  ServedCamera& served = Served();
  for (auto _ : state) {
    const CpuWindow idle = MeasureCpu(served);
    CpuWindow withService;
    CpuWindow withRelay;
    for (const bool relay : {false, true}) {
      auto watching = relay ? StartViewers(served.RelayClient(), "/", std::string(), viewers)
                            : StartViewers(served.Client(), "/api/live?camera=1", served.Cookie(), viewers);
      if (watching.empty()) {
        state.SkipWithError(relay ? "a viewer got no media from the relay" : "a viewer got no media");
        return;
      }
      const bool going = MeasureWatched(served, watching, relay ? withRelay : withService);
      StopAll(watching);
      if (!going) {
        state.SkipWithError(relay ? "a viewer's stream from the relay stopped" : "a viewer's stream stopped");
        return;
      }
    }
    const double serviceIdle = (idle.service + withRelay.service) / 2;
    const double relayIdle = (idle.relay + withService.relay) / 2;
    const double n = static_cast<double>(viewers);
    CpuFigures& figures = g_cpu[static_cast<int>(viewers)];
    figures.serviceIdle.push_back(serviceIdle);
    figures.relayIdle.push_back(relayIdle);
    figures.service.push_back((withService.service - serviceIdle) / n);
    figures.relay.push_back((withRelay.relay - relayIdle) / n);
    state.SetIterationTime(std::max(figures.service.back(), 0.0) / 1000);
    state.counters["service_ms_per_s_per_viewer"] = figures.service.back();
    state.counters["relay_ms_per_s_per_viewer"] = figures.relay.back();
  }
}

std::vector<double> g_serviceDelayMs;
std::vector<double> g_relayDelayMs;
// From the WebSocket's connect to the first media segment of the viewers
// whose delay is measured.
double g_serviceJoinMs = 0;
double g_relayJoinMs = 0;

void LiveDelay(benchmark::State& state) {
  ServedCamera& served = Served();
  for (auto _ : state) {
    bench_media::PlainRtspClient plain(served.CameraUrl());
    auto service = std::make_unique<LiveViewer>(served.Client(), "/api/live?camera=1", served.Cookie(), true);
    auto relay = std::make_unique<LiveViewer>(served.RelayClient(), "/", std::string(), true);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kDelayWindow);
    service->RequestStop();
    relay->RequestStop();
    plain.Stop();
    const bool failed = service->Failed() || relay->Failed();
    const auto serviceStream = service->Kept();
    const auto relayStream = relay->Kept();
    service.reset();
    relay.reset();
    if (!plain.Error().empty()) {
      state.SkipWithError(("the plain RTSP client: " + plain.Error()).c_str());
      return;
    }
    if (failed) {
      state.SkipWithError("a viewer's stream stopped");
      return;
    }
    try {
      const auto reference = plain.NumberedPictures();
      g_serviceDelayMs = bench_media::DelaysBehind(reference, serviceStream);
      g_relayDelayMs = bench_media::DelaysBehind(reference, relayStream);
      if (serviceStream.size() > 1) g_serviceJoinMs = Ms(serviceStream[1].at - start);
      if (relayStream.size() > 1) g_relayJoinMs = Ms(relayStream[1].at - start);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    if (g_serviceDelayMs.empty() || g_relayDelayMs.empty()) {
      state.SkipWithError("no picture was seen by both the plain client and a viewer");
      return;
    }
    state.SetIterationTime(Percentile(g_serviceDelayMs, 0.5) / 1000);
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
  const double ms = Ms(Clock::now() - start);
  socket.Close();
  return ms;
}

void ServiceFirstFrame(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  ServedCamera& served = Served();
  std::unique_ptr<LiveViewer> watching;
  if (warm) {
    watching = std::make_unique<LiveViewer>(served.Client(), "/api/live?camera=1", served.Cookie());
    const Clock::time_point giveUp = Clock::now() + kServerBound;
    while (watching->Segments() == 0 && Clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A viewer comes at any moment of the camera's group of pictures (2 s),
  // not just after the last one's first frame.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> arrival(0, 2000);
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

// The resident memory of a process, in bytes; 0 when it cannot be read.
long long ResidentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

constexpr auto kFloodWindow = std::chrono::seconds(60);
constexpr int kFlooders = 8;

struct FloodFigures {
  long long rssBefore = 0, rssMost = 0, rssAfter = 0;
  std::vector<double> cutOffMs;
  int connections = 0;
  double recordingGapMs = -1;
  int fragments = 0;
  int viewerSegments = 0;
  bool viewerWent = false;
};
FloodFigures g_flood;

void PingFlood(benchmark::State& state) {
  ServedCamera& served = Served();
  const std::vector<local_arc::FragmentInfo> recorded = served.Recorded();
  const std::string play = "/api/play?camera=1&from=" + std::to_string(recorded.front().startUs / 1000);
  for (auto _ : state) {
    FloodFigures figures;
    auto viewer = std::make_unique<LiveViewer>(served.Client(), "/api/live?camera=1", served.Cookie());
    const Clock::time_point giveUp = Clock::now() + kServerBound;
    while (viewer->Segments() == 0 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto wallUs = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    const std::int64_t fromUs = wallUs();
    figures.rssBefore = ResidentBytes(served.Pid());
    struct Slot {
      std::unique_ptr<test_support::LocalViewPinger> pinger;
      Clock::time_point since;
    };
    std::vector<Slot> slots(kFlooders);
    const Clock::time_point start = Clock::now();
    const int segmentsBefore = viewer->Segments();
    while (Clock::now() - start < kFloodWindow) {
      for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        if (slot.pinger && !slot.pinger->CutOff()) continue;
        if (slot.pinger) figures.cutOffMs.push_back(Ms(Clock::now() - slot.since));
        slot.pinger.reset();
        try {
          auto pinger = std::make_unique<test_support::LocalViewPinger>(
              served.Client(), i % 2 == 0 ? "/api/live?camera=1" : play, served.Cookie());
          if (pinger->Status() != 101) continue;
          slot.pinger = std::move(pinger);
          slot.since = Clock::now();
          ++figures.connections;
        } catch (const std::exception&) {
        }
      }
      figures.rssMost = std::max(figures.rssMost, ResidentBytes(served.Pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::int64_t toUs = wallUs();
    figures.viewerSegments = viewer->Segments() - segmentsBefore;
    figures.viewerWent = !viewer->Failed();
    slots.clear();
    viewer.reset();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    figures.rssAfter = ResidentBytes(served.Pid());
    // The fragment after the minute closed, then the gaps between those of the minute.
    std::vector<local_arc::FragmentInfo> rows;
    const Clock::time_point closed = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < closed) {
      rows = served.Recorded();
      if (!rows.empty() && rows.back().endUs > toUs) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.startUs < b.startUs; });
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].startUs <= toUs && rows[i - 1].endUs >= fromUs) {
        ++figures.fragments;
        figures.recordingGapMs = std::max(figures.recordingGapMs, (rows[i].startUs - rows[i - 1].endUs) / 1000.0);
      }
    }
    g_flood = figures;
    state.SetIterationTime(Percentile(figures.cutOffMs, 0.5) / 1000);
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
  }
  benchmark::RegisterBenchmark("join", Join)->Unit(benchmark::kMicrosecond)->Iterations(500);
  benchmark::RegisterBenchmark("seek", Seek)->Unit(benchmark::kMillisecond)->Iterations(200);
  benchmark::RegisterBenchmark("read_to_moment", ReadToMoment)->Unit(benchmark::kMillisecond)->Iterations(200);
  for (const int viewers : kViewers) {
    benchmark::RegisterBenchmark(("cpu_per_viewer/" + std::to_string(viewers)).c_str(), CpuPerViewer)
        ->Arg(viewers)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kCpuRounds);
  }
  benchmark::RegisterBenchmark("live_delay", LiveDelay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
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
  benchmark::RegisterBenchmark("ping_flood", PingFlood)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::Initialize(&argc, argv);
  const auto loadAverage = [] {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
  };
  std::printf("load average at the start: %s\n", loadAverage().c_str());
  for (const auto& [label, path] : {std::pair<const char*, const char*>{"camera", CLIP_CAMERA},
                                    std::pair<const char*, const char*>{"in-process clip", CLIP_CAMERA_SHORT}}) {
    const bench_media::ClipFacts facts = bench_media::ReadClipFacts(path, 60);
    std::printf(
        "%s: %dx%d H.264 at %.0f kbit/s (measured over its first minute at most), a key frame every %.2f s, "
        "sound %s\n",
        label, facts.width, facts.height, facts.videoKbitPerSecond, facts.keyFrameSeconds,
        facts.audioCodec.empty() ? "none" : facts.audioCodec.c_str());
  }
  std::fflush(stdout);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const int viewers : kViewers) {
    const std::string n = std::to_string(viewers);
    const double hub = reporter.Median("hub/" + n);
    if (hub <= 0 && reporter.Median("muxer_per_viewer/" + n) <= 0) continue;
    reporter.PrintRatio(("hub/muxer per viewer, " + n + " viewers").c_str(), "hub/" + n, "muxer_per_viewer/" + n);
    if (hub > 0) std::printf("hub per viewer, %s viewers: %.3f ms\n", n.c_str(), hub / viewers);
  }
  // A remux per viewer grows 32 times from 1 to 32 viewers; the hub's
  // growth is only the fan-out's.
  for (const char* who : {"hub", "muxer_per_viewer"}) {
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
  // Through the sockets: medians over the rounds.
  for (const auto& [viewers, figures] : g_cpu) {
    const auto spread = [](const std::vector<double>& values) {
      char text[64];
      std::snprintf(text, sizeof(text), "%.3f ms (%.3f..%.3f)", Percentile(values, 0.5),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
      return std::string(text);
    };
    const double service = Percentile(figures.service, 0.5);
    const double relay = Percentile(figures.relay, 0.5);
    std::printf(
        "cpu without a viewer, %d viewers' rounds: service %.2f ms, relay with its ffmpeg %.2f ms per second "
        "of media\n",
        viewers, Percentile(figures.serviceIdle, 0.5), Percentile(figures.relayIdle, 0.5));
    std::printf(
        "cpu per viewer, %d viewers (median, least..most of %zu rounds): service %s, relay %s per second of "
        "media; service/relay %s\n",
        viewers, figures.service.size(), spread(figures.service).c_str(), spread(figures.relay).c_str(),
        relay > 0 ? std::to_string(service / relay).c_str() : "n/a (the relay's is within the noise)");
  }
  print("live delay behind a plain RTSP client, service", g_serviceDelayMs, 1, "ms");
  print("live delay behind a plain RTSP client, relay", g_relayDelayMs, 1, "ms");
  if (!g_serviceDelayMs.empty()) {
    std::printf(
        "live delay: the viewers had their first media segment %.0f ms (service) and %.0f ms (relay) after "
        "connecting; the worst delay was %.0f ms (service) and %.0f ms (relay)\n",
        g_serviceJoinMs, g_relayJoinMs, *std::max_element(g_serviceDelayMs.begin(), g_serviceDelayMs.end()),
        *std::max_element(g_relayDelayMs.begin(), g_relayDelayMs.end()));
  }
  print("live first frame over the socket, nobody watching", g_firstFrameColdMs, 1, "ms");
  print("live first frame over the socket, camera watched", g_firstFrameWarmMs, 1, "ms");
  print("seek to first frame over the socket", g_serviceSeekMs, 1, "ms");
  if (g_flood.rssBefore > 0) {
    const double mb = 1024.0 * 1024.0;
    std::printf(
        "ping flood (%d clients, %lld s, %d connections): server resident memory %.1f MB before, %.1f MB at most "
        "(+%.1f MB), %.1f MB after\n",
        kFlooders, static_cast<long long>(kFloodWindow.count()), g_flood.connections, g_flood.rssBefore / mb,
        g_flood.rssMost / mb, (g_flood.rssMost - g_flood.rssBefore) / mb, g_flood.rssAfter / mb);
    print("ping flood: from upgrade to cut-off", g_flood.cutOffMs, 1, "ms");
    if (!g_flood.cutOffMs.empty())
      std::printf("ping flood: the longest cut-off took %.0f ms\n",
                  *std::max_element(g_flood.cutOffMs.begin(), g_flood.cutOffMs.end()));
    std::printf(
        "ping flood: the longest gap between the %d fragments recorded over the minute %.0f ms; the live viewer %s, "
        "%d segments meanwhile\n",
        g_flood.fragments + 1, g_flood.recordingGapMs, g_flood.viewerWent ? "watched on" : "was cut off",
        g_flood.viewerSegments);
  }
  g_served.reset();
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  return 0;
}
