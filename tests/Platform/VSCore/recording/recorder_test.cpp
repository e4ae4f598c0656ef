// The recording of a camera against a test clock: what reaches the archive
// in each mode, the pre- and post-record, the schedule, a source that goes
// and comes back, a camera that restarts its clock and a refusing archive;
// and the engine's choice of the streams it reads and decodes; and the
// watchers of a camera's main stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "env_guard.h"
#include "ffmpeg_api.h"
#include "live_stream.h"
#include "log_capture.h"
#include "media_input.h"
#include "platform/vscore/utils/mbus.h"
#include "recorder.h"
#include "recorder_test_clock.h"
#include "recording_engine.h"
#include "spin_until.h"
#include "test_paths.h"
#include "watcher_sink.h"

namespace {

using vs_core::CameraRecorder;
using vs_core::RecordingSink;

using TestClock = test_support::RecorderTestClock;

// What a stream's writer was told: "begin", "end", or a packet
// "v<decode time in ms>" ("k" for a key frame, "a" for sound).
class Output : public vs_core::FragmentOutput {
 public:
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<local_arc::FragmentHead> heads;
    std::vector<std::int64_t> stored;  // the wall clock of each video packet written, by the latest head
    int refusals = 0;                  // the next writes that throw
    std::string refusal = "No space left on device";
    int tooLarge = 0;  // the next writes that throw for the packet's size
  };
  explicit Output(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void Begin(const local_arc::FragmentHead& head) override {
    Add("begin");
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->heads.push_back(head);
  }
  void Write(const local_arc::Packet& packet, std::int64_t) override {
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      if (log_->refusals > 0) {
        --log_->refusals;
        throw local_arc::ArchiveError(log_->refusal, ENOSPC);
      }
      if (log_->tooLarge > 0) {
        --log_->tooLarge;
        throw local_arc::ArchiveError("a packet is too large to record", EFBIG);
      }
      if (packet.video && !log_->heads.empty()) {
        log_->stored.push_back(log_->heads.back().startUs + (packet.decodeUs - log_->heads.back().originUs));
      }
    }
    Add(std::string(!packet.video ? "a" : packet.keyFrame ? "k" : "v") + std::to_string(packet.decodeUs / 1000));
  }
  void End() override { Add("end"); }

 private:
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      log_->events.push_back(std::move(event));
    }
    log_->changed.notify_all();
  }
  std::shared_ptr<Log> log_;
};

vs_stream::StreamDescription H264WithAac() {
  vs_stream::StreamDescription description;
  description.video = {vs_stream::kVideoCodecH264, 640, 360};
  description.audio = {vs_stream::kAudioCodecAac, 48000, 1, 256};
  description.videoConfig = {0, 0, 0, 1, 0x67};
  description.audioConfig = {0x11, 0x88};
  return description;
}

// One camera, one recorded stream, 25 frames a second with a key frame each
// second; the clock moves with the frames.
class Recording : public ::testing::Test {
 protected:
  Recording() {
    camera_->SetRecordTimes(1'000'000, 2'000'000);
    camera_->ExpectStreams({1});
  }

  void Describe() { sink_->OnStreamDescription(H264WithAac()); }
  // Frames until the decode time (ms), each after the clock moved 40 ms.
  void FramesUntil(std::int64_t endMs) {
    for (; nextMs_ < endMs; nextMs_ += 40) {
      clock_->Advance(40'000);
      const std::uint8_t byte = 0;
      sink_->OnVideoPacket({&byte, 1, nextMs_ * 1000, nextMs_ % 1000 == 0});
    }
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(log_->mutex);
    return log_->events;
  }
  // The events from the first that equals `from`.
  std::vector<std::string> EventsFrom(const std::string& from) const {
    const std::vector<std::string> events = Events();
    const auto first = std::find(events.begin(), events.end(), from);
    return std::vector<std::string>(first, events.end());
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<CameraRecorder> camera_ = std::make_shared<CameraRecorder>("7", clock_);
  std::shared_ptr<Output::Log> log_ = std::make_shared<Output::Log>();
  std::unique_ptr<RecordingSink> sink_ =
      std::make_unique<RecordingSink>(camera_, "7", 1, std::make_unique<Output>(log_), clock_, 1u << 20);
  std::int64_t nextMs_ = 0;
};

TEST_F(Recording, ContinuousWritesEveryPacketUnderTheSourcesHead) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  const std::int64_t firstWallUs = clock_->WallUs() + 40'000;  // the wall clock at the first packet
  FramesUntil(120);
  const std::uint8_t sound = 1;
  sink_->OnAudioPacket({&sound, 1, 130'000, false});
  sink_.reset();
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "k0", "v40", "v80", "a130", "end"}));
  ASSERT_EQ(log_->heads.size(), 1u);
  const local_arc::FragmentHead& head = log_->heads[0];
  EXPECT_EQ(head.camera, "7");
  EXPECT_EQ(head.quality, 1);
  EXPECT_EQ(head.codecs.videoCodec, "h264");
  EXPECT_EQ(head.codecs.audioCodec, "aac");
  EXPECT_EQ(head.audioConfig, (std::vector<std::uint8_t>{0x11, 0x88}));
  EXPECT_EQ(head.videoConfig, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x67}));
  EXPECT_EQ(head.width, 640);
  // The source's time of the first packet is the wall clock of its arrival.
  EXPECT_EQ(head.originUs, 0);
  EXPECT_EQ(head.startUs, firstWallUs);
}

TEST_F(Recording, OffAndDetectionWithoutTriggerWriteNothing) {
  for (const auto mode : {vs_core::kRecordOff, vs_core::kRecordOnDetection}) {
    camera_->SetMode(mode);
    Describe();
    FramesUntil(nextMs_ + 3000);
    for (const std::string& event : Events()) EXPECT_EQ(event, "begin") << mode;
    EXPECT_EQ(camera_->State(), mode == vs_core::kRecordOff ? vs_core::kRecordingOff : vs_core::kRecordingWaiting);
  }
}

// A detection writes the buffer from a key frame at least the pre-record
// time before it, then goes on until the post-record time after the last
// one, to the end of that group of pictures; the next detection starts a new
// fragment where the last one ended.
TEST_F(Recording, DetectionWritesThePreRecordAndGoesOnForThePostRecord) {
  camera_->SetMode(vs_core::kRecordOnDetection);
  Describe();
  FramesUntil(3000);
  camera_->Trigger();
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
  FramesUntil(4000);
  camera_->Trigger();  // the last one, with the frame of 3960: recording goes on until 5960
  FramesUntil(8000);
  std::vector<std::string> first = EventsFrom("k1000");
  ASSERT_FALSE(first.empty()) << ::testing::PrintToString(Events());
  const auto end = std::find(first.begin(), first.end(), "end");
  ASSERT_NE(end, first.end());
  // Every frame from 1000 to 5960 once, in order, then the end before the
  // key frame of 6000.
  std::vector<std::string> expected;
  for (std::int64_t ms = 1000; ms < 6000; ms += 40) expected.push_back((ms % 1000 ? "v" : "k") + std::to_string(ms));
  EXPECT_EQ(std::vector<std::string>(first.begin(), end), expected);
  EXPECT_EQ(std::vector<std::string>(std::next(end), first.end()), std::vector<std::string>());
  EXPECT_EQ(camera_->State(), vs_core::kRecordingWaiting);

  camera_->Trigger();
  FramesUntil(8200);
  // The pre-record time before the frame of 7960 reaches back into the group
  // of 6000, where the first fragment ended: nothing lost, nothing twice.
  expected.clear();
  for (std::int64_t ms = 6000; ms < 8200; ms += 40) expected.push_back((ms % 1000 ? "v" : "k") + std::to_string(ms));
  EXPECT_EQ(EventsFrom("k6000"), expected);
}

TEST_F(Recording, ASourceThatGoesAndComesBackStartsANewFragment) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(200);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
  sink_->OnSourceLost();
  EXPECT_EQ(camera_->State(), vs_core::kRecordingSourceLost);
  Describe();
  nextMs_ = 0;
  FramesUntil(80);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
  // Silent for 5 s without a failure of the connection: lost all the same.
  clock_->Advance(vs_core::kSourceSilenceUs);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingSourceLost);
  EXPECT_EQ(EventsFrom("v160"), (std::vector<std::string>{"v160", "end", "begin", "k0", "v40"}));
}

// The wall clock steps while a camera records (a late time sync sets it
// forward or back) and the camera may go and come back: the stored times
// rise from packet to packet throughout, and they are the arrivals' again
// where the steps allow it: at once after a step forward, after a step back
// of a second or less bit by bit, after a larger one only once the recording
// paused for longer than the step.
TEST_F(Recording, StoredTimesRiseThroughStepsOfTheWallClock) {
  constexpr std::int64_t kMinuteUs = 60'000'000;
  struct Case {
    const char* name;
    std::int64_t stepUs;
    bool reconnects;
    std::int64_t awayUs;  // before the reconnection
    bool backOnTheWallClock;
  };
  const Case cases[] = {
      {"forward five minutes", 5 * kMinuteUs, false, 0, true},
      {"back half a second", -500'000, false, 0, true},
      {"back five minutes", -5 * kMinuteUs, false, 0, false},
      {"back five minutes, then a reconnection", -5 * kMinuteUs, true, 0, false},
      {"back five minutes, then six minutes away", -5 * kMinuteUs, true, 6 * kMinuteUs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = std::make_shared<TestClock>();
    camera_ = std::make_shared<CameraRecorder>("7", clock_);
    log_ = std::make_shared<Output::Log>();
    sink_ = std::make_unique<RecordingSink>(camera_, "7", 1, std::make_unique<Output>(log_), clock_, 1u << 20);
    nextMs_ = 0;
    camera_->SetMode(vs_core::kRecordContinuous);
    Describe();
    FramesUntil(3000);
    clock_->SetWall(clock_->WallUs() + c.stepUs);
    FramesUntil(6000);
    if (c.reconnects) {
      sink_->OnSourceLost();
      clock_->Advance(c.awayUs);
      Describe();
      nextMs_ = 0;  // the camera's clock starts again
    }
    FramesUntil(nextMs_ + 20'000);
    const std::vector<std::int64_t> stored = log_->stored;
    ASSERT_GT(stored.size(), 500u);
    for (std::size_t i = 1; i < stored.size(); ++i) {
      ASSERT_GT(stored[i], stored[i - 1]) << "packet " << i << " of " << stored.size();
    }
    const std::int64_t offUs = stored.back() - clock_->WallUs();
    if (c.backOnTheWallClock) {
      EXPECT_LE(std::abs(offUs), 200'000);
    } else {
      EXPECT_NEAR(offUs, -c.stepUs, 200'000);  // going on by the source's clock, nothing stored twice
    }
  }
}

// Into a real archive, across the autumn's repeated hour (Central European
// time: 02:00-03:00 twice on 2023-10-29), a wall clock set back ten minutes
// and a restart of the server soon after: the index's spans neither overlap
// nor run backwards, every packet written is read back from them (nothing
// hidden behind another span), and the local day holds both of its 02:00
// hours.
TEST(RecordingIntoAnArchive, TheIndexStaysInOrderThroughTheRepeatedHourAStepBackAndARestart) {
  constexpr std::int64_t kSecondUs = 1'000'000;
  constexpr std::int64_t kStepUs = 10'000'000;  // a picture, each a key frame, every 10 s of the camera's clock
  test_support::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  test_support::TempDir dir;
  VideoServer::ArchiveSettings settings;
  settings.path = dir.File("archive");
  const auto clock = std::make_shared<TestClock>();
  clock->SetWall(1'698'534'000 * kSecondUs);  // 2023-10-29 00:00 UTC, 02:00 summer time
  std::int64_t sourceUs = 0;
  std::size_t written = 0;
  // One run of the server: a sink of its own over the archive opened anew.
  const auto run = [&](std::int64_t seconds, std::int64_t stepBackAfterUs) {
    const auto camera = std::make_shared<CameraRecorder>("7", clock);
    camera->SetMode(vs_core::kRecordContinuous);
    RecordingSink sink(camera, "7", 1, vs_core::OpenLocalArchive(settings)->Output("7", 1), clock, 1u << 20);
    vs_stream::StreamDescription description = H264WithAac();
    description.audio = {};
    sink.OnStreamDescription(description);
    for (std::int64_t elapsedUs = 0; elapsedUs < seconds * kSecondUs; elapsedUs += kStepUs, sourceUs += kStepUs) {
      if (elapsedUs == stepBackAfterUs) clock->SetWall(clock->WallUs() - 10 * 60 * kSecondUs);
      clock->Advance(kStepUs);
      const std::uint8_t picture[] = {0, 0, 0, 1, 0x65};
      sink.OnVideoPacket({picture, sizeof picture, sourceUs, true});
      ++written;
    }
  };
  run(7200 + 300, 7200 * kSecondUs);  // both 02:00 hours, then a step back
  run(300, -1);                       // the restart, a few minutes after the step

  local_arc::Archive archive(settings.path, local_arc::ArchiveLimits());
  const std::vector<local_arc::FragmentInfo> rows = archive.Fragments("7", 1, 0, INT64_MAX);
  ASSERT_GT(rows.size(), 2u);
  std::size_t read = 0;
  std::set<int> summerAndWinter;  // tm_isdst of the 02:00 hours held
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LE(rows[i].startUs, rows[i].endUs) << rows[i].path;
    if (i > 0) {
      EXPECT_GT(rows[i].startUs, rows[i - 1].endUs) << rows[i].path;
    }
    local_arc::FragmentReader reader(settings.path, rows[i].path);
    local_arc::Packet packet;
    while (reader.Next(packet)) {
      ++read;
      const std::tm local = clock->LocalTime(reader.Head().startUs + (packet.decodeUs - reader.Head().originUs));
      if (local.tm_hour == 2) summerAndWinter.insert(local.tm_isdst);
    }
  }
  EXPECT_EQ(read, written);
  EXPECT_EQ(summerAndWinter, (std::set<int>{0, 1}));
}

// A camera that restarts its clock or changes its codec: the fragment
// written so far is closed as it is, and a new one starts.
TEST_F(Recording, TimesThatGoBackOrANewCodecStartANewFragment) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(120);
  nextMs_ = 0;  // the camera restarted its clock
  FramesUntil(80);
  vs_stream::StreamDescription h265 = H264WithAac();
  h265.video.codec = vs_stream::kVideoCodecH265;
  sink_->OnStreamDescription(h265);
  FramesUntil(1080);  // from a key frame on
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "k0", "v40", "v80", "end", "begin", "k0", "v40", "end",
                                                "begin", "k1000", "v1040"}));
  ASSERT_EQ(log_->heads.size(), 3u);
  EXPECT_EQ(log_->heads[2].codecs.videoCodec, "h265");
}

// Pictures of one brightness, a little brighter (below the detector's step),
// brighter again (just over it), then with a white box: in RGB, in
// limited-range YUV and in full-range YUV alike, the detector sees motion in
// the last two only (the luma plane stands for the RGB picture's brightness).
TEST(MotionDetector, DecidesAlikeOnRgbAndLumaPictures) {
  struct Picture {
    int grey;  // of 255
    bool box;
  };
  const Picture pictures[] = {{100, false}, {120, false}, {146, false}, {146, true}};
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  struct Input : vs_core::MediaInput {
    Input(int format, const vs_core::StopSignal& stop, std::atomic<int>& shown)
        : format_(format), stop_(stop), shown_(shown) {}
    vs_stream::StreamDescription Open() override {
      vs_stream::StreamDescription description;
      description.video = {vs_stream::kVideoCodecH264, kWidth, kHeight};
      return description;
    }
    bool ReadNext(vs_core::InputListener& listener) override {
      if (next_ == 4) {
        stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
        return false;
      }
      const Picture& picture = pictures_[next_];
      const bool rgb = format_ == AV_PIX_FMT_RGB24;
      const bool limited = format_ == AV_PIX_FMT_YUV420P;
      const auto level = [&](int grey) { return limited ? 16 + (grey * 219 + 127) / 255 : grey; };
      const int bytes = rgb ? 3 : 1;
      std::vector<std::uint8_t> plane(static_cast<std::size_t>(kWidth * kHeight * bytes));
      std::vector<std::uint8_t> chroma(static_cast<std::size_t>(kWidth * kHeight / 4), 128);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const bool inBox = picture.box && x >= 8 && x < 24 && y >= 8 && y < 24;
          const int value = inBox ? level(255) : level(picture.grey);
          for (int b = 0; b < bytes; ++b)
            plane[static_cast<std::size_t>((y * kWidth + x) * bytes + b)] = static_cast<std::uint8_t>(value);
        }
      }
      AVFrame frame{};
      frame.format = format_;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.color_range = format_ == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
      frame.data[0] = plane.data();
      frame.linesize[0] = kWidth * bytes;
      if (!rgb) {
        frame.data[1] = frame.data[2] = chroma.data();
        frame.linesize[1] = frame.linesize[2] = kWidth / 2;
      }
      listener.OnPicture(frame);
      ++next_;
      shown_ = next_;
      return true;
    }
    const int format_;
    const vs_core::StopSignal& stop_;
    std::atomic<int>& shown_;
    int next_ = 0;
    const Picture* pictures_ = nullptr;
  };
  for (const int format : {AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
    SCOPED_TRACE(format);
    std::atomic<int> shown{0};
    std::mutex mutex;
    std::vector<int> moved;  // the pictures shown when motion was seen
    vs_core::LiveStream stream(utils::StreamId(utils::EntityId::FromInt(1), kStreamQualityLow, false), {"scripted"},
                               std::nullopt, {}, std::make_shared<std::atomic<unsigned>>(0),
                               [&](const vs_core::SourceUrl&, const vs_core::StopSignal& stop) {
                                 auto input = std::make_unique<Input>(format, stop, shown);
                                 input->pictures_ = pictures;
                                 return input;
                               });
    stream.SetMotionListener([&] {
      std::lock_guard<std::mutex> lock(mutex);
      moved.push_back(shown.load() + 1);
    });
    stream.StartMotionDetector();
    stream.Run();
    ASSERT_TRUE(test_support::SpinUntil([&] { return shown.load() == 4; }));
    stream.Stop();
    EXPECT_EQ(moved, (std::vector<int>{3, 4}));
  }
}

TEST(Reconnection, BacksOffFromOneSecondUpToFive) {
  const std::pair<int, long long> cases[] = {{0, 1000}, {1, 2000}, {2, 4000}, {3, 5000}, {10, 5000}};
  for (const auto& [failures, ms] : cases) EXPECT_EQ(vs_core::ReopenDelay(failures).count(), ms) << failures;
}

// A full archive refuses: the camera says so, the packets wait in the
// buffer (the pre-record time's worth), and after the pause a new fragment
// starts from a key frame.
TEST_F(Recording, ARefusingArchiveIsTriedAgainAfterAPause) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(80);
  log_->refusals = 1;
  FramesUntil(2000);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingArchiveUnavailable);
  FramesUntil(7000);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
  const std::vector<std::string> events = EventsFrom("v40");
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"v40", "end", "begin", "k4000"}));
}

// An archive that refuses try after try (a disk that stays full) is logged
// once for the episode, not at every try; the next episode is logged again.
TEST_F(Recording, ARefusalIsLoggedOnceUntilAPacketIsWrittenAgain) {
  test_support::LogCapture logs;
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(80);
  log_->refusals = 3;  // the first try and the two after a pause each
  FramesUntil(20000);
  ASSERT_EQ(camera_->State(), vs_core::kRecordingOn);
  log_->refusals = 1;
  log_->refusal = "Read-only file system";
  FramesUntil(22000);
  const auto refusals = [&logs] {
    std::vector<std::string> lines;
    for (const std::string& message : logs.Messages("media")) {
      if (message.find("cannot be recorded") != std::string::npos) lines.push_back(message);
    }
    return lines;
  };
  ASSERT_TRUE(test_support::SpinUntil([&] { return refusals().size() >= 2; }));
  const std::vector<std::string> lines = refusals();
  EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Read-only file system"), std::string::npos) << lines[1];
}

// A packet too large to record is garbage of the source, not a fault of the
// archive: it is left out, the fragment ends before it, and recording goes on.
TEST_F(Recording, AnOversizedPacketEndsTheFragmentOnly) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(80);
  log_->tooLarge = 1;
  FramesUntil(160);
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "k0", "v40", "end", "v120"}));
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
}

// The schedule follows the local wall time, also across a change of daylight
// saving time (Europe/Berlin, 29 March 2026: 02:00 CET becomes 03:00 CEST).
TEST(RecordingSchedule, FollowsTheLocalTime) {
  test_support::EnvGuard zone("TZ", std::string("Europe/Berlin"));
  tzset();
  const auto clock = std::make_shared<TestClock>();
  CameraRecorder camera("3", clock);
  camera.AddTask(utils::DayInterval(utils::kActionRecordContinuously, 0, 2 * 3600 + 1800, 3 * 3600 + 1800));
  camera.AddTask(utils::DayInterval(utils::kActionRecordOnMotion, 1, 0, 86400));
  camera.AddTask(utils::DayInterval(utils::kActionCameraOff, 2, 0, 43200));
  struct Case {
    const char* when;
    std::int64_t utcSeconds;
    vs_core::RecordMode_t mode;
  };
  const Case cases[] = {
      {"Sunday 01:59:30 CET", 1774745970, vs_core::kRecordOff},
      {"Sunday 03:00:30 CEST (02:30 never came)", 1774746030, vs_core::kRecordContinuous},
      {"Sunday 03:29:59 CEST", 1774747799, vs_core::kRecordContinuous},
      {"Sunday 03:30:00 CEST", 1774747800, vs_core::kRecordOff},
      {"Monday 00:00:00 CEST", 1774821600, vs_core::kRecordOnDetection},
      {"Tuesday 11:59:59 CEST", 1774951199, vs_core::kRecordOff},
      {"Tuesday 12:00:00 CEST, after the last task", 1774951200, vs_core::kRecordOff},
  };
  for (const Case& c : cases) {
    clock->SetWall(c.utcSeconds * 1'000'000);
    camera.Tick();
    EXPECT_EQ(camera.Mode(), c.mode) << c.when;
  }
  // A fixed mode replaces the schedule.
  camera.SetMode(vs_core::kRecordContinuous);
  clock->SetWall(1774745970LL * 1'000'000);
  camera.Tick();
  EXPECT_EQ(camera.Mode(), vs_core::kRecordContinuous);
}

// --- the engine ---

// A source that describes itself, hands over a few packets (or, endless,
// one every few milliseconds, a key frame each second of their times) and
// then waits for the stop; it notes whether pictures were wanted of it, and
// how often it was opened and is open.
class ScriptedInput : public vs_core::MediaInput {
 public:
  struct Opened {
    std::mutex mutex;
    std::set<std::string> urls;
    std::set<std::string> decoded;  // the URLs whose pictures someone wanted
    bool endless = false;
    std::map<std::string, int> opens;  // per URL
    std::map<std::string, int> open;   // per URL, the inputs that exist now
  };
  ScriptedInput(std::string url, std::shared_ptr<Opened> opened, const vs_core::StopSignal& stop)
      : url_(std::move(url)), opened_(std::move(opened)), stop_(stop) {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    ++opened_->open[url_];
    endless_ = opened_->endless;
  }
  ~ScriptedInput() override {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    --opened_->open[url_];
  }
  vs_stream::StreamDescription Open() override {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    opened_->urls.insert(url_);
    ++opened_->opens[url_];
    return H264WithAac();
  }
  bool ReadNext(vs_core::InputListener& listener) override {
    if (listener.WantsPictures()) {
      std::lock_guard<std::mutex> lock(opened_->mutex);
      opened_->decoded.insert(url_);
    }
    if (endless_) {
      // The camera's pace; its packets say that they came in at its clock's.
      if (!stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(2))) return false;
      const std::uint8_t byte = 0;
      listener.OnPacket(true, {&byte, 1, sent_ * 40'000, sent_ % 25 == 0, vs_stream::MediaPacket::kNoTime,
                               kArrivalOriginUs + sent_ * 40'000});
      ++sent_;
      return true;
    }
    if (sent_ < 3) {
      const std::uint8_t byte = 0;
      listener.OnPacket(true, {&byte, 1, sent_ * 40'000, sent_ == 0});
      ++sent_;
      return true;
    }
    stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
    return false;
  }

 private:
  const std::string url_;
  const std::shared_ptr<Opened> opened_;
  const vs_core::StopSignal& stop_;
  static constexpr std::int64_t kArrivalOriginUs = 1'700'000'000'000'000;
  bool endless_ = false;
  std::int64_t sent_ = 0;
};

class Archive : public vs_core::RecordingArchive {
 public:
  explicit Archive(std::shared_ptr<Output::Log> log) : log_(std::move(log)) {}
  std::unique_ptr<vs_core::FragmentOutput> Output(const std::string&, int) override {
    return std::make_unique<::Output>(log_);
  }
  void EnforceLimits(std::int64_t) override {}

 private:
  std::shared_ptr<Output::Log> log_;
};

class Engine : public ::testing::Test {
 protected:
  Engine() {
    vs_core::RecordingEngine::Options options;
    options.clock = clock_;
    options.ticker = false;
    options.archives =
        [this](const VideoServer::ArchiveSettings& settings) -> std::shared_ptr<vs_core::RecordingArchive> {
      if (settings.path == "broken") throw std::runtime_error("cannot write");
      return std::make_shared<Archive>(log_);
    };
    options.inputs = [this](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
      return std::make_unique<ScriptedInput>(source.url, opened_, stop);
    };
    engine_ = std::make_unique<vs_core::RecordingEngine>(std::move(options));
    VideoServer::Settings settings;
    settings.archives.resize(2);
    settings.archives[0].path = "/archive";
    settings.archives[0].cameras = {{camera_, kStreamQualityHigh}};
    settings.archives[1].path = "broken";
    settings.archives[1].cameras = {{other_, kStreamQualityHigh}};
    engine_->Configure(settings);
    for (const auto& [quality, preview, url] :
         {std::tuple<int, bool, const char*>{1, false, "high"}, {4, false, "low"}, {1, true, "preview"}}) {
      vs_stream::MediaStreamSettings stream;
      stream.id = utils::StreamId(camera_, static_cast<unsigned>(quality), preview);
      vs_stream::MediaSourceSettings source;
      source.video.url = url;
      engine_->AddSource(stream, source);
    }
    vs_stream::MediaStreamSettings stream;
    stream.id = utils::StreamId(other_, kStreamQualityHigh, false);
    vs_stream::MediaSourceSettings source;
    source.video.url = "other";
    engine_->AddSource(stream, source);
  }

  std::set<std::string> Opened() {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    return opened_->urls;
  }
  std::set<std::string> Decoded() {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    return opened_->decoded;
  }
  std::size_t Written() {
    std::lock_guard<std::mutex> lock(log_->mutex);
    return static_cast<std::size_t>(std::count_if(log_->events.begin(), log_->events.end(),
                                                  [](const std::string& e) { return e[0] == 'k' || e[0] == 'v'; }));
  }

  const utils::EntityId camera_ = utils::EntityId::FromInt(5);
  const utils::EntityId other_ = utils::EntityId::FromInt(6);
  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<Output::Log> log_ = std::make_shared<Output::Log>();
  std::shared_ptr<ScriptedInput::Opened> opened_ = std::make_shared<ScriptedInput::Opened>();
  std::unique_ptr<vs_core::RecordingEngine> engine_;
};

TEST_F(Engine, RecordsTheArchivesStreamsAndDecodesOnlyTheDetectionSubstream) {
  engine_->SetMode(camera_, vs_core::kRecordContinuous);
  engine_->SetMode(other_, vs_core::kRecordContinuous);
  engine_->Start(nullptr);
  ASSERT_TRUE(test_support::SpinUntil([&] { return Written() == 3; }));
  EXPECT_EQ(Opened(), (std::set<std::string>{"high"}));  // the broken archive's camera reads nothing
  EXPECT_EQ(Decoded(), std::set<std::string>());
  EXPECT_EQ(engine_->States().at(other_), vs_core::kRecordingArchiveUnavailable);
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOn);
  // Silent since: lost after 5 s.
  clock_->Advance(vs_core::kSourceSilenceUs);
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingSourceLost);

  // On detection the low stream is decoded for it; the recorded one never.
  engine_->SetMode(camera_, vs_core::kRecordOnDetection);
  ASSERT_TRUE(test_support::SpinUntil([&] { return Decoded().count("low") == 1; }));
  EXPECT_EQ(Decoded(), (std::set<std::string>{"low"}));
  EXPECT_EQ(Opened(), (std::set<std::string>{"high", "low"}));
  EXPECT_TRUE(test_support::SpinUntil([&] { return engine_->States().at(camera_) == vs_core::kRecordingWaiting; }));

  engine_->SetMode(camera_, vs_core::kRecordOff);
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOff);
  engine_->Stop();
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOff);
}

// The schedule switches the camera's streams on and off as the local time
// passes its tasks, at the next tick.
TEST_F(Engine, TheScheduleRunsAndStopsTheCamera) {
  test_support::EnvGuard zone("TZ", std::string("UTC"));
  tzset();
  clock_->SetWall(1774778400LL * 1'000'000);  // Sunday 29 March 2026, 10:00
  engine_->AddTask(camera_, utils::DayInterval(utils::kActionRecordContinuously, 0, 9 * 3600, 11 * 3600));
  engine_->Start(nullptr);
  ASSERT_TRUE(test_support::SpinUntil([&] { return Written() == 3; }));
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOn);
  clock_->SetWall(1774785600LL * 1'000'000);  // 12:00
  engine_->Tick();
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOff);
  ASSERT_TRUE(test_support::SpinUntil([&] {
    std::lock_guard<std::mutex> lock(log_->mutex);
    return !log_->events.empty() && log_->events.back() == "end";
  })) << ::testing::PrintToString(log_->events);
  clock_->SetWall(1774780200LL * 1'000'000);  // 10:30 again: the clock was set back
  engine_->Tick();
  EXPECT_TRUE(test_support::SpinUntil([&] { return Written() == 6; }));
  engine_->Stop();
}

// What starts a recording on detection: motion of the detection stream
// outside the zones, its sound over the threshold, or the camera's own
// motion event on the core's bus where the camera reports motion.
TEST(EngineDetection, MotionSoundOrTheCamerasOwnEventTrigger) {
  struct Case {
    const char* name;
    const char* low;  // the detection stream
    bool zonesEverywhere;
    int soundThreshold;  // -1: no sound detector
    bool event;
  };
  const Case cases[] = {
      {"motion", "test://?width=160&height=120", false, -1, false},
      {"sound", "test://?width=160&height=120&level=0.5", true, 10, false},
      {"camera event", "scripted", true, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const utils::EntityId camera = utils::EntityId::FromInt(5);
    const auto opened = std::make_shared<ScriptedInput::Opened>();
    const auto log = std::make_shared<Output::Log>();
    vs_core::RecordingEngine::Options options;
    options.ticker = false;
    options.archives = [log](const VideoServer::ArchiveSettings&) { return std::make_shared<Archive>(log); };
    options.inputs = [opened](const vs_core::SourceUrl& source,
                              const vs_core::StopSignal& stop) -> std::unique_ptr<vs_core::MediaInput> {
      if (source.url.rfind("test:", 0) == 0) return vs_core::MakeMediaInput(source.url, 0, source.sound, stop);
      return std::make_unique<ScriptedInput>(source.url, opened, stop);
    };
    vs_core::RecordingEngine engine(std::move(options));
    VideoServer::Settings settings;
    settings.archives.resize(1);
    settings.archives[0].cameras = {{camera, kStreamQualityHigh}};
    engine.Configure(settings);
    for (const auto& [quality, url] : {std::pair<int, const char*>{1, "high"}, {4, c.low}}) {
      vs_stream::MediaStreamSettings stream;
      stream.id = utils::StreamId(camera, static_cast<unsigned>(quality), false);
      stream.cameraMotion = quality == 1 && c.event;
      vs_stream::MediaSourceSettings source;
      source.video.url = url;
      source.video.audio = c.soundThreshold >= 0;
      engine.AddSource(stream, source);
    }
    if (c.zonesEverywhere) {
      const unsigned span = vid_db::motion_detector::kRelativeSpan;
      engine.SetExcludeZones(camera, {{0, 0, span, span}});
    }
    if (c.soundThreshold >= 0) engine.SetSoundThreshold(camera, c.soundThreshold);
    engine.SetMode(camera, vs_core::kRecordOnDetection);
    const auto bus = std::make_shared<utils::mbus::MsgBus>("test");
    engine.Start(bus);
    ASSERT_TRUE(test_support::SpinUntil([&] { return engine.States().at(camera) == vs_core::kRecordingWaiting; }));
    if (c.event) {
      // Another camera's event is not this camera's.
      bus->Post(std::string(vs_core::kCameraMotionTopic) + "6");
      EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingWaiting);
      bus->Post(std::string(vs_core::kCameraMotionTopic) + std::to_string(utils::StreamId(camera).AsInt()));
    }
    EXPECT_TRUE(test_support::SpinUntil([&] { return engine.States().at(camera) == vs_core::kRecordingOn; }));
  }
}

// --- watching a camera ---

// The cameras' sources go on until stopped, as cameras do.
class RecordingWatch : public Engine {
 protected:
  RecordingWatch() {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    opened_->endless = true;
  }

  // The inputs of the URL that exist now, and how often it was opened.
  int OpenNow(const std::string& url) {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    return opened_->open[url];
  }
  int Opens(const std::string& url) {
    std::lock_guard<std::mutex> lock(opened_->mutex);
    return opened_->opens[url];
  }
  // What the archive was told, as a sink is told it: "begin" is a
  // description, "end" a loss.
  std::vector<std::string> ArchiveEvents() {
    std::lock_guard<std::mutex> lock(log_->mutex);
    std::vector<std::string> events;
    for (const std::string& event : log_->events) {
      events.push_back(event == "begin" ? "description" : event == "end" ? "lost" : event);
    }
    return events;
  }
};

// The watcher joins the stream the camera records: it is described at once,
// told once that it caught up with the stream, gets the packets from there
// on, and the archive gets every packet as before, from one reading of the
// source.
TEST_F(RecordingWatch, AWatchOfARecordingCameraJoinsTheRecordedStream) {
  engine_->SetMode(camera_, vs_core::kRecordContinuous);
  engine_->Start(nullptr);
  ASSERT_TRUE(test_support::SpinUntil([&] { return Written() >= 10; }));
  const auto watcher = std::make_shared<media_test::CatchingUpSink>();
  std::shared_ptr<void> watch = engine_->WatchLive(camera_, watcher);
  ASSERT_TRUE(watch);
  ASSERT_FALSE(watcher->Events().empty());
  EXPECT_EQ(watcher->Events().front(), "description");
  EXPECT_EQ(watcher->Description().video.codec, vs_stream::kVideoCodecH264);
  ASSERT_TRUE(test_support::SpinUntil([&] { return watcher->Packets() >= 10; }));
  const std::size_t written = Written();
  ASSERT_TRUE(test_support::SpinUntil([&] { return Written() >= written + 10; }));
  EXPECT_EQ(Opens("high"), 1);
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOn);
  watch.reset();
  const std::size_t watched = watcher->Packets();
  ASSERT_TRUE(test_support::SpinUntil([&] { return Written() >= written + 20; }));
  EXPECT_EQ(watcher->Packets(), watched);
  EXPECT_EQ(watcher.use_count(), 1);
  engine_->Stop();

  EXPECT_EQ(media_test::FirstOutOfOrder(watcher->Events(), 40, 1000), "");
  const std::vector<std::string> events = watcher->Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "caught up"), 1);
  const std::vector<std::string> archived = ArchiveEvents();
  EXPECT_EQ(media_test::FirstOutOfOrder(archived, 40, 1000), "");
  ASSERT_GE(archived.size(), 2u);
  EXPECT_EQ(archived[1], "k0");
  EXPECT_EQ(std::count(archived.begin(), archived.end(), "description"), 1);
}

// A camera that does not record is read for its watchers alone: nothing
// written, nothing decoded, and the source closed as the last handle goes;
// two watchers share one reading.
TEST_F(RecordingWatch, ACameraThatIsOffIsReadForItsWatchersAloneWhileTheyWatch) {
  engine_->SetMode(camera_, vs_core::kRecordOff);
  engine_->Start(nullptr);
  const auto first = std::make_shared<media_test::WatcherSink>();
  const auto second = std::make_shared<media_test::WatcherSink>();
  std::shared_ptr<void> firstWatch = engine_->WatchLive(camera_, first);
  ASSERT_TRUE(firstWatch);
  ASSERT_TRUE(test_support::SpinUntil([&] { return first->Packets() >= 5; }));
  std::shared_ptr<void> secondWatch = engine_->WatchLive(camera_, second);
  ASSERT_TRUE(secondWatch);
  ASSERT_TRUE(test_support::SpinUntil([&] { return second->Packets() >= 5; }));
  EXPECT_EQ(Opens("high"), 1);
  EXPECT_EQ(Opened(), std::set<std::string>{"high"});

  firstWatch.reset();
  EXPECT_EQ(first.use_count(), 1);
  const std::size_t seen = second->Packets();
  ASSERT_TRUE(test_support::SpinUntil([&] { return second->Packets() >= seen + 5; }));
  EXPECT_EQ(OpenNow("high"), 1);

  secondWatch.reset();
  EXPECT_EQ(OpenNow("high"), 0);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(Decoded(), std::set<std::string>());
  EXPECT_EQ(ArchiveEvents(), std::vector<std::string>());
  EXPECT_EQ(engine_->States().at(camera_), vs_core::kRecordingOff);
  for (const auto& watcher : {first, second}) EXPECT_EQ(media_test::FirstOutOfOrder(watcher->Events(), 40, 1000), "");
  engine_->Stop();
}

// Through every change of the camera's mode the watcher goes on, told of
// each new stream, with one reading of the main stream at a time; the
// engine's stop lets it go.
TEST_F(RecordingWatch, AWatcherFollowsTheCameraThroughItsModesUntilTheStop) {
  engine_->SetMode(camera_, vs_core::kRecordOff);
  engine_->Start(nullptr);
  const auto watcher = std::make_shared<media_test::WatcherSink>();
  std::shared_ptr<void> watch = engine_->WatchLive(camera_, watcher);
  ASSERT_TRUE(watch);
  const vs_core::RecordMode_t modes[] = {vs_core::kRecordContinuous, vs_core::kRecordOnDetection, vs_core::kRecordOff,
                                         vs_core::kRecordContinuous};
  int described = 1;
  for (const vs_core::RecordMode_t mode : modes) {
    SCOPED_TRACE(mode);
    const std::size_t seen = watcher->Packets();
    ASSERT_TRUE(test_support::SpinUntil([&] { return watcher->Packets() >= seen + 5; }));
    engine_->SetMode(camera_, mode);
    ++described;
    ASSERT_TRUE(test_support::SpinUntil([&] {
      const std::vector<std::string> events = watcher->Events();
      return std::count(events.begin(), events.end(), "description") == described;
    }));
    EXPECT_EQ(OpenNow("high"), 1);
  }
  const std::size_t seen = watcher->Packets();
  ASSERT_TRUE(test_support::SpinUntil([&] { return watcher->Packets() >= seen + 5; }));
  EXPECT_GT(Written(), 0u);

  engine_->Stop();
  EXPECT_EQ(watcher.use_count(), 1);
  EXPECT_EQ(OpenNow("high"), 0);
  EXPECT_EQ(media_test::FirstOutOfOrder(watcher->Events(), 40, 1000), "");
  watch.reset();  // after the stop: nothing left to do
  EXPECT_FALSE(engine_->WatchLive(camera_, watcher));
}

// No watch while the engine is stopped, of a camera without a main stream,
// or without a sink; a handle that outlives the engine is harmless.
TEST_F(RecordingWatch, NoWatchOutsideTheRecordingOrOfAnUnknownCamera) {
  const auto watcher = std::make_shared<media_test::WatcherSink>();
  EXPECT_FALSE(engine_->WatchLive(camera_, watcher));
  engine_->Start(nullptr);
  EXPECT_FALSE(engine_->WatchLive(utils::EntityId::FromInt(99), watcher));
  EXPECT_FALSE(engine_->WatchLive(camera_, nullptr));
  std::shared_ptr<void> watch = engine_->WatchLive(camera_, watcher);
  ASSERT_TRUE(watch);
  ASSERT_TRUE(test_support::SpinUntil([&] { return watcher->Packets() > 0; }));
  engine_.reset();
  EXPECT_EQ(watcher.use_count(), 1);
  EXPECT_EQ(OpenNow("high"), 0);
  watch.reset();
}

// A watcher whose sink throws is let go, once and logged once; the recording
// and the other watcher go on without a gap.
TEST_F(RecordingWatch, AFailingWatcherIsLetGoAndTheRecordingGoesOn) {
  test_support::LogCapture logs;
  engine_->SetMode(camera_, vs_core::kRecordContinuous);
  engine_->Start(nullptr);
  const auto failing = std::make_shared<media_test::WatcherSink>(3);
  const auto other = std::make_shared<media_test::WatcherSink>();
  const std::shared_ptr<void> failingWatch = engine_->WatchLive(camera_, failing);
  const std::shared_ptr<void> otherWatch = engine_->WatchLive(camera_, other);
  ASSERT_TRUE(failingWatch && otherWatch);
  const auto failures = [&logs] {
    std::vector<std::string> lines;
    for (const std::string& message : logs.Messages("media")) {
      if (message.find("failed") != std::string::npos) lines.push_back(message);
    }
    return lines;
  };
  ASSERT_TRUE(test_support::SpinUntil([&] { return failing.use_count() == 1 && !failures().empty(); }));
  const std::size_t written = Written();
  const std::size_t seen = other->Packets();
  ASSERT_TRUE(test_support::SpinUntil([&] { return Written() >= written + 10 && other->Packets() >= seen + 10; }));
  engine_->Tick();  // takes the failed watch off its camera
  engine_->Stop();
  EXPECT_EQ(failing->Packets(), 3u);
  EXPECT_EQ(media_test::FirstOutOfOrder(ArchiveEvents(), 40, 1000), "");
  EXPECT_EQ(media_test::FirstOutOfOrder(other->Events(), 40, 1000), "");
  const int stream = utils::StreamId(camera_, kStreamQualityHigh, false).AsInt();
  EXPECT_EQ(failures(), std::vector<std::string>{"Stream " + std::to_string(stream) +
                                                 " lets a sink go that failed: the viewer broke down"});
}

// A handle released from within its sink's own call (a viewer's last
// reference dropped on the camera's thread): no call follows, nothing
// waits for itself, and the next tick closes the stream read for it.
TEST_F(RecordingWatch, AHandleReleasedWithinItsSinksCallEndsTheWatch) {
  engine_->SetMode(camera_, vs_core::kRecordOff);
  engine_->Start(nullptr);
  const auto watcher = std::make_shared<media_test::WatcherSink>();
  watcher->ReleaseWithin(engine_->WatchLive(camera_, watcher), 5);
  ASSERT_TRUE(test_support::SpinUntil([&] { return watcher.use_count() == 1; }));
  EXPECT_GT(watcher->ReleasedAt(), 0u);
  engine_->Tick();
  EXPECT_EQ(OpenNow("high"), 0);
  EXPECT_EQ(watcher->Packets(), watcher->ReleasedAt());
  engine_->Stop();
}

// --- what a camera's state says while its sources connect ---

// "connecting" until every recorded source has answered, for as long as a
// silent source is given; unreachable once that time has passed without an
// answer, and once a source that answered goes. Streams expected anew (they
// started again) connect anew, whatever came before.
TEST(RecordingState, ASourceThatHasNotAnsweredYetIsConnecting) {
  const auto clock = std::make_shared<TestClock>();
  CameraRecorder camera("7", clock);
  camera.SetMode(vs_core::kRecordContinuous);
  camera.ExpectStreams({1, 4});
  EXPECT_EQ(camera.State(), vs_core::kRecordingConnecting);
  EXPECT_EQ(camera.StateText(), "connecting");
  camera.StreamLost(1);  // an attempt that failed before the camera ever answered
  EXPECT_EQ(camera.State(), vs_core::kRecordingConnecting);
  clock->Advance(vs_core::kSourceSilenceUs - 1);
  camera.StreamSeen(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingConnecting);  // the low stream has not answered yet
  clock->Advance(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);  // nor within the time given
  camera.StreamSeen(4);
  EXPECT_EQ(camera.State(), vs_core::kRecordingOn);
  camera.StreamLost(4);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);  // it answered, then went
  camera.StreamSeen(4);
  EXPECT_EQ(camera.State(), vs_core::kRecordingOn);

  camera.ExpectStreams({});
  camera.ExpectStreams({1});
  EXPECT_EQ(camera.State(), vs_core::kRecordingConnecting);
  camera.SetMode(vs_core::kRecordOnDetection);
  camera.StreamSeen(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingWaiting);
}

// A camera that answers once the test opens its gate; until then its input
// waits in its opening, as a camera on a slow network does.
class GatedInput : public vs_core::MediaInput {
 public:
  struct Gate {
    std::atomic<bool> open{false};
  };
  GatedInput(std::shared_ptr<Gate> gate, const vs_core::StopSignal& stop) : gate_(std::move(gate)), stop_(stop) {}
  vs_stream::StreamDescription Open() override {
    while (!gate_->open) {
      if (!stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) {
        throw vs_core::InputError("stopped");
      }
    }
    return H264WithAac();
  }
  bool ReadNext(vs_core::InputListener& listener) override {
    if (sent_ < 3) {
      const std::uint8_t byte = 0;
      listener.OnPacket(true, {&byte, 1, sent_ * 40'000, sent_ == 0});
      ++sent_;
      return true;
    }
    stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
    return false;
  }

 private:
  const std::shared_ptr<Gate> gate_;
  const vs_core::StopSignal& stop_;
  std::int64_t sent_ = 0;
};

// Each start of the recording reads "connecting" until the camera answers,
// however long ago it last did, and says so once in the log; a camera that
// does not answer in the time a silent source is given is unreachable.
TEST(RecordingState, EveryStartConnectsUntilTheCameraAnswers) {
  test_support::LogCapture logs;
  const auto clock = std::make_shared<TestClock>();
  const auto gate = std::make_shared<GatedInput::Gate>();
  const auto log = std::make_shared<Output::Log>();
  vs_core::RecordingEngine::Options options;
  options.clock = clock;
  options.ticker = false;
  options.archives = [log](const VideoServer::ArchiveSettings&) { return std::make_shared<Archive>(log); };
  options.inputs = [gate](const vs_core::SourceUrl&, const vs_core::StopSignal& stop) {
    return std::make_unique<GatedInput>(gate, stop);
  };
  vs_core::RecordingEngine engine(std::move(options));
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  VideoServer::Settings settings;
  settings.archives.resize(1);
  settings.archives[0].path = "/archive";
  settings.archives[0].cameras = {{camera, kStreamQualityHigh}};
  engine.Configure(settings);
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
  vs_stream::MediaSourceSettings source;
  source.video.url = "gated";
  engine.AddSource(stream, source);
  engine.SetMode(camera, vs_core::kRecordContinuous);

  engine.Start(nullptr);
  EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingConnecting);
  EXPECT_EQ(engine.StateTexts().at(camera), "connecting");
  engine.Tick();
  EXPECT_EQ(logs.Messages("media"), std::vector<std::string>{"Camera 5 recording: connecting"});
  gate->open = true;
  ASSERT_TRUE(test_support::SpinUntil([&] { return engine.States().at(camera) == vs_core::kRecordingOn; }));
  engine.Stop();

  gate->open = false;
  clock->Advance(60'000'000);
  engine.Start(nullptr);
  EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingConnecting);
  clock->Advance(vs_core::kSourceSilenceUs);
  EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingSourceLost);
  engine.Stop();
}

}  // namespace
