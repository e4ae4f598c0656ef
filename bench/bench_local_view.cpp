// The local view's media, in process (the service's sockets join later), on
// the 1080p benchmark clip (H.264 and AAC) as a camera gives it:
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
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "annexb_clip.h"
#include "platform/videoarchive/archive.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/fmp4_muxer.h"
#include "platform/vscore/streamer/live_hub.h"
#include "ratio_reporter.h"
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

}  // namespace

int main(int argc, char** argv) {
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
  return 0;
}
