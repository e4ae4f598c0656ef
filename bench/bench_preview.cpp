// A live preview's path for 1080p and 4K H.264 clips (a moving box and a
// tone): the media core in streams-only mode demuxes and decodes the clip
// and converts each picture to RGB888 straight into a buffer the preview's
// bounded queue of ten lends (the newest dropped when full, buffers reused);
// a worker drains the queue into a null sink.
//
// Speed: the core reads the clip file as fast as it decodes; the reference
// is `ffmpeg -i CLIP -pix_fmt rgb24 -f null -` on the same clip (the same
// decoding and conversion), timed by its own -benchmark real time, which
// leaves out its process start-up and the opening of the clip.
// Latency: the clip comes as a camera sends it, at its frame rate: ffmpeg
// -re serves it over HTTP on the loopback, and the time each picture waits
// in the queue from the callback to the worker is noted, once the first
// second of pictures (the start's burst after the stream's probe) is past.
//
// Prints per size: frames per second ours / ffmpeg (goal: at least 0.9) and
// the 99th percentile of the queue wait (goal: at most one frame period,
// 40 ms, also while the machine is busy); and the copy of one 4K picture
// into the queue (what a preview that lends no buffer pays) against a memcpy
// of the same bytes into a ready buffer (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vscore/media/main_app.h"
#include "ratio_reporter.h"
#include "refused_port.h"
#include "run_program.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kQueueCapacity = 10;
constexpr double kFramePeriodMs = 40;  // the clips run at 25 pictures a second
constexpr std::size_t kFramesPerSecond = 25;

// Pictures waiting for the worker: at most `capacity`, each in a buffer that
// is used again once the worker has taken it.
class FrameQueue {
 public:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    Clock::time_point queued;
  };

  // A buffer for the next picture: the one lent before, else a free one.
  vs_stream::RgbBuffer Lend(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lent_.capacity() == 0 && !free_.empty()) {
      lent_.swap(free_.back());
      free_.pop_back();
    }
    lent_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    return {lent_.data(), width * 3};
  }

  // Queues the picture: the lent buffer as it is, any other picture copied
  // in; false (dropped) when the queue is full.
  bool Push(const vs_stream::RgbFrame& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entries_.size() >= kQueueCapacity) return false;
    if (!lent_.empty() && frame.data == lent_.data()) {
      entries_.push_back({std::move(lent_), frame.width, frame.height, Clock::now()});
      lent_ = {};
      lock.unlock();
      ready_.notify_one();
      return true;
    }
    std::vector<std::uint8_t> buffer;
    if (!free_.empty()) {
      buffer.swap(free_.back());
      free_.pop_back();
    }
    lock.unlock();
    buffer.resize(frame.size);
    std::memcpy(buffer.data(), frame.data, frame.size);
    lock.lock();
    entries_.push_back({std::move(buffer), frame.width, frame.height, Clock::now()});
    lock.unlock();
    ready_.notify_one();
    return true;
  }

  // Waits for the oldest entry and hands it over in `entry`, whose old
  // buffer the queue keeps for reuse. False once closed and empty.
  bool Pop(Entry& entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !entries_.empty(); });
    if (entries_.empty()) return false;
    std::vector<std::uint8_t> used = std::move(entry.bytes);
    entry = std::move(entries_.front());
    entries_.pop_front();
    if (used.capacity() > 0) free_.push_back(std::move(used));
    return true;
  }

  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Entry> entries_;
  std::vector<std::vector<std::uint8_t>> free_;
  std::vector<std::uint8_t> lent_;  // the core writes the next picture here
  bool closed_ = false;
};

// The preview's side: the callback copies pictures into the queue, the
// worker takes them and notes how long each waited.
class QueuedPreview : public CPreviewStreamCallback {
 public:
  explicit QueuedPreview(std::size_t frames) : expected_(frames) {
    worker_ = std::thread([this] {
      FrameQueue::Entry entry;
      while (queue_.Pop(entry)) {
        waitsMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - entry.queued).count());
      }
    });
  }
  ~QueuedPreview() override { Finish(); }

  // Stops the worker once it has taken what is queued.
  void Finish() {
    queue_.Close();
    if (worker_.joinable()) worker_.join();
  }

  void OnPreviewStreamInfo(const vs_stream::VideoParams&, const vs_stream::VideoParams&,
                           const vs_stream::AudioParams&) override {}
  void OnPreviewAudioFormat(const AUDIO_FORMAT&) override {}
  vs_stream::RgbBuffer PictureBuffer(int width, int height) override { return queue_.Lend(width, height); }
  void OnPreviewVideoFrame(const vs_stream::RgbFrame& frame, const std::uint8_t*, unsigned, unsigned) override {
    queue_.Push(frame);
    std::lock_guard<std::mutex> lock(mutex_);
    if (++frames_ == expected_) done_.notify_all();
  }
  void OnPreviewAudioFrame(const void*, std::size_t) override {}

  // False when the time ran out first.
  bool WaitForAllFrames(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, bound, [this] { return frames_ >= expected_; });
  }
  // After Finish.
  const std::vector<double>& WaitsMs() const { return waitsMs_; }

 private:
  const std::size_t expected_;
  FrameQueue queue_;
  std::thread worker_;
  std::vector<double> waitsMs_;  // the worker's
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t frames_ = 0;
};

struct Clip {
  const char* label;
  const char* path;
  std::size_t frames;
};
const Clip kClips[] = {{"1080p", CLIP_1080P, CLIP_1080P_FRAMES}, {"4K", CLIP_4K, CLIP_4K_FRAMES}};

std::map<std::string, std::vector<double>> g_waitsMs;  // by clip label

const utils::StreamId kStream(utils::EntityId::FromInt(1), kStreamQualityHigh);

// A core in streams-only mode reading the URL into the preview.
class PreviewedCore {
 public:
  PreviewedCore(const std::string& url, QueuedPreview& preview) {
    core_.InitOnlyStreams();
    vs_stream::MediaStreamSettings settings;
    settings.id = kStream;
    vs_stream::MediaSourceSettings source;
    source.video.url = url;
    core_.AddVideoInputDevice(settings, source);
    handle_ = core_.StartPreview(kStream, kStreamQualityHigh, false, 16, &format_, &preview);
  }
  bool Previewing() const { return handle_ != nullptr; }
  void Stop() {
    if (handle_) handle_->Stop();
    core_.StopOnlyStreams();
  }

 private:
  const AUDIO_FORMAT format_{8000, 1, 2};
  CMainApp core_{CMainApp::Params()};
  std::unique_ptr<CPreviewHandle> handle_;
};

void Ours(benchmark::State& state, const Clip* clip) {
  for (auto _ : state) {
    QueuedPreview preview(clip->frames);
    PreviewedCore core(std::string("file://") + clip->path, preview);
    if (!core.Previewing()) {
      state.SkipWithError("the core refused the preview");
      return;
    }
    // Read as fast as it decodes, a clip takes a fraction of its length; a
    // core that stalls (or a clip that lacks pictures) ends the case.
    const bool all =
        preview.WaitForAllFrames(std::chrono::seconds(30 + static_cast<int>(clip->frames / kFramesPerSecond)));
    state.PauseTiming();
    core.Stop();
    preview.Finish();
    state.ResumeTiming();
    if (!all) {
      state.SkipWithError("the core did not preview the whole clip");
      return;
    }
  }
}

// The clip at its frame rate, as a camera sends it, from one HTTP request:
// ffmpeg reads it in real time (-re) and serves it as an MPEG transport
// stream on the loopback. The core tries again once a second until ffmpeg
// listens.
void Paced(benchmark::State& state, const Clip* clip) {
  for (auto _ : state) {
    const std::string url = "http://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()) + "/clip.ts";
    const pid_t server = StartProgram({FFMPEG_PROGRAM, "-nostdin", "-v", "fatal", "-re", "-i", clip->path, "-map",
                                       "0:v", "-c", "copy", "-f", "mpegts", "-listen", "1", url},
                                      {});
    QueuedPreview preview(clip->frames);
    PreviewedCore core(url, preview);
    const bool all =
        core.Previewing() &&
        preview.WaitForAllFrames(std::chrono::seconds(30 + static_cast<int>(clip->frames / kFramesPerSecond)));
    core.Stop();
    preview.Finish();
    ::kill(server, SIGTERM);
    WaitForProgram(server);
    if (!all) {
      state.SkipWithError("the paced clip did not arrive whole");
      return;
    }
    const std::vector<double>& waits = preview.WaitsMs();
    auto& kept = g_waitsMs[clip->label];
    kept.insert(kept.end(), waits.begin() + static_cast<std::ptrdiff_t>(std::min(kFramesPerSecond, waits.size())),
                waits.end());
  }
}

// ffmpeg's own real time of the work, from its -benchmark line
// "bench: utime=...s stime=...s rtime=0.123s".
double FfmpegRealSeconds(const std::string& errors) {
  const std::string key = "rtime=";
  const std::size_t at = errors.rfind(key);
  if (at == std::string::npos) {
    std::fprintf(stderr, "ffmpeg gave no benchmark time:\n%s\n", errors.c_str());
    std::abort();
  }
  return std::stod(errors.substr(at + key.size()));
}

void Ffmpeg(benchmark::State& state, const Clip* clip) {
  for (auto _ : state) {
    const std::string errors =
        RunProgramForErrors({FFMPEG_PROGRAM, "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-i",
                             clip->path, "-pix_fmt", "rgb24", "-f", "null", "-"},
                            {});
    state.SetIterationTime(FfmpegRealSeconds(errors));
  }
}

// One 4K picture into the queue, the worker's take left out of the time.
void QueueCopy(benchmark::State& state) {
  const std::vector<std::uint8_t> picture(3840u * 2160 * 3, 0x40);
  const vs_stream::RgbFrame frame{picture.data(), picture.size(), 3840, 2160, 3840 * 3};
  FrameQueue queue;
  FrameQueue::Entry entry;
  // Two rounds leave a buffer with the worker and one free, as in a running
  // preview.
  for (int i = 0; i < 2; ++i) {
    queue.Push(frame);
    queue.Pop(entry);
  }
  for (auto _ : state) {
    queue.Push(frame);
    state.PauseTiming();
    queue.Pop(entry);
    state.ResumeTiming();
  }
}

void Memcpy(benchmark::State& state) {
  const std::vector<std::uint8_t> picture(3840u * 2160 * 3, 0x40);
  std::vector<std::uint8_t> ready(picture.size());
  for (auto _ : state) {
    std::memcpy(ready.data(), picture.data(), picture.size());
    benchmark::DoNotOptimize(ready.data());
    benchmark::ClobberMemory();
  }
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  for (const Clip& clip : kClips) {
    if (::access(clip.path, R_OK) != 0) {
      std::fprintf(stderr, "the benchmark's clip %s is missing: build the target bench_preview_clips\n", clip.path);
      return 1;
    }
  }
  for (const Clip& clip : kClips) {
    benchmark::RegisterBenchmark((std::string("preview/") + clip.label).c_str(), Ours, &clip)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark((std::string("ffmpeg/") + clip.label).c_str(), Ffmpeg, &clip)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark((std::string("paced/") + clip.label).c_str(), Paced, &clip)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  // Medians of several runs: one copy of 25 MB swings with what else the
  // machine's memory is doing.
  benchmark::RegisterBenchmark("copy_4k/queue", QueueCopy)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime()
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("copy_4k/memcpy", Memcpy)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime()
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Clip& clip : kClips) {
    const std::string label = clip.label;
    // Frames per second ours / ffmpeg is the time of ffmpeg over ours.
    reporter.PrintRatio(("frames per second ours/ffmpeg -pix_fmt rgb24 " + label + " (goal >= 0.9)").c_str(),
                        "ffmpeg/" + label, "preview/" + label);
    const auto& waits = g_waitsMs[label];
    std::printf(
        "queue latency p99 %s, paced at %zu pictures a second: %.2f ms over %zu pictures (max %.2f ms; "
        "goal <= %.0f ms, one frame period)\n",
        label.c_str(), kFramesPerSecond, Percentile(waits, 0.99), waits.size(), Percentile(waits, 1.0), kFramePeriodMs);
  }
  reporter.PrintRatio("copy of a 4K picture into the queue / memcpy (goal <= 1.5)", "copy_4k/queue", "copy_4k/memcpy");
  benchmark::Shutdown();
  return 0;
}
