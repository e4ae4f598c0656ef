// The local view in a real browser: Debian's Chromium, headless, driven by
// playwright-core from the tools folder (scripts/setup installs both), walks
// through login, the camera list, a camera's live video and its recording of
// yesterday, a download and logout against the service on 127.0.0.1, and
// leaves screenshots of the pages in the build's screens folder. The video is
// a clip whose pictures carry their number, so the test knows which picture
// the browser shows.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clip_fragments.h"
#include "env_guard.h"
#include "headless/archive_export.h"
#include "looping_camera.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/localview/local_view.h"
#include "platform/vscore/localview/local_view_password.h"
#include "process.h"
#include "refused_port.h"
#include "test_certificates.h"
#include "test_paths.h"
#include "wait_for_writes.h"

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

// A camera's own stream (bench/make_camera_clip.sh): segments far larger
// than a TLS record.
const test_support::SourceClip& CameraClip() {
  static const test_support::SourceClip clip = test_support::ReadSourceClip(TROVIX_TEST_CAMERA_CLIP);
  return clip;
}

// One loop of a clip: its pictures times the picture's duration.
std::int64_t LoopUs(const test_support::SourceClip& clip) {
  std::int64_t pictures = 0;
  for (const auto& packet : clip.packets) pictures += packet.video ? 1 : 0;
  return pictures * kFrameUs;
}

std::int64_t ClipUs() { return LoopUs(CounterClip()); }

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

// The counter clip looped at its own pace into a live hub, as a camera
// would feed it, until the test ends.
class LoopingCamera : public test_support::LoopingCamera {
 public:
  explicit LoopingCamera(const test_support::SourceClip& clip = CounterClip())
      : test_support::LoopingCamera(clip, LoopUs(clip)) {}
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

// A local view of one camera, "Yard": live from the looping camera when
// there is one, and what the archive folder holds when one is named; its
// state, what the recorder does with it.
local_view::ServiceOptions YardOptions(LoopingCamera* camera, const std::string& folder,
                                       const std::string& state = "recording") {
  std::shared_ptr<const local_arc::Archive> archive;
  if (!folder.empty()) {
    local_arc::ArchiveLimits readOnly;
    readOnly.readOnly = true;
    archive = std::make_shared<const local_arc::Archive>(folder, readOnly);
  }
  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  options.port = 0;
  options.cameras = [state] { return std::vector<local_view::CameraEntry>{{kCamera, "Yard", state}}; };
  options.live = [camera](const std::string& id) {
    local_view::ServiceOptions::LiveFeed feed;
    if (camera && id == kCamera) feed.hub = camera->Hub();
    return feed;
  };
  options.archive = [archive](const std::string& id) {
    local_view::ServiceOptions::ArchiveSource source;
    if (id == kCamera) source.archive = archive;
    return source;
  };
  return options;
}

// One that shows nothing live and is no longer recorded: only what the
// archive folder holds, which ends where it ends.
local_view::ServiceOptions RecordedOnlyOptions(const std::string& folder) {
  return YardOptions(nullptr, folder, "off");
}

void ExpectBrowser() {
  ASSERT_EQ(::access(kChromium, X_OK), 0) << "Debian's chromium is missing (run scripts/setup)";
  ASSERT_EQ(::access((NodeModules() + "/playwright-core/package.json").c_str(), R_OK), 0)
      << "playwright-core is missing in " << NodeModules() << " (run scripts/setup)";
}

// The walk through the page at url in the plan's way; what it saw.
Json::Value Walk(const std::string& url, const Json::Value& plan, const char* timeZone,
                 test_support::ProcessResult* run) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  *run = test_support::RunProcess(
      TROVIX_NODE,
      {TROVIX_LOCAL_VIEW_WALK, NodeModules(), url, kPassword, TROVIX_SCREENS_DIR, Json::writeString(writer, plan)},
      {std::string("TZ=") + timeZone});
  Json::Value seen;
  std::istringstream in(run->out);
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &seen, nullptr)) seen = Json::Value();
  return seen;
}

TEST(LocalViewBrowser, LogInWatchLiveAndRecordedVideoDownloadLogOut) {
  ExpectBrowser();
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

  test_support::ProcessResult run;
  const Json::Value seen = Walk(url, plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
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

  // How close a tap comes to the moment meant on a phone, the whole day and
  // ten minutes shown.
  std::cout << "phone: the day " << seen["phone"]["day"]["secondsPerPixel"].asDouble() << " s a pixel, a tap "
            << seen["phone"]["day"]["error"].asInt64() / 1000 << " s off; ten minutes "
            << seen["phone"]["tenMinutes"]["secondsPerPixel"].asDouble() << " s a pixel, a tap "
            << seen["phone"]["tap"]["error"].asInt64() / 1000.0 << " s off\n";
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The middle of sorted values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Live video at the live edge: how far playback stays behind the newest
// media the page has, read right after the page took each segment (where
// the lag is greatest) while it plays there, from the first picture on and
// after playback was put 0.55 s behind, with a plain MediaSource and with
// an iPhone's ManagedMediaSource. A page that catches up only past 0.8 s
// stays there.
TEST(LocalViewBrowser, LivePlaysAtMostHalfASecondBehindTheNewestPicture) {
  ExpectBrowser();
  LoopingCamera camera;
  local_view::Service service(YardOptions(&camera, std::string()));
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "liveEdge";
  plan["camera"] = kCamera;
  test_support::ProcessResult run;
  const Json::Value seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  for (const char* source : {"plain", "managed"}) {
    const Json::Value& walked = seen["liveEdge"][source];
    EXPECT_EQ(walked["status"].asString(), "") << source;
    for (const char* phase : {"joined", "held"}) {
      const Json::Value& edge = walked[phase];
      std::vector<double> segments;
      std::vector<double> pictures;
      for (const Json::Value& sample : edge["segments"]) {
        if (sample["playing"].asBool()) segments.push_back(sample["behind"].asDouble());
      }
      for (const Json::Value& sample : edge["pictures"]) pictures.push_back(sample["behind"].asDouble());
      ASSERT_FALSE(segments.empty()) << source << " " << phase << "\n" << run.out;
      const double most = *std::max_element(segments.begin(), segments.end());
      EXPECT_LE(most, 0.5) << source << " " << phase << "\n" << Compact(edge["segments"]);
      std::cout << "live edge, " << source << " source, " << phase << ": behind after each segment median "
                << Median(segments) << " s, max " << most << " s; at each picture median " << Median(pictures) << " s; "
                << edge["stalls"].asInt() << " stalls\n";
    }
  }
}

// A camera that sends a picture a second and a key frame every 25, live
// for over half a minute: the page keeps the key frame the picture in play
// hangs on (a browser that removes it removes every picture after it up to
// the next), so every picture the camera sends reaches the screen, in
// order, but where the page jumps to keep up, and the badge stays "Live"
// all along.
TEST(LocalViewBrowser, ASlowCamerasEveryPictureIsShownLive) {
  ExpectBrowser();
  constexpr std::int64_t kSlower = 25;
  test_support::SourceClip slow = CounterClip();
  slow.head.codecs.audioCodec.clear();
  slow.head.audioConfig.clear();
  slow.packets.clear();
  for (test_support::SourcePacket packet : CounterClip().packets) {
    if (!packet.video) continue;
    packet.decodeUs = slow.head.originUs + (packet.decodeUs - slow.head.originUs) * kSlower;
    packet.presentUs = slow.head.originUs + (packet.presentUs - slow.head.originUs) * kSlower;
    slow.packets.push_back(packet);
  }
  test_support::LoopingCamera camera(slow, LoopUs(slow) * kSlower);
  local_view::ServiceOptions options = YardOptions(nullptr, std::string());
  options.live = [&camera](const std::string& id) {
    local_view::ServiceOptions::LiveFeed feed;
    if (id == kCamera) feed.hub = camera.Hub();
    return feed;
  };
  local_view::Service service(options);
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "slowLive";
  plan["camera"] = kCamera;
  plan["pictures"] = 32;
  test_support::ProcessResult run;
  const Json::Value seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  const Json::Value& shown = seen["slowLive"]["shown"];
  ASSERT_GT(shown.size(), 1u) << run.out;
  // From where the page joined, the first jump after its first picture
  // (those before came at once, a few hundredths of a second apart), a
  // picture is left out only where the page jumped to keep up, as it does
  // on a busy machine.
  Json::ArrayIndex joined = 0;
  std::set<int> passed;
  for (const Json::Value& jump : seen["slowLive"]["jumps"]) {
    const Json::ArrayIndex at = jump.asUInt();
    if (at == 0 || at >= shown.size()) continue;
    if (joined == 0) joined = at;
    for (int number = shown[at - 1].asInt() + 1; number < shown[at].asInt(); ++number) passed.insert(number);
  }
  std::vector<int> missing;
  for (int number = shown[joined].asInt(), next = 0; number <= shown[shown.size() - 1].asInt(); ++number) {
    while (next < static_cast<int>(shown.size()) && shown[next].asInt() < number) ++next;
    if ((next == static_cast<int>(shown.size()) || shown[next].asInt() != number) && !passed.count(number))
      missing.push_back(number);
  }
  EXPECT_TRUE(missing.empty()) << "pictures never shown: " << ::testing::PrintToString(missing) << "\n"
                               << Compact(shown) << "\njumps: " << Compact(seen["slowLive"]["jumps"]);
  // Nor does an older picture come back once a newer one was shown.
  for (Json::ArrayIndex i = 1; i < shown.size(); ++i)
    EXPECT_GT(shown[i].asInt(), shown[i - 1].asInt()) << "an older picture shown again\n" << Compact(shown);
  for (const Json::Value& mode : seen["slowLive"]["modes"]) EXPECT_EQ(mode.asString(), "live");
}

// The same walk's core in WebKit, the engine of Safari and of every iPhone
// browser (WebKitGTK's MiniBrowser under Xvfb, driven over WebDriver): live
// video, and the recording played from a click on the timeline. Run by hand
// (--gtest_also_run_disabled_tests) with Debian's webkit2gtk-driver and
// gstreamer1.0-libav installed: on a loaded machine WebKitGTK's media
// pipeline now and then reports a media error on a sound recording, which
// the page then skips as damage, so the run is not steady enough for
// every build.
TEST(LocalViewBrowser, DISABLED_LiveAndRecordedVideoPlayInWebKit) {
  ASSERT_EQ(::access("/usr/bin/WebKitWebDriver", X_OK), 0)
      << "Debian's webkit2gtk-driver is missing (apt-get install webkit2gtk-driver gstreamer1.0-libav)";
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const Recording recording;
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    for (int loop = 0; loop < kLoops; ++loop)
      test_support::RecordClip(writable, kCamera, 1, CounterClip(), recording.startsUs[0] + loop * ClipUs());
  }
  LoopingCamera camera;
  local_view::Service service(YardOptions(&camera, folder));
  ASSERT_TRUE(service.Start());
  const std::string url = "http://127.0.0.1:" + std::to_string(service.Port()) + "/";

  Json::Value plan;
  plan["camera"] = kCamera;
  plan["frames"] = Json::Int64(ClipUs() / kFrameUs);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string walk = TROVIX_LOCAL_VIEW_WALK;
  const test_support::ProcessResult run = test_support::RunProcess(
      "xvfb-run",
      {"-a", TROVIX_NODE, walk.substr(0, walk.rfind('/')) + "/local_view_webkit_walk.js", url, kPassword,
       std::to_string(test_support::FreeLoopbackPort()), Json::writeString(writer, plan)},
      {std::string("TZ=") + kTimeZone});
  Json::Value seen;
  std::istringstream out(run.out);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), out, &seen, nullptr)) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  const Json::Value& played = seen["played"];
  ASSERT_TRUE(played.isObject()) << run.out;
  // WebKit may paint a paused picture a few frames behind its media time:
  // still the recording's pictures of that moment, within a quarter second.
  EXPECT_LE(PicturesApart(played["counter"].asInt(), recording.PictureAt(played["wall"].asInt64())), 6)
      << played.toStyledString();
}

// The server stops while a page plays a camera live: the page says that the
// server stopped, not that the connection broke, and the camera list shows
// it at once.
TEST(LocalViewBrowser, APageWatchingLiveSaysTheServerStopped) {
  ExpectBrowser();
  test_support::TempDir dir;
  LoopingCamera camera;
  local_view::Service service(YardOptions(&camera, std::string()));
  ASSERT_TRUE(service.Start());
  Json::Value plan;
  plan["kind"] = "serverStops";
  plan["camera"] = kCamera;
  plan["playingPath"] = dir.File("playing");
  test_support::ProcessResult run;
  Json::Value seen;
  // The walk's end also ends the wait: a walk that failed before the page played.
  std::atomic<bool> walked{false};
  std::thread walk([&] {
    seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
    walked = true;
  });
  const bool playing = test_support::WaitForWrites(
      dir.Path(), [&] { return ::access(dir.File("playing").c_str(), F_OK) == 0; }, [&] { return walked.load(); },
      std::chrono::minutes(3));
  service.Stop();
  walk.join();
  ASSERT_TRUE(playing) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  EXPECT_EQ(seen["stopped"].asString(), "The live video stopped: the server stopped.") << run.out;
  const Json::Value& after = seen["afterStop"];
  EXPECT_EQ(after["mode"].asString(), "stopped") << run.out;
  ASSERT_EQ(after["states"].size(), 1u) << run.out;
  EXPECT_EQ(after["states"][0].asString(), "Server stopped") << run.out;
  EXPECT_EQ(after["list"].asString(), "The server stopped: the camera states are unknown until it is back.") << run.out;
}

// A page watching live whose connections a network cut while the server
// runs on: it says the connection was lost, no longer calls the picture
// live, opens the stream again and is live by itself.
TEST(LocalViewBrowser, ALivePageIsLiveAgainByItselfAfterItsConnectionWasCut) {
  ExpectBrowser();
  LoopingCamera camera;
  local_view::Service service(YardOptions(&camera, std::string()));
  ASSERT_TRUE(service.Start());
  Json::Value plan;
  plan["kind"] = "cut";
  plan["camera"] = kCamera;
  test_support::ProcessResult run;
  const Json::Value seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  ASSERT_FALSE(seen["steps"].empty()) << run.out;
  std::cout << "cut: the page said so " << seen["cut"]["lostMs"].asInt64() << " ms after, live again after "
            << seen["cut"]["backMs"].asInt64() << " ms\n";
}

// Playback that crossed a gap, then stopped by the server while what was
// buffered plays on: the gap's notice goes in time, but the text that says
// why playback stopped stays.
TEST(LocalViewBrowser, TheGapsNoticeLeavesTheTextThatSaysWhyPlaybackStopped) {
  ExpectBrowser();
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  // Two loops each, 20 s apart.
  const std::int64_t firstUs = LocalUs(-1, 9, 0, 0) + 500'000;
  const std::int64_t secondUs = firstUs + 2 * ClipUs() + 20'000'000;
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    for (const std::int64_t startUs : {firstUs, secondUs}) {
      for (int loop = 0; loop < 2; ++loop)
        test_support::RecordClip(writable, kCamera, 1, CounterClip(), startUs + loop * ClipUs());
    }
  }
  local_view::Service service(RecordedOnlyOptions(folder));
  ASSERT_TRUE(service.Start());
  Json::Value plan;
  plan["kind"] = "gapThenStop";
  plan["camera"] = kCamera;
  plan["playingPath"] = dir.File("crossed");
  // How long past a gap its notice stays (viewer.js).
  plan["noticeMs"] = 10000;
  test_support::ProcessResult run;
  Json::Value seen;
  std::atomic<bool> walked{false};
  std::thread walk([&] {
    seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
    walked = true;
  });
  const bool crossed = test_support::WaitForWrites(
      dir.Path(), [&] { return ::access(dir.File("crossed").c_str(), F_OK) == 0; }, [&] { return walked.load(); },
      std::chrono::minutes(3));
  service.Stop();
  walk.join();
  ASSERT_TRUE(crossed) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  const Json::Value& after = seen["gapThenStop"];
  EXPECT_GT(after["clock"].asInt64(), after["past"].asInt64()) << "played on past the notice's time\n" << run.out;
  EXPECT_EQ(after["status"].asString(), "Playback stopped: the server stopped.") << run.out;
}

// Two holes crossed one shortly after the other (a recording of 6 s, one of
// 1.5 s 10 s later, and another 10 s after that): the notice of the first
// still shows when the second comes, and both show together, each on a line
// of its own.
TEST(LocalViewBrowser, TheNoticesOfTwoHolesCrossedInARowShowTogether) {
  ExpectBrowser();
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  constexpr std::int64_t kSecondUs = 1'000'000;
  // Off the whole second, so that no time shown lies on the edge of one.
  const std::int64_t startUs = LocalUs(-1, 10, 0, 0) + 300'000;
  // The counter clip's stretch from `fromUs` (a key frame) to `toUs`.
  const auto piece = [](std::int64_t fromUs, std::int64_t toUs) {
    test_support::SourceClip clip = CounterClip();
    const std::int64_t originUs = clip.packets.front().decodeUs;
    std::vector<test_support::SourcePacket> kept;
    for (const test_support::SourcePacket& packet : clip.packets) {
      if (packet.decodeUs - originUs >= fromUs && packet.decodeUs - originUs < toUs) kept.push_back(packet);
    }
    clip.packets = kept;
    return clip;
  };
  const struct {
    std::int64_t atUs;
    std::int64_t clipFromUs;
    std::int64_t lengthUs;
  } pieces[] = {
      {0, 0, 6 * kSecondUs}, {16 * kSecondUs, 10 * kSecondUs, 1'500'000}, {27'500'000, 20 * kSecondUs, 20 * kSecondUs}};
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    for (const auto& p : pieces)
      test_support::RecordClip(writable, kCamera, 1, piece(p.clipFromUs, p.clipFromUs + p.lengthUs), startUs + p.atUs);
  }
  local_view::Service service(RecordedOnlyOptions(folder));
  ASSERT_TRUE(service.Start());
  Json::Value plan;
  plan["kind"] = "twoHoles";
  plan["camera"] = kCamera;
  test_support::ProcessResult run;
  const Json::Value seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  const auto hole = [](std::int64_t fromUs, std::int64_t toUs) {
    return "No recording from " + LocalText(fromUs, "%H:%M:%S") + " to " + LocalText(toUs, "%H:%M:%S");
  };
  const Json::Value& shown = seen["twoHoles"]["shown"];
  ASSERT_EQ(shown.size(), 2u) << run.out;
  EXPECT_EQ(shown[0].asString(), hole(startUs + 6 * kSecondUs, startUs + 16 * kSecondUs)) << run.out;
  EXPECT_EQ(shown[1].asString(), hole(startUs + 17'500'000, startUs + 27'500'000)) << run.out;
}

// A recording with damaged pictures, as a bad sector or a broken camera
// leaves them: playback skips each from the key frame before it to the
// next, says so in plain words, and plays on.
TEST(LocalViewBrowser, DamagedPicturesAreSkippedToTheNextKeyFrame) {
  ExpectBrowser();
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const std::int64_t startUs = LocalUs(-1, 10, 0, 0) + 500'000;
  // Each 12 pictures after a key frame (20, 30 and 40 s in).
  const struct {
    int second;
    void (*damage)(std::string& data);
  } damages[] = {
      // A picture's slice overwritten after its first header byte.
      {20,
       [](std::string& data) {
         for (std::size_t i = 5; i < data.size(); ++i) data[i] = static_cast<char>((i * 151 + 89) & 0xff);
       }},
      // Cut short.
      {30, [](std::string& data) { data.resize(data.size() * 2 / 5); }},
      // Overwritten with what claims to be a new sequence header.
      {40,
       [](std::string& data) {
         for (std::size_t i = 5; i < data.size(); ++i) data[i] = static_cast<char>((i * 151 + 89) & 0xff);
         data[4] = 0x67;
       }},
  };
  test_support::SourceClip clip = CounterClip();
  int pictures = 0;
  std::int64_t lastDamagedUs = 0;
  for (auto& packet : clip.packets) {
    if (!packet.video) continue;
    const int n = pictures++;
    for (const auto& d : damages) {
      if (n != d.second * 25 + 12) continue;
      d.damage(packet.data);
      lastDamagedUs = startUs + packet.decodeUs - clip.packets.front().decodeUs;
    }
  }
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    test_support::RecordClip(writable, kCamera, 1, clip, startUs);
  }
  local_view::Service service(RecordedOnlyOptions(folder));
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "damaged";
  plan["camera"] = kCamera;
  plan["day"] = LocalText(startUs, "%Y-%m-%d");
  plan["damagedAt"] = Json::Int64(lastDamagedUs / 1000);
  test_support::ProcessResult run;
  const Json::Value seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  const Json::Value& damaged = seen["damaged"];
  ASSERT_TRUE(damaged.isObject()) << run.out;
  // Each from the key frame before the damage to the next, in the order
  // played, and never the browser's own words.
  std::vector<std::string> skips;
  for (const Json::Value& note : damaged["notes"]) {
    if (note.asString().rfind("A damaged", 0) == 0) skips.push_back(note.asString());
    EXPECT_EQ(note.asString().find("Failed to execute"), std::string::npos) << note.asString();
  }
  std::vector<std::string> expected;
  for (const auto& d : damages) {
    expected.push_back("A damaged stretch of the recording was skipped, from " +
                       LocalText(startUs + d.second * 1'000'000, "%H:%M:%S") + " to " +
                       LocalText(startUs + (d.second + 1) * 1'000'000, "%H:%M:%S") + ".");
  }
  EXPECT_EQ(skips, expected) << damaged.toStyledString();
  EXPECT_FALSE(damaged["error"].asBool()) << damaged.toStyledString();
  // It plays on, past the damage, with the pictures of the recording.
  const Json::Value& paused = damaged["paused"];
  EXPECT_FALSE(paused["blank"].asBool());
  const int loop = static_cast<int>(ClipUs() / kFrameUs);
  const int expectedPicture = static_cast<int>((paused["wall"].asInt64() * 1000 - startUs) / kFrameUs) % loop;
  EXPECT_LE(PicturesApart(paused["counter"].asInt(), expectedPicture), 3) << damaged.toStyledString();
}

// The day the clock goes back in a zone that has it (Europe/Berlin,
// 2026-10-25): the day has 25 hours, the hour from 02:00 comes twice, and a
// recording in each of the two is drawn where its real time lies, named
// apart under the pointer and played from the one clicked.
TEST(LocalViewBrowser, TheDayTheClockGoesBackShowsBothRepeatedHours) {
  ExpectBrowser();
  constexpr char kBerlin[] = "Europe/Berlin";
  const test_support::ScopedTimeZone zone(kBerlin);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  // 02:20:00.5 summer time (00:20 UTC), then the same clock time an hour
  // later in winter time; the day runs from 22:00 UTC before to 23:00 UTC.
  constexpr std::int64_t kSummerUs = 1'792'887'600'000'000 + 500'000;
  constexpr std::int64_t kWinterUs = kSummerUs + 3'600'000'000;
  constexpr std::int64_t kDayFromMs = 1'792'879'200'000;
  constexpr std::int64_t kDayMs = 25 * 3'600'000;
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    for (const std::int64_t startUs : {kSummerUs, kWinterUs})
      test_support::RecordClip(writable, kCamera, 1, CounterClip(), startUs);
  }
  local_view::Service service(RecordedOnlyOptions(folder));
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "fallBack";
  plan["camera"] = kCamera;
  plan["day"] = "2026-10-25";
  plan["timeZone"] = kBerlin;
  test_support::ProcessResult run;
  const Json::Value seen = Walk("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kBerlin, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  const Json::Value& fallBack = seen["fallBack"];
  const Json::Value& timeline = fallBack["timeline"];
  EXPECT_EQ(timeline["hours"].asInt(), 25) << "an hour's mark for each hour of the day";
  const Json::Value& spans = timeline["spans"];
  ASSERT_EQ(spans.size(), 2u) << fallBack.toStyledString();
  const double pixel = 1.0 / timeline["width"].asDouble();
  const std::int64_t clipMs = ClipLastPacketUs() / 1000;
  for (int span = 0; span < 2; ++span) {
    const std::int64_t startMs = (span == 0 ? kSummerUs : kWinterUs) / 1000;
    EXPECT_NEAR(spans[span]["left"].asDouble(), static_cast<double>(startMs - kDayFromMs) / kDayMs, pixel) << span;
    // A short span is drawn 2 pixels wide at least.
    EXPECT_NEAR(spans[span]["right"].asDouble(), static_cast<double>(startMs + clipMs - kDayFromMs) / kDayMs, 3 * pixel)
        << span;
  }
  // The same clock time twice, told apart by the zone's name.
  const Json::Value& pointed = fallBack["pointed"];
  ASSERT_EQ(pointed.size(), 2u);
  EXPECT_EQ(pointed[0].asString().substr(0, 4), "02:2") << pointed.toStyledString();
  EXPECT_EQ(pointed[1].asString().substr(0, 4), "02:2") << pointed.toStyledString();
  EXPECT_NE(pointed[0].asString(), pointed[1].asString());
  EXPECT_GT(pointed[0].asString().size(), 8u) << "the zone's name follows the time";
  // The click on the second plays the second, not the first.
  EXPECT_GE(fallBack["clockMs"].asInt64(), kWinterUs / 1000) << fallBack["clock"].asString();
  EXPECT_LE(fallBack["clockMs"].asInt64(), kWinterUs / 1000 + clipMs) << fallBack["clock"].asString();
}

// A camera recording now, as the recorder does it: the clip looped at its
// own pace into the archive (a fragment that grows, synced every second)
// and into a live hub, until the test ends. What it recorded in the
// `backlogUs` before it was made is written at once, so that a test need
// not wait for it.
class RecordingCamera {
 public:
  RecordingCamera(std::shared_ptr<local_arc::Archive> archive, std::int64_t backlogUs)
      : archive_(std::move(archive)),
        backlogUs_(backlogUs),
        hub_(std::make_shared<streamer::LiveHub>()),
        thread_([this] { Run(); }) {}
  ~RecordingCamera() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  RecordingCamera(const RecordingCamera&) = delete;
  RecordingCamera& operator=(const RecordingCamera&) = delete;

  std::shared_ptr<streamer::LiveHub> Hub() const { return hub_; }

 private:
  void Run() {
    const auto& clip = CounterClip();
    const std::int64_t originUs = clip.packets.front().decodeUs;
    const std::int64_t loopUs = ClipUs();
    const auto start = std::chrono::steady_clock::now() - std::chrono::microseconds(backlogUs_);
    const std::int64_t wallStartUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        backlogUs_;
    local_arc::StreamWriter writer(archive_, kCamera, 1);
    local_arc::FragmentHead head = clip.head;
    head.startUs = wallStartUs;
    writer.Begin(head);
    hub_->Begin(clip.head);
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
        writer.Write(packet, wallStartUs + atUs);
        // Live is what comes now, not the backlog.
        if (atUs >= backlogUs_) hub_->Write(packet);
      }
    }
  }

  std::shared_ptr<local_arc::Archive> archive_;
  const std::int64_t backlogUs_;
  std::shared_ptr<streamer::LiveHub> hub_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// A local view of the recording camera, "Yard", from the archive it records
// into; its state is "recording" until the file `flag` exists, then
// "waiting for detection".
local_view::ServiceOptions RecordingOptions(RecordingCamera& camera, const std::shared_ptr<local_arc::Archive>& archive,
                                            const std::string& flag) {
  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  options.port = 0;
  options.cameras = [flag] {
    const bool waits = !flag.empty() && ::access(flag.c_str(), F_OK) == 0;
    return std::vector<local_view::CameraEntry>{{kCamera, "Yard", waits ? "waiting for detection" : "recording"}};
  };
  options.live = [&camera](const std::string& id) {
    local_view::ServiceOptions::LiveFeed feed;
    if (id == kCamera) feed.hub = camera.Hub();
    return feed;
  };
  std::shared_ptr<const local_arc::Archive> reading = archive;
  options.archive = [reading](const std::string& id) {
    local_view::ServiceOptions::ArchiveSource source;
    if (id == kCamera) source.archive = reading;
    return source;
  };
  return options;
}

// The walk of the page left open (local_view_current_walk.js); what it saw.
Json::Value WalkCurrent(const std::string& url, const Json::Value& plan, test_support::ProcessResult* run) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string walk = TROVIX_LOCAL_VIEW_WALK;
  *run = test_support::RunProcess(TROVIX_NODE,
                                  {walk.substr(0, walk.rfind('/')) + "/local_view_current_walk.js", NodeModules(), url,
                                   kPassword, TROVIX_SCREENS_DIR, Json::writeString(writer, plan)},
                                  {std::string("TZ=") + kTimeZone});
  Json::Value seen;
  std::istringstream in(run->out);
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &seen, nullptr)) seen = Json::Value();
  return seen;
}

// The page left open on a camera that records: the camera's new state shows
// without a reload, the timeline grows with the recording so that a moment
// recorded after the camera was chosen can be tapped and plays, and a page
// showing today moves on to the new day at midnight.
TEST(LocalViewBrowser, AnOpenPageShowsWhatIsRecordedNowAndTheCamerasState) {
  ExpectBrowser();
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const auto archive = std::make_shared<local_arc::Archive>(dir.File("archive"), local_arc::ArchiveLimits());
  RecordingCamera camera(archive, 5'000'000);
  local_view::Service service(RecordingOptions(camera, archive, dir.File("waits")));
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "current";
  plan["camera"] = kCamera;
  plan["flag"] = dir.File("waits");
  test_support::ProcessResult run;
  const Json::Value seen = WalkCurrent("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  ASSERT_FALSE(seen["steps"].empty()) << run.out;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  EXPECT_TRUE(seen["consoleErrors"].empty()) << seen["consoleErrors"].toStyledString();
}

// Playback started 20 s before now, at 4x: it plays on past what was
// recorded when it started (the fragment still being written grows), and
// once it caught up with the camera the page says so and shows it live.
TEST(LocalViewBrowser, PlaybackFollowsTheRecordingUpToTheLivePicture) {
  ExpectBrowser();
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const auto archive = std::make_shared<local_arc::Archive>(dir.File("archive"), local_arc::ArchiveLimits());
  RecordingCamera camera(archive, 25'000'000);
  local_view::Service service(RecordingOptions(camera, archive, std::string()));
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "follow";
  plan["camera"] = kCamera;
  plan["backMs"] = 20000;
  test_support::ProcessResult run;
  const Json::Value seen = WalkCurrent("http://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  const Json::Value& follow = seen["follow"];
  ASSERT_TRUE(follow.isObject()) << run.out;
  const std::int64_t playedMs = follow["latest"].asInt64() - follow["moment"].asInt64();
  EXPECT_GE(playedMs, 15000) << follow.toStyledString();
  // Past what was recorded when playback started.
  EXPECT_GT(follow["latest"].asInt64(), follow["startedAt"].asInt64() + 2000) << follow.toStyledString();
  bool toldLive = false;
  for (const Json::Value& note : follow["notes"])
    toldLive = toldLive || note.asString() == "You have reached the live picture.";
  EXPECT_TRUE(toldLive) << follow.toStyledString();
  EXPECT_EQ(follow["state"]["mode"].asString(), "live") << follow.toStyledString();
  EXPECT_TRUE(follow["live"].asBool()) << follow.toStyledString();
  EXPECT_TRUE(seen["consoleErrors"].empty()) << seen["consoleErrors"].toStyledString();
  std::cout << "followed the recording: " << playedMs / 1000.0 << " s played from 20 s before now\n";
}

// Over HTTPS (a certificate the test made; the browser told to accept it),
// a camera's own stream: live video plays on, and so does its recording from
// a click on the timeline.
TEST(LocalViewBrowser, CameraVideoPlaysOverHttps) {
  ExpectBrowser();
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const std::int64_t startUs = LocalUs(-1, 9, 0, 0) + 500'000;
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    for (int loop = 0; loop < kLoops; ++loop)
      test_support::RecordClip(writable, kCamera, 1, CameraClip(), startUs + loop * LoopUs(CameraClip()));
  }
  LoopingCamera camera(CameraClip());
  local_view::ServiceOptions options = YardOptions(&camera, folder);
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  options.certFile = certificates.ChainFile();
  options.keyFile = certificates.KeyFile();
  local_view::Service service(options);
  ASSERT_TRUE(service.Start());

  Json::Value plan;
  plan["kind"] = "camera";
  plan["camera"] = kCamera;
  plan["recordedFrom"] = Json::Int64(startUs / 1000);
  test_support::ProcessResult run;
  const Json::Value seen = Walk("https://127.0.0.1:" + std::to_string(service.Port()) + "/", plan, kTimeZone, &run);
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err;
  ASSERT_EQ(seen["steps"].size(), 4u) << run.out;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
}

// Whether the process has ended (it is left to be reaped).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// A page watching a camera of videoserverd live, the camera an RTSP server
// in a process of its own: whatever stops the pictures, the page says within
// seconds that none comes and since when, and no longer calls it live; it
// goes back to live by itself when they come again. The walk freezes the
// camera (SIGSTOP) and lets it go on, freezes the server and lets it go on,
// freezes the server again under playback (which says it waits on the
// server once what it holds has played, and plays on after), ends the
// camera (playback up to the end of its recording then says where the
// recording stopped and that it waits for more: the camera is still
// recorded) and kills the server; the camera list says the states are unknown
// while the server cannot be reached, and the badge's words are its
// state's throughout. Each step has its bound (no picture said within 8 s
// of the freeze, the 4-s rule and the page's looks); a step that misses it
// ends the walk there, named. How long each took to show is printed.
TEST(LocalViewBrowser, ALivePageSaysWhenNoPictureComesWhateverStoppedIt) {
  ExpectBrowser();
  test_support::TempDir dir;
  const std::string ready = dir.File("camera-ready");
  const int cameraPort = test_support::FreeLoopbackPort();
  ASSERT_NE(cameraPort, 0);
  test_support::ChildProcess camera(TROVIX_LOOPBACK_RTSP_CAMERA,
                                    {TROVIX_LOCAL_VIEW_LIVE_CLIP, std::to_string(cameraPort), ready});
  ASSERT_TRUE(test_support::WaitForWrites(
      dir.Path(), [&] { return !test_support::ReadFile(ready).empty(); }, [&] { return HasEnded(camera.Pid()); },
      std::chrono::minutes(2)))
      << "the camera did not start";
  const std::string cameraUrl = test_support::ReadFile(ready).substr(0, test_support::ReadFile(ready).find('\n'));

  const int port = test_support::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string log = dir.File("server.log");
  const std::string archive = dir.File("archive");
  ::mkdir(archive.c_str(), 0755);
  std::ofstream(dir.File("server.config")) << R"({"system": {"cloudConfig": false, "timezone": "UTC"},
    "logging": {"path": ")" << log << R"("},
    "archives": [{"id": 1, "name": "Main", "path": ")"
                                           << archive << R"(", "useArchive": true, "maxFragmentDuration": 2}],
    "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                 "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                                           << cameraUrl << R"("}],
    "localView": {"useLocalView": true, "streamerPort": )"
                                           << port << R"(, "passwordHash": ")"
                                           << local_view::HashPassword(kPassword, 1000) << R"("}})";
  test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", dir.File("server.config")},
                                    {"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=",
                                     "KORVANE_STATE_DIR=" + dir.Path(), "HOME=" + dir.Path(), "TZ=UTC"});
  const std::string listening = "Local view listens on 127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(test_support::WaitForWrites(
      dir.Path(), [&] { return test_support::ReadFile(log).find(listening) != std::string::npos; },
      [&] { return HasEnded(server.Pid()); }, std::chrono::minutes(2)))
      << test_support::ReadFile(log);

  Json::Value plan;
  plan["kind"] = "still";
  plan["camera"] = "1";
  plan["cameraPid"] = static_cast<Json::Int>(camera.Pid());
  plan["serverPid"] = static_cast<Json::Int>(server.Pid());
  test_support::ProcessResult run;
  const Json::Value seen = WalkCurrent("http://127.0.0.1:" + std::to_string(port) + "/", plan, &run);
  // The walk ended both; whatever it left is ended by the destructors.
  ASSERT_TRUE(seen.isObject()) << run.out << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.out << run.err << test_support::ReadFile(log);
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();
  const Json::Value& end = seen["still"]["playbackAtTheEnd"];
  if (end.isObject()) std::cout << "playback at the end: " << end["said"].asString() << "\n";
  const Json::Value& waits = seen["still"]["playbackWaits"];
  if (waits.isObject()) {
    std::cout << "playback, server frozen: waiting said after " << waits["saidMs"].asInt64() << " ms; played on "
              << waits["backMs"].asInt64() << " ms after it went on\n";
  }
  for (const char* name : {"cameraFrozen", "serverFrozen", "cameraEnded", "serverKilled"}) {
    const Json::Value& phase = seen["still"][name];
    if (!phase.isObject()) continue;
    std::cout << name << ": the player said so " << phase["saidMs"].asInt64() << " ms after; the camera list "
              << (phase["listMs"].isNull() ? std::string("-") : std::to_string(phase["listMs"].asInt64()) + " ms")
              << "; live again after "
              << (phase["backMs"].isNull() ? std::string("-") : std::to_string(phase["backMs"].asInt64()) + " ms")
              << " (" << phase["said"].asString() << ")\n";
  }
}

}  // namespace
