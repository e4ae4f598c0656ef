// The local view in a real browser: Debian's Chromium, headless, driven by
// playwright-core from the tools folder (scripts/setup installs both), walks
// through login, the camera list, a camera's live video and its recording of
// yesterday, a download and logout against the service on 127.0.0.1, and
// leaves screenshots of the pages in the build's screens folder. The video is
// a clip whose pictures carry their number, so the test knows which picture
// the browser shows.
#include <gtest/gtest.h>
#include <json/json.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clip_fragments.h"
#include "env_guard.h"
#include "headless/archive_export.h"
#include "platform/videoarchive/archive.h"
#include "platform/vscore/local_view.h"
#include "platform/vscore/local_view_password.h"
#include "platform/vscore/streamer/live_hub.h"
#include "process.h"
#include "test_paths.h"

namespace {

constexpr char kPassword[] = "browser walk";
constexpr char kChromium[] = "/usr/bin/chromium";
// Half an hour off the hour and no clock change: a page that took UTC or
// whole hours for the server's local time would show other times.
constexpr char kTimeZone[] = "Asia/Kolkata";
constexpr char kCamera[] = "2";
constexpr char kBlindCamera[] = "1";
constexpr std::int64_t kFrameUs = 40'000;
// Each recording is this many loops of the clip, long enough to be clicked
// on a day's timeline.
constexpr int kLoops = 10;

std::string NodeModules() { return std::string(TROVIX_TOOLS_DIR) + "/node_modules"; }

const test_support::SourceClip& CounterClip() {
  static const test_support::SourceClip clip = test_support::ReadSourceClip(TROVIX_TEST_COUNTER_CLIP);
  return clip;
}

// One loop of the clip: its pictures times the picture's duration.
std::int64_t ClipUs() {
  std::int64_t pictures = 0;
  for (const auto& packet : CounterClip().packets) pictures += packet.video ? 1 : 0;
  return pictures * kFrameUs;
}

// The clip's last packet after its first, as recorded.
std::int64_t ClipLastPacketUs() {
  const auto& packets = CounterClip().packets;
  std::int64_t last = 0;
  for (const auto& packet : packets) last = std::max(last, packet.decodeUs - packets.front().decodeUs);
  return last;
}

// Local midnight `days` from today, plus a time of that day.
std::int64_t LocalUs(int days, int hour = 0, int minute = 0, int second = 0) {
  const time_t now = ::time(nullptr);
  tm fields{};
  ::localtime_r(&now, &fields);
  fields.tm_mday += days;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return static_cast<std::int64_t>(::mktime(&fields)) * 1'000'000;
}

std::string LocalText(std::int64_t us, const char* format) {
  const time_t seconds = static_cast<time_t>(us / 1'000'000);
  tm fields{};
  ::localtime_r(&seconds, &fields);
  char text[64];
  ::strftime(text, sizeof text, format, &fields);
  return text;
}

// The clip looped at its own pace into a live hub, as a camera would feed
// it, until the test ends.
class LoopingCamera {
 public:
  LoopingCamera() : hub_(std::make_shared<streamer::LiveHub>()), thread_([this] { Run(); }) {}
  ~LoopingCamera() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  LoopingCamera(const LoopingCamera&) = delete;
  LoopingCamera& operator=(const LoopingCamera&) = delete;

  std::shared_ptr<streamer::LiveHub> Hub() const { return hub_; }

 private:
  void Run() {
    const auto& clip = CounterClip();
    const std::int64_t originUs = clip.packets.front().decodeUs;
    const std::int64_t loopUs = ClipUs();
    hub_->Begin(clip.head);
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::int64_t loop = 0;; ++loop) {
      for (const auto& source : clip.packets) {
        const std::int64_t atUs = loop * loopUs + source.decodeUs - originUs;
        if (wake_.wait_until(lock, start + std::chrono::microseconds(atUs), [this] { return stop_; })) {
          hub_->End();
          return;
        }
        local_arc::Packet packet = source.View();
        packet.decodeUs += loop * loopUs;
        packet.presentUs += loop * loopUs;
        hub_->Write(packet);
      }
    }
  }

  std::shared_ptr<streamer::LiveHub> hub_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// Where the recordings of yesterday lie and which picture each moment shows.
struct Recording {
  std::int64_t dayFromUs = LocalUs(-1);
  std::int64_t dayToUs = LocalUs(0);
  // Half a second past the second: a moment the page picks (whole seconds)
  // then lies in the middle of a picture, never on the edge between two.
  std::int64_t startsUs[2] = {LocalUs(-1, 9, 0, 0) + 500'000, LocalUs(-1, 9, 30, 0) + 500'000};

  std::int64_t EndUs(int span) const { return startsUs[span] + (kLoops - 1) * ClipUs() + ClipLastPacketUs(); }

  // The number of the picture shown at a wall-clock moment (ms); -1 outside
  // the recordings.
  int PictureAt(std::int64_t ms) const {
    const std::int64_t us = ms * 1000;
    for (int span = 0; span < 2; ++span) {
      if (us >= startsUs[span] && us <= EndUs(span))
        return static_cast<int>(((us - startsUs[span]) / kFrameUs) % (ClipUs() / kFrameUs));
    }
    return -1;
  }
};

// Pictures apart, the shorter way round the clip's loop.
int PicturesApart(int a, int b) {
  const int loop = static_cast<int>(ClipUs() / kFrameUs);
  const int apart = ((a - b) % loop + loop) % loop;
  return std::min(apart, loop - apart);
}

double ProbeDuration(const std::string& path, std::string* streams) {
  const test_support::ProcessResult codecs = test_support::RunProcess(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
  *streams = codecs.out;
  const test_support::ProcessResult duration =
      test_support::RunProcess("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  return duration.exited && duration.exit_code == 0 && !duration.out.empty() ? std::stod(duration.out) : -1;
}

TEST(LocalViewBrowser, LogInWatchLiveAndRecordedVideoDownloadLogOut) {
  ASSERT_EQ(::access(kChromium, X_OK), 0) << "Debian's chromium is missing (run scripts/setup)";
  ASSERT_EQ(::access((NodeModules() + "/playwright-core/package.json").c_str(), R_OK), 0)
      << "playwright-core is missing in " << NodeModules() << " (run scripts/setup)";
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");

  // Yesterday's two recordings, a gap between them.
  const Recording recording;
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    for (const std::int64_t startUs : recording.startsUs) {
      for (int loop = 0; loop < kLoops; ++loop)
        test_support::RecordClip(writable, kCamera, 1, CounterClip(), startUs + loop * ClipUs());
    }
  }
  local_arc::ArchiveLimits readOnly;
  readOnly.readOnly = true;
  const auto archive = std::make_shared<const local_arc::Archive>(folder, readOnly);
  LoopingCamera camera;

  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  options.port = 0;
  options.cameras = [] {
    return std::vector<local_view::CameraEntry>{{kBlindCamera, "Front door", ""},
                                                {kCamera, "Yard", "recording"},
                                                {"3", "<img src=x onerror=alert(1)>", "source unreachable"}};
  };
  options.live = [&camera](const std::string& id) {
    local_view::ServiceOptions::LiveFeed feed;
    if (id == kCamera) feed.hub = camera.Hub();
    return feed;
  };
  options.archive = [&archive](const std::string& id) {
    local_view::ServiceOptions::ArchiveSource source;
    if (id == kCamera) source.archive = archive;
    return source;
  };
  options.exportRange = [folder](const std::string& id, std::int64_t fromUs, std::int64_t toUs,
                                 const std::string& outputPath) {
    video_server_lite::ArchiveExport request;
    request.archiveFolder = folder;
    request.camera = id;
    request.fromUs = fromUs;
    request.toUs = toUs;
    request.outputPath = outputPath;
    video_server_lite::ExportArchive(request, {});
  };
  local_view::Service service(options);
  ASSERT_TRUE(service.Start());
  const std::string url = "http://127.0.0.1:" + std::to_string(service.Port()) + "/";

  // The download: ten seconds from a whole second inside the first recording.
  const std::int64_t downloadFromUs = recording.startsUs[0] / 1'000'000 * 1'000'000 + 61'000'000;
  const std::int64_t downloadToUs = downloadFromUs + 10'000'000;
  Json::Value plan;
  plan["camera"] = kCamera;
  plan["blind"] = kBlindCamera;
  plan["today"] = LocalText(recording.dayToUs, "%Y-%m-%d");
  plan["day"] = LocalText(recording.dayFromUs, "%Y-%m-%d");
  plan["dayFrom"] = Json::Int64(recording.dayFromUs / 1000);
  plan["dayTo"] = Json::Int64(recording.dayToUs / 1000);
  plan["frames"] = Json::Int64(ClipUs() / kFrameUs);
  plan["download"]["from"] = LocalText(downloadFromUs, "%Y-%m-%dT%H:%M:%S");
  plan["download"]["to"] = LocalText(downloadToUs, "%Y-%m-%dT%H:%M:%S");
  plan["downloadPath"] = dir.File("download.mp4");
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";

  const test_support::ProcessResult run = test_support::RunProcess(
      TROVIX_NODE,
      {TROVIX_LOCAL_VIEW_WALK, NodeModules(), url, kPassword, TROVIX_SCREENS_DIR, Json::writeString(writer, plan)},
      {std::string("TZ=") + kTimeZone});
  Json::Value seen;
  std::istringstream in(run.out);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &seen, nullptr)) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  ASSERT_FALSE(seen["steps"].empty()) << run.out;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  EXPECT_EQ(seen["dayFrom"].asInt64(), recording.dayFromUs / 1000) << "the browser shows the server's local times";
  ASSERT_EQ(seen["names"].size(), 3u);
  EXPECT_EQ(seen["names"][0].asString(), "Front door");
  EXPECT_EQ(seen["names"][2].asString(), "<img src=x onerror=alert(1)>");
  EXPECT_EQ(seen["states"][0].asString(), "State unknown");
  EXPECT_EQ(seen["states"][1].asString(), "Recording");
  EXPECT_EQ(seen["states"][2].asString(), "Source unreachable");

  // The timeline draws what was recorded, each recording where its time lies
  // (within one pixel of the drawn day).
  const Json::Value& spans = seen["timeline"]["spans"];
  ASSERT_EQ(spans.size(), 2u) << seen["timeline"].toStyledString();
  const double dayMs = static_cast<double>(recording.dayToUs - recording.dayFromUs) / 1000;
  const double pixelMs = dayMs / seen["timeline"]["width"].asDouble();
  for (int span = 0; span < 2; ++span) {
    const std::int64_t startMs = recording.startsUs[span] / 1000;
    const std::int64_t endMs = recording.EndUs(span) / 1000;
    EXPECT_EQ(spans[span]["start"].asInt64(), startMs);
    EXPECT_EQ(spans[span]["end"].asInt64(), endMs);
    EXPECT_NEAR(recording.dayFromUs / 1000 + spans[span]["left"].asDouble() * dayMs, startMs, pixelMs);
    // A short span is drawn 2 pixels wide at least.
    EXPECT_NEAR(recording.dayFromUs / 1000 + spans[span]["right"].asDouble() * dayMs, endMs, 3 * pixelMs);
    EXPECT_EQ(spans[span]["title"].asString(),
              LocalText(startMs * 1000, "%H:%M:%S") + " - " + LocalText(endMs * 1000, "%H:%M:%S"));
  }

  // Paused while playing: the picture of the moment the page's clock shows.
  // Three pictures either way: the position stops anywhere, also on the edge
  // between two pictures, where the clock's milliseconds and the media's time
  // base may round to either, and the picture on screen may trail it by the
  // pictures a loaded machine had not drawn yet when it paused.
  const Json::Value& paused = seen["paused"];
  ASSERT_TRUE(paused.isObject()) << run.out;
  const int pausedExpected = recording.PictureAt(paused["wall"].asInt64());
  ASSERT_GE(pausedExpected, 0) << paused.toStyledString();
  EXPECT_LE(PicturesApart(paused["counter"].asInt(), pausedExpected), 3) << paused.toStyledString();

  // A click while paused shows exactly the picture recorded at the moment
  // clicked: the moment lies in the middle of a picture.
  const Json::Value& seeked = seen["seeked"];
  ASSERT_TRUE(seeked.isObject()) << run.out;
  EXPECT_EQ(seeked["picture"]["wall"].asInt64(), seeked["moment"].asInt64());
  EXPECT_EQ(seeked["picture"]["counter"].asInt(), recording.PictureAt(seeked["moment"].asInt64()))
      << seeked.toStyledString();
  EXPECT_FALSE(seeked["picture"]["blank"].asBool());

  // The gap between the recordings, as the page says it.
  const std::string gapText = "No recording from " + LocalText(recording.EndUs(0), "%H:%M:%S") + " to " +
                              LocalText(recording.startsUs[1], "%H:%M:%S");
  bool gapSaid = false;
  for (const Json::Value& note : seen["gapNotes"]) gapSaid = gapSaid || note.asString() == gapText;
  EXPECT_TRUE(gapSaid) << gapText << "\n" << seen["gapNotes"].toStyledString();

  // The download: the range, from the key frame at or before its start.
  EXPECT_EQ(seen["download"]["name"].asString(),
            std::string(kCamera) + "-" + LocalText(downloadFromUs, "%Y%m%d-%H%M%S") + ".mp4");
  const std::int64_t keyFrameUs =
      recording.startsUs[0] + (downloadFromUs - recording.startsUs[0]) / 1'000'000 * 1'000'000;
  std::string streams;
  const double duration = ProbeDuration(dir.File("download.mp4"), &streams);
  EXPECT_EQ(streams, "h264\naac\n");
  // A picture (40 ms) and a sound packet (21 ms) at either end.
  EXPECT_NEAR(duration, static_cast<double>(downloadToUs - keyFrameUs) / 1e6, 0.1);
  EXPECT_TRUE(seen["consoleErrors"].empty()) << seen["consoleErrors"].toStyledString();
}

}  // namespace
