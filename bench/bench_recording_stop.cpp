// The server's stop while the recording's ticker is busy, against the same
// stop while it is idle: from the stop's signal (Application::Stop, which the
// run mode's SIGTERM leads to) until every camera's source has seen its stop,
// with 16 and 128 cameras.
//
// The server's own parts as the run mode has them: the application, its core
// and the state publisher (a pass every 100 ms, each asking the cameras' states), the
// recording engine with its ticker. Only the cameras and the archive are the
// benchmark's: each camera sends a picture every 40 ms (25 frames a second, a
// 40 KB key frame each second and 6 KB pictures between, about 1.6 Mbit/s)
// into the real recorder, whose fragments go to a writer that only counts
// them.
//
// Busy: the ticker is held for 1 s where it keeps the archive's limits, in
// the middle of a tick and with the engine's lock held, as a starved machine
// holds it (with 128 cameras at a load of 200 a tick was seen to hold the lock
// for about 1.7 s); the recorder's clock is moved on by 10 s to bring the
// ticker there. A pass of the publisher has begun meanwhile and waits for the
// states. The stop's signal comes then. Idle: the same, the ticker between its
// ticks.
//
// Prints, for each size, the time from the signal until every camera's source
// has seen its stop (busy and idle, ms), busy / idle, and the share of the
// ticker's hold the stop waited, (busy - idle) / hold (goal: about 0: the stop
// starts at once whatever the ticker is doing; a stop that waits for the
// ticker: about 100 %).
// What it cannot see: the starved machine itself. The ticker is held by the
// benchmark, not by a scheduler that gives it no core, and the cameras'
// threads are not starved; so the figure is the order in which the server
// stops, not what a starved kernel adds to each step.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media_input.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/media/main_app.h"
#include "ratio_reporter.h"
#include "recorder.h"
#include "recording_engine.h"
#include "video_server_lite/application.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/online_state.h"

namespace {

namespace vsl = video_server_lite;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kHold(1000);
constexpr std::chrono::milliseconds kPublisherPeriod(100);
// A bound on the waits for the server, so that a server that never gets
// there fails the run instead of hanging it.
constexpr std::chrono::seconds kGiveUp(60);

// The system's clocks, which the benchmark moves on.
class MovedClock : public vs_core::RecorderClock {
 public:
  std::int64_t WallUs() const override { return system_->WallUs() + offsetUs_; }
  std::int64_t MonotonicUs() const override { return system_->MonotonicUs() + offsetUs_; }
  void Advance(std::int64_t us) { offsetUs_ += us; }

 private:
  const std::shared_ptr<vs_core::RecorderClock> system_ = vs_core::SystemRecorderClock();
  std::atomic<std::int64_t> offsetUs_{0};
};

// Holds the next one who passes it for kHold, once armed.
class Hold {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!armed_) return;
    armed_ = false;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kHold);
  }
  void Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    held_ = false;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, [this] { return held_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
};

// When each camera's source was asked to stop.
class Asked {
 public:
  explicit Asked(int cameras) : at_(static_cast<std::size_t>(cameras)) {}
  void Note(int camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    at_[static_cast<std::size_t>(camera)] = Clock::now();
    ++count_;
    changed_.notify_all();
  }
  // The last of them, once all were asked; nullopt-like epoch otherwise.
  Clock::time_point WaitAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kGiveUp, [this] { return count_ == at_.size(); })) return Clock::time_point();
    return *std::max_element(at_.begin(), at_.end());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> at_;
  std::size_t count_ = 0;
};

// A camera: 25 pictures a second, a key frame each second, until its stop.
class Camera : public vs_core::MediaInput {
 public:
  Camera(int index, std::shared_ptr<Asked> asked, const vs_core::StopSignal& stop)
      : index_(index), asked_(std::move(asked)), stop_(stop), key_(40'000, 0x11), picture_(6'000, 0x22) {}

  vs_stream::StreamDescription Open() override {
    start_ = Clock::now();
    vs_stream::StreamDescription description;
    description.video = {vs_stream::kVideoCodecH264, 1920, 1080};
    description.videoConfig = {0, 0, 0, 1, 0x67};
    return description;
  }

  bool ReadNext(vs_core::InputListener& listener) override {
    if (!stop_.WaitUntil(start_ + std::chrono::milliseconds(40) * sent_)) {
      asked_->Note(index_);
      return false;
    }
    const bool key = sent_ % 25 == 0;
    const std::vector<std::uint8_t>& data = key ? key_ : picture_;
    listener.OnPacket(true, {data.data(), data.size(), sent_ * 40'000, key});
    ++sent_;
    return true;
  }

 private:
  const int index_;
  const std::shared_ptr<Asked> asked_;
  const vs_core::StopSignal& stop_;
  const std::vector<std::uint8_t> key_;
  const std::vector<std::uint8_t> picture_;
  Clock::time_point start_;
  std::int64_t sent_ = 0;
};

class CountingOutput : public vs_core::FragmentOutput {
 public:
  void Begin(const local_arc::FragmentHead&) override {}
  void Write(const vs_core::StoredPacket& packet, std::int64_t) override { bytes_ += packet.size; }
  void End() override {}

 private:
  std::size_t bytes_ = 0;
};

// Keeps its limits where the benchmark holds the ticker.
class CountingArchive : public vs_core::RecordingArchive {
 public:
  explicit CountingArchive(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
  std::unique_ptr<vs_core::FragmentOutput> Output(const std::string&, int) override {
    return std::make_unique<CountingOutput>();
  }
  void EnforceLimits(std::int64_t) override { hold_->Pass(); }

 private:
  const std::shared_ptr<Hold> hold_;
};

// The server with its cameras recording and its state published.
class Server {
 public:
  explicit Server(int cameras) : cameras_(cameras), asked_(std::make_shared<Asked>(cameras)) {
    CMainApp::Params params;
    params.recording = true;
    params.recorder = [clock = clock_, hold = hold_, asked = asked_] {
      vs_core::RecordingEngine::Options options;
      options.clock = clock;
      options.archives = [hold](const VideoServer::ArchiveSettings&) {
        return std::make_shared<CountingArchive>(hold);
      };
      options.inputs = [asked](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
        return std::make_unique<Camera>(std::stoi(source.url.substr(source.url.rfind('/') + 1)), asked, stop);
      };
      return std::make_unique<vs_core::RecordingEngine>(std::move(options));
    };
    application_ = std::make_unique<vsl::Application>(std::string(), vsl::Settings(), nullptr, params);
    application_->Private().onlineStatePublisher = vsl::OnlineStatePublisher::Create(
        "trovix-bench-recording-stop-" + std::to_string(::getpid()), kPublisherPeriod);
    CMainApp& core = *application_->GetCore();
    VideoServer::Settings settings;
    settings.archives.resize(1);
    settings.archives[0].path = "/bench";
    for (int i = 0; i < cameras; ++i) settings.archives[0].cameras.push_back({Id(i), kStreamQualityHigh});
    core.Configure(settings, nullptr);
    for (int i = 0; i < cameras; ++i) {
      vs_stream::MediaStreamSettings stream;
      stream.id = utils::StreamId(Id(i), kStreamQualityHigh, false);
      vs_stream::MediaSourceSettings source;
      source.video.url = "bench://camera/" + std::to_string(i);
      core.AddVideoInputDevice(stream, source);
    }
    core.StartVideoServer(0, "");
    for (int i = 0; i < cameras; ++i) core.SetRecordStateContinuous(utils::StreamId(Id(i)));
    application_->Private().onlineStatePublisher->Start();
  }

  ~Server() {
    if (stopping_.joinable()) stopping_.join();
  }

  // Until every camera records; false when one does not within the bound.
  bool WaitRecording() const {
    const auto giveUp = Clock::now() + kGiveUp;
    for (;;) {
      const auto states = application_->GetCore()->RecordingStates();
      const bool all = static_cast<int>(states.size()) == cameras_ &&
                       std::all_of(states.begin(), states.end(), [](const auto& s) { return s.second == "recording"; });
      if (all) return true;
      if (Clock::now() > giveUp) return false;
      std::this_thread::yield();
    }
  }

  // Holds the ticker in its next tick, where it keeps the archive's limits
  // (every 10 s of the recorder's clock); false when it never gets there.
  bool HoldTicker() {
    hold_->Arm();
    clock_->Advance(10'000'000);
    return hold_->WaitHeld();
  }

  // Until a pass of the publisher has begun since the call.
  bool WaitPublisherPass() const {
    const CMainApp& core = *application_->GetCore();
    const std::vector<CMainApp::Call> calls = core.Calls();
    const auto passes = static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [](const CMainApp::Call& call) { return call.name == "IsConnectedToKorvane"; }));
    return core.WaitForCall("IsConnectedToKorvane", passes + 1, kGiveUp);
  }

  // The stop's signal: the seconds until every camera was asked to stop; a
  // negative figure when not all were within the bound.
  double Stop() {
    const Clock::time_point signal = Clock::now();
    stopping_ = std::thread([this] { application_->Stop(); });
    const Clock::time_point last = asked_->WaitAll();
    if (last == Clock::time_point()) return -1;
    return std::chrono::duration<double>(last - signal).count();
  }

 private:
  static utils::EntityId Id(int index) { return utils::EntityId::FromInt(index + 1); }

  const int cameras_;
  const std::shared_ptr<MovedClock> clock_ = std::make_shared<MovedClock>();
  const std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
  const std::shared_ptr<Asked> asked_;
  std::unique_ptr<vsl::Application> application_;
  std::thread stopping_;
};

void StopStart(benchmark::State& state, int cameras, bool busy) {
  for (auto _ : state) {
    Server server(cameras);
    if (!server.WaitRecording()) {
      state.SkipWithError("the cameras did not all record");
      break;
    }
    if (busy && !server.HoldTicker()) {
      state.SkipWithError("the ticker did not tick");
      break;
    }
    if (!server.WaitPublisherPass()) {
      state.SkipWithError("the publisher made no pass");
      break;
    }
    const double seconds = server.Stop();
    if (seconds < 0) {
      state.SkipWithError("not every camera was asked to stop");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

std::string Name(int cameras, bool busy) {
  return "stop start " + std::to_string(cameras) + (busy ? "/ticker busy" : "/ticker idle");
}

}  // namespace

int main(int argc, char** argv) {
  // The recording's log lines (cameras connecting, recording) are not the
  // figure.
  ulxlog::LogCore::Get().RemoveAllSinks();
  const int sizes[] = {16, 128};
  for (const int cameras : sizes) {
    for (const bool busy : {true, false}) {
      benchmark::RegisterBenchmark(Name(cameras, busy).c_str(), StopStart, cameras, busy)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(3)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("the ticker is held %lld ms in a tick, with the engine's lock; the publisher asks every %lld ms\n",
              static_cast<long long>(kHold.count()), static_cast<long long>(kPublisherPeriod.count()));
  for (const int cameras : sizes) {
    const std::string label =
        "signal to the last camera stopping, " + std::to_string(cameras) + " cameras (ticker busy / idle)";
    reporter.PrintRatio(label.c_str(), Name(cameras, true), Name(cameras, false));
    const double busy = reporter.Median(Name(cameras, true));
    const double idle = reporter.Median(Name(cameras, false));
    std::printf(
        "  busy %.1f ms, idle %.1f ms: the stop waited %.1f %% of the ticker's hold (goal: about 0; a stop "
        "that waits for the ticker: about 100)\n",
        busy, idle, 100.0 * (busy - idle) / static_cast<double>(kHold.count()));
  }
  std::printf(
      "not seen here: a machine that starves the server; the ticker is held by the benchmark and the cameras' "
      "threads run freely, so the figure is the order of the server's stop, not what a starved kernel adds\n");
  return 0;
}
