// The local view's live delay at a camera's pace: how long after a plain
// RTSP client (libavformat, as `ffmpeg -i` reads a camera) a viewer of the
// local view's live stream gets each picture, of cameras that send 25, 1 and
// 0.2 pictures a second (make_camera_clip.sh: 1080p H.264 whose pictures
// carry their number, AAC sound; a key frame every 2 s or 10 pictures).
//
// Each camera is an RTSP server on loopback that plays its clip in real time
// to all its clients at once (camera_rtsp_server.h). One videoserverd process
// records the three into an archive and serves the local view on loopback;
// this program logs in as a browser would. Per camera, for a window of at
// least 30 s and 30 of its pictures, the plain client and a WebSocket viewer
// of /api/live watch at once; afterwards each picture is decoded to read its
// number. A picture's delay is its arrival at the viewer less its arrival at
// the plain client, for the pictures the camera sent once the viewer had its
// first media segment (those before are the group a joining viewer is handed
// at once). Median, 99th percentile and worst.
//
// What the comparison cannot see is what both readers share: libavformat's
// RTSP input (the plain client's and the server's own) gives a picture out
// only once the next one begins. That part is measured beside it: the plain
// client alone on a camera that tells when it sent each picture
// (loopback_rtsp_server.h), each picture's arrival less its sending. Nor does
// it see a browser's appending and decoding, nor how far behind the newest
// picture the page plays.
//
// Each camera runs alone with --benchmark_filter (live_delay/25fps, ...).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_rtsp_server.h"
#include "local_view_client.h"
#include "loopback_rtsp_server.h"
#include "picture_numbers.h"
#include "ratio_reporter.h"
#include "refused_port.h"
#include "run_program.h"
#include "served_videoserverd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPassword[] = "bench-live-delay";
// The shortest window, in seconds and in pictures.
constexpr double kWindowSeconds = 30;
constexpr double kWindowPictures = 30;
// Bounds of the waits for the server, so that a fault stops the run.
constexpr auto kServerBound = std::chrono::seconds(90);

struct Rate {
  const char* name;
  double perSecond;
  const char* clip;
};
const Rate kRates[] = {{"25fps", 25, CLIP_25}, {"1fps", 1, CLIP_1}, {"0.2fps", 0.2, CLIP_02}};

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// A browser watching a camera live on a thread of its own: every message
// from the first init segment on (up to a second one) with its arrival.
class Viewer {
 public:
  Viewer(const test_support::LocalViewClient& client, const std::string& target, const std::string& cookie)
      : thread_([this, &client, target, cookie] {
          test_support::LocalViewSocket socket(client, target, cookie);
          if (socket.Status() != 101) {
            failed_ = true;
            return;
          }
          // Each init and media segment follows a text message of the service's.
          bool initComing = false;
          int inits = 0;
          test_support::LocalViewSocket::Message message;
          while (!stop_ && socket.Read(message)) {
            const Clock::time_point at = Clock::now();
            if (!message.binary) {
              initComing = message.data.find("\"init\"") != std::string::npos;
              continue;
            }
            if (initComing && inits++ > 0) break;
            const bool media = !initComing;
            initComing = false;
            std::lock_guard<std::mutex> lock(mutex_);
            kept_.push_back({at, std::move(message.data)});
            if (media) ++segments_;
          }
          if (!stop_) failed_ = true;
          socket.Close();
        }) {}
  ~Viewer() {
    stop_ = true;
    thread_.join();
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  int Segments() const { return segments_; }
  bool Failed() const { return failed_; }
  // Stops at the next message.
  std::vector<bench_media::TimedMessage> Stop() {
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> segments_{0};
  std::mutex mutex_;
  std::vector<bench_media::TimedMessage> kept_;
  std::thread thread_;  // last: starts once the rest is made
};

// The three cameras, videoserverd recording them with the local view on,
// and a logged-in client of it.
class ServedCameras {
 public:
  ServedCameras() : server_("bench_live_delay", Cameras(cameras_), kPassword, kServerBound) {}

  const test_support::LocalViewClient& Client() const { return server_.Client(); }
  const std::string& Cookie() const { return server_.Cookie(); }
  std::string CameraUrl(std::size_t camera) const { return cameras_[camera]->Url(); }

 private:
  // Starts a camera for each rate and says them in the configuration's words.
  static std::string Cameras(std::vector<std::unique_ptr<CameraRtspServer>>& cameras) {
    std::string text;
    for (std::size_t i = 0; i < std::size(kRates); ++i) {
      cameras.push_back(std::make_unique<CameraRtspServer>(kRates[i].clip));
      text += std::string(i > 0 ? ",\n" : "") + R"(    {"id": )" + std::to_string(i + 1) + R"(, "name": "Camera )" +
              kRates[i].name + R"(", "useCamera": true, "archiveId": 1, "recordType": "continuous",
     "recordQuality": "high", "useSound": true, "rtspTransport": "tcp", "urlHigh": ")" +
              cameras.back()->Url() + R"("})";
    }
    return text;
  }

  std::vector<std::unique_ptr<CameraRtspServer>> cameras_;  // first: the server reads them
  bench_media::ServedVideoServer server_;
};

std::unique_ptr<ServedCameras> g_served;

ServedCameras& Served() {
  if (!g_served) g_served = std::make_unique<ServedCameras>();
  return *g_served;
}

struct Figures {
  std::vector<double> serviceMs;  // behind the plain client
  std::vector<double> plainMs;    // the plain client behind the camera
  double joinMs = 0;              // from the connect to the viewer's first media segment
};
std::map<std::string, Figures> g_figures;

void LiveDelay(benchmark::State& state) {
  const std::size_t camera = static_cast<std::size_t>(state.range(0));
  const Rate& rate = kRates[camera];
  ServedCameras& served = Served();
  const auto window = std::chrono::duration<double>(std::max(kWindowSeconds, kWindowPictures / rate.perSecond));
  for (auto _ : state) {
    // The camera that tells when it sent each picture, read by a plain
    // client of its own.
    test_support::LoopbackRtspServer timed(rate.clip);
    bench_media::PlainRtspClient alone(timed.Url());
    bench_media::PlainRtspClient plain(served.CameraUrl(camera));
    const Clock::time_point start = Clock::now();
    Viewer viewer(served.Client(), "/api/live?camera=" + std::to_string(camera + 1), served.Cookie());
    while (viewer.Segments() == 0 && !viewer.Failed() && Clock::now() < start + kServerBound)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(window);
    const std::vector<bench_media::TimedMessage> stream = viewer.Stop();
    plain.Stop();
    alone.Stop();
    // The timed camera's clip time 0 on this program's clock.
    const auto zeroWall = std::chrono::system_clock::time_point(std::chrono::microseconds(timed.ClipZeroWallUs()));
    const Clock::time_point zero =
        Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::system_clock::now() - zeroWall);
    if (viewer.Failed() || stream.size() < 2) {
      state.SkipWithError("the viewer's stream stopped or gave no media");
      return;
    }
    for (const auto* client : {&plain, &alone}) {
      if (!client->Error().empty()) {
        state.SkipWithError(("the plain RTSP client: " + client->Error()).c_str());
        return;
      }
    }
    Figures& figures = g_figures[rate.name];
    try {
      figures.serviceMs = bench_media::DelaysBehind(plain.NumberedPictures(), stream);
      for (const auto& picture : alone.NumberedPictures()) {
        const auto sent = zero + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(picture.number / rate.perSecond));
        figures.plainMs.push_back(Ms(picture.at - sent));
      }
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    figures.joinMs = Ms(stream[1].at - start);
    if (figures.serviceMs.empty()) {
      state.SkipWithError("no picture was seen by both the plain client and the viewer");
      return;
    }
    state.SetIterationTime(Percentile(figures.serviceMs, 0.5) / 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  for (std::size_t i = 0; i < std::size(kRates); ++i) {
    benchmark::RegisterBenchmark((std::string("live_delay/") + kRates[i].name).c_str(), LiveDelay)
        ->Arg(static_cast<std::int64_t>(i))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  for (const Rate& rate : kRates) {
    const bench_media::ClipFacts facts = bench_media::ReadClipFacts(rate.clip, 300);
    std::printf("camera %s: %dx%d H.264 at %.0f kbit/s, a key frame every %.2f s, sound %s\n", rate.name, facts.width,
                facts.height, facts.videoKbitPerSecond, facts.keyFrameSeconds,
                facts.audioCodec.empty() ? "none" : facts.audioCodec.c_str());
  }
  std::fflush(stdout);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Rate& rate : kRates) {
    const auto found = g_figures.find(rate.name);
    if (found == g_figures.end()) continue;
    const Figures& figures = found->second;
    if (!figures.serviceMs.empty()) {
      std::printf(
          "live delay behind a plain RTSP client, %s: median %.0f ms, p99 %.0f ms, worst %.0f ms over %zu pictures "
          "(first media segment %.0f ms after connecting)\n",
          rate.name, Percentile(figures.serviceMs, 0.5), Percentile(figures.serviceMs, 0.99),
          *std::max_element(figures.serviceMs.begin(), figures.serviceMs.end()), figures.serviceMs.size(),
          figures.joinMs);
    }
    if (!figures.plainMs.empty()) {
      std::printf(
          "not seen by the figure above: the plain RTSP client behind the camera, %s: median %.0f ms, "
          "p99 %.0f ms over %zu pictures (the server's own input reads the camera alike)\n",
          rate.name, Percentile(figures.plainMs, 0.5), Percentile(figures.plainMs, 0.99), figures.plainMs.size());
    }
  }
  std::printf(
      "not seen at all: a browser's appending and decoding, and how far behind the newest picture the page "
      "plays\n");
  g_served.reset();
  return 0;
}
