// The recording of a camera against a test clock: what reaches the archive
// in each mode, the pre- and post-record, the schedule, a source that goes
// and comes back, a camera that restarts its clock and a refusing archive;
// and the engine's choice of the streams it reads and decodes; and the
// watchers of a camera's main stream.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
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
#include "platform/vscore/fragment_head/fragment_head.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/mbus.h"
#include "recorded_output.h"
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

using Output = test_support::RecordedOutput;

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

// A stop asked while a camera records: the pictures that came after it of
// the group under way still go into its fragment, but the key frame that
// came after it is not written: the archive would start a fragment with it
// (its length reached), an index row that began after the stop.
TEST_F(Recording, NoFragmentStartsWithWhatCameAfterTheStop) {
  camera_->SetMode(vs_core::kRecordContinuous);
  const auto notice = std::make_shared<vs_core::StopNotice>();
  sink_->SetStopNotice(notice);
  Describe();
  FramesUntil(2920);
  notice->Ask(clock_->MonotonicUs());
  FramesUntil(3200);
  sink_.reset();
  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"v2920", "v2960", "end"}));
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
  // The new fragment opens once the camera's clock is tied to a second of
  // its arrivals.
  FramesUntil(1080);
  // Silent for 5 s without a failure of the connection: lost all the same.
  clock_->Advance(vs_core::kSourceSilenceUs);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingSourceLost);
  const std::vector<std::string> events = EventsFrom("v160");
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
            (std::vector<std::string>{"v160", "end", "begin", "k0", "v40"}));
}

// A camera recorded while its packets come late, in bursts, by a clock of
// its own, and while the wall clock is set: pictures every 40 ms and sound
// every 21.3 ms of the real time, a key frame each second; each packet
// reaches the sink some delay after it was taken (never before the one taken
// before it, as over TCP); packets that wait (a held server or network, a
// starved sink) come on at once or one after another; the sink's clock shows
// when it takes each packet. Case by case: jitter, waits, delays that grow
// or shrink, camera clocks that drift or jump, sound on a clock of its own,
// steps of the wall clock. In every case each kind's stored times rise, a
// fragment starts after all stored before it, without a step no picture is
// stored more than 100 ms after it was written (sound 150 ms), and at the
// end a picture is stored at when it was taken plus its least delay, plus
// what is left of a step's lead (which shrinks by a tenth of the time that
// passes). A case that keeps the camera's spacing also stores each picture
// within 200 ms of its capture plus the calm delay, and within a fragment no
// picture's stored spacing is more than a fifth off its capture spacing (no
// hole, no squeeze, a tie that moves by at most a fifth of the time that
// passes). Neither a late key frame nor a drifting tie cuts the fragment; a
// step forward does, and so does a camera clock set back.
TEST_F(Recording, StoredTimesFollowTheArrivalsAndTheWallClockSteps) {
  constexpr std::int64_t kSecondUs = 1'000'000;
  constexpr std::int64_t kMinuteUs = 60 * kSecondUs;
  constexpr std::int64_t kHourUs = 60 * kMinuteUs;
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kSoundUs = 21'333;            // 1024 samples at 48 kHz
  constexpr std::int64_t kWrapUs = 89'478'485'333;     // 2^32 ticks of 48 kHz
  constexpr std::int64_t kSourceBaseUs = 2 * kHourUs;  // so that a clock set back stays positive
  // A fixed sequence of numbers in [0, 1000).
  const auto scatter = [](std::int64_t i) { return ((i * 7919 + 13) * 104'729) % 1000; };
  struct Step {
    std::int64_t atUs;  // of the real time
    std::int64_t byUs;
  };
  using Delay = std::function<std::int64_t(std::int64_t i, std::int64_t takenUs)>;
  struct Case {
    std::string name;
    std::int64_t durationUs = 60 * kSecondUs;
    Delay delayUs;                       // of packet i, on the network
    std::int64_t leastDelayUs = 20'000;  // at the end
    double rate = 1.0;                   // of the camera's clock against the real time
    std::int64_t stallAtUs = -1;         // the packets arriving from here wait
    std::int64_t stallUs = 0;            // for this long
    std::int64_t drainUs = 0;            // then follow each other this far apart (0: all at once)
    std::int64_t lostFromUs = -1;        // those sent from here that would wait are lost (a buffer overflowed)
    bool arrivalKnown = false;           // the input stamped their arrival before they waited (a starved sink)
    std::vector<Step> steps;             // of the wall clock
    std::int64_t jumpAtUs = -1;          // of the real time: the camera's clock jumps
    std::int64_t jumpByUs = 0;
    std::int64_t soundAheadUs = 0;    // sound's clock against the pictures'
    std::int64_t soundJumpAtUs = -1;  // a sound packet from here on is 2^32 ticks later
    bool soundPinned = false;         // and those after it as an input keeps them rising: a microsecond apart
    int fragments = 1;
    std::int64_t leadAtEndUs = 0;  // of a step back, at the end
    std::int64_t toleranceUs = 10'000;
    bool keepsSpacing = false;
  };
  const Delay even = [](std::int64_t, std::int64_t) -> std::int64_t { return 20'000; };
  const auto make = [&even](std::string name, const std::function<void(Case&)>& set) {
    Case c;
    c.name = std::move(name);
    c.delayUs = even;
    set(c);
    return c;
  };
  const std::int64_t k20s = 20 * kSecondUs;
  const std::int64_t k10min = 10 * kMinuteUs;
  const std::int64_t kLeft = k10min - 4 * kSecondUs;  // of ten minutes, after 40 s
  std::vector<Case> cases = {
      make("jittered arrivals",
           [&](Case& c) {
             c.delayUs = [&](std::int64_t i, std::int64_t) {
               return 20'000 + 300 * std::max<std::int64_t>(0, scatter(i) - 200);
             };
             c.keepsSpacing = true;
           }),
      make("late key frames",
           [](Case& c) {
             c.delayUs = [](std::int64_t i, std::int64_t) -> std::int64_t { return i % 25 == 0 ? 250'000 : 20'000; };
             c.keepsSpacing = true;
           }),
      make("a starved sink (3 s, then a burst)",
           [&](Case& c) {
             c.durationUs = 30 * kSecondUs;
             c.stallAtUs = 10 * kSecondUs;
             c.stallUs = 3 * kSecondUs;
             c.keepsSpacing = true;
           }),
      make("a camera clock 1% fast",
           [&](Case& c) {
             c.durationUs = 10 * kMinuteUs;
             c.rate = 1.01;
           }),
      // Behind by what the clock lost over the window, never ahead.
      make("a camera clock 1% slow",
           [&](Case& c) {
             c.durationUs = 10 * kMinuteUs;
             c.rate = 0.99;
             c.leadAtEndUs = -50'000;
             c.toleranceUs = 15'000;
           }),
      make("a queue that grows to 400 ms and stays",
           [](Case& c) {
             c.delayUs = [](std::int64_t, std::int64_t takenUs) {
               return std::clamp<std::int64_t>(takenUs / 25, 20'000, 400'000);
             };
             c.leastDelayUs = 400'000;
           }),
      // Stored 380 ms ahead of the arrivals, and then 60 ms: tied anew at
      // once, slewed at a fifth.
      make("a queue of 400 ms that drains to 20 ms",
           [&](Case& c) {
             c.delayUs = [&](std::int64_t, std::int64_t takenUs) -> std::int64_t {
               return takenUs < k20s ? 400'000 : 20'000;
             };
           }),
      make("a least delay that drops from 80 ms to 20 ms",
           [&](Case& c) {
             c.delayUs = [&](std::int64_t, std::int64_t takenUs) -> std::int64_t {
               return takenUs < k20s ? 80'000 : 20'000;
             };
             c.keepsSpacing = true;
           }),
      make("a least delay that rises from 20 ms to 80 ms",
           [&](Case& c) {
             c.delayUs = [&](std::int64_t, std::int64_t takenUs) -> std::int64_t {
               return takenUs < k20s ? 20'000 : 80'000;
             };
             c.leastDelayUs = 80'000;
             c.keepsSpacing = true;
           }),
      make("sound 2^32 ticks ahead",
           [&](Case& c) {
             c.durationUs = 30 * kSecondUs;
             c.soundJumpAtUs = 10 * kSecondUs;
           }),
      make("sound 2^32 ticks ahead, then held",
           [&](Case& c) {
             c.durationUs = 30 * kSecondUs;
             c.soundJumpAtUs = 10 * kSecondUs;
             c.soundPinned = true;
           }),
      make("sound 300 ms ahead of the pictures' clock", [](Case& c) { c.soundAheadUs = 300'000; }),
      make("the wall clock back 10 min",
           [&](Case& c) {
             c.steps = {{k20s, -k10min}};
             c.leadAtEndUs = kLeft;
             c.toleranceUs = 50'000;
           }),
      make("the wall clock back 0.5 s",
           [&](Case& c) {
             c.steps = {{k20s, -500'000}};
             c.keepsSpacing = true;
           }),
      make("the wall clock forward 10 min",
           [&](Case& c) {
             c.steps = {{k20s, k10min}};
             c.fragments = 2;
           }),
      make("the wall clock forward 0.5 s",
           [&](Case& c) {
             c.steps = {{k20s, 500'000}};
             c.fragments = 2;
             c.keepsSpacing = true;
           }),
      make("the wall clock 10 min ahead for 30 s",
           [&](Case& c) {
             c.durationUs = 90 * kSecondUs;
             c.steps = {{k20s, k10min}, {50 * kSecondUs, -k10min}};
             c.fragments = 2;
             c.leadAtEndUs = kLeft;
             c.toleranceUs = 50'000;
           }),
      // A step back before the key frame a step forward waits for takes
      // the step forward back first: nothing was stored on the clock it
      // set, so no fragment starts, and the stored times go on ahead by the
      // steps' difference, taken up by a tenth of the time that passes.
      make("the wall clock forward 0.5 s, back 1.5 s before the key frame",
           [&](Case& c) {
             c.durationUs = 30 * kSecondUs;
             c.steps = {{k20s + 200'000, 500'000}, {k20s + 400'000, -1'500'000}};
             c.leadAtEndUs = kSecondUs - 9'600'000 / 10;
             c.toleranceUs = 50'000;
           }),
      // A delay that has not come back a minute after the packets resumed
      // is taken as it is.
      make("the network holds the packets 2 s longer from then on",
           [&](Case& c) {
             c.durationUs = 90 * kSecondUs;
             c.delayUs = [&](std::int64_t, std::int64_t takenUs) -> std::int64_t {
               return takenUs < k20s ? 20'000 : 2'020'000;
             };
             c.leastDelayUs = 2'020'000;
           }),
  };
  for (const std::int64_t waitUs : {5 * kSecondUs, 8 * kSecondUs, 12 * kSecondUs, 30 * kSecondUs}) {
    const std::string seconds = std::to_string(waitUs / kSecondUs) + " s";
    const auto wait = [&](std::int64_t drainUs, bool arrivalKnown) {
      return [=](Case& c) {
        c.durationUs = waitUs + 40 * kSecondUs;
        c.stallAtUs = 10 * kSecondUs;
        c.stallUs = waitUs;
        c.drainUs = drainUs;
        c.arrivalKnown = arrivalKnown;
        c.keepsSpacing = true;
      };
    };
    cases.push_back(make("the server held for " + seconds, wait(0, false)));
    // As a held TCP connection gives them: 150 pictures, with their
    // sound, within a second.
    cases.push_back(make("the network held for " + seconds, wait(2'000, false)));
  }
  // A frozen server's socket holds the first 20 s of a wait of 30.5 s and
  // loses the rest: the pictures after the hole refer to lost ones, up to
  // the next key frame, which starts a new fragment.
  cases.push_back(make("the server held for 30.5 s, its buffer full after 20 s", [&](Case& c) {
    c.durationUs = 70 * kSecondUs;
    c.stallAtUs = 10 * kSecondUs;
    c.stallUs = 30'500'000;
    c.lostFromUs = 30'500'000;
    c.fragments = 2;
    c.keepsSpacing = true;
  }));
  // A backlog that takes longer than the wait to drain: a link that held the
  // packets 10 s and then gives them at 1.4 times the camera's rate (a
  // packet every 10 ms) catches up over about 25 s, all within the minute
  // a wait is given.
  cases.push_back(make("the network held for 10 s, then slow to catch up", [&](Case& c) {
    c.durationUs = 70 * kSecondUs;
    c.stallAtUs = 10 * kSecondUs;
    c.stallUs = 10 * kSecondUs;
    c.drainUs = 10'000;
    c.keepsSpacing = true;
  }));
  cases.push_back(make("the sink starved for 12 s", [&](Case& c) {
    c.durationUs = 60 * kSecondUs;
    c.stallAtUs = 10 * kSecondUs;
    c.stallUs = 12 * kSecondUs;
    c.arrivalKnown = true;
    c.keepsSpacing = true;
  }));
  for (const std::int64_t jumpUs : {10 * kSecondUs, -10 * kSecondUs, kHourUs, -kHourUs}) {
    cases.push_back(make("the camera's clock jumps by " + std::to_string(jumpUs / kSecondUs) + " s", [&](Case& c) {
      c.jumpAtUs = k20s;
      c.jumpByUs = jumpUs;
      // Set back, the source starts anew.
      c.fragments = jumpUs < 0 ? 2 : 1;
      c.keepsSpacing = true;
    }));
  }
  // A step of the camera's clock that the sound shows before the pictures:
  // both go on together, as the camera gives them.
  cases.push_back(make("the camera's clock forward 0.3 s, first in the sound", [&](Case& c) {
    c.jumpAtUs = k20s + 10'000;
    c.jumpByUs = 300'000;
    c.keepsSpacing = true;
  }));
  // Set back within a group of pictures: those until its next key frame
  // still end the fragment before, none is lost.
  cases.push_back(make("the camera's clock set back 10 s within a group", [&](Case& c) {
    c.jumpAtUs = k20s + 480'000;
    c.jumpByUs = -10 * kSecondUs;
    c.fragments = 2;
    c.keepsSpacing = true;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = std::make_shared<TestClock>();
    camera_ = std::make_shared<CameraRecorder>("7", clock_);
    camera_->SetMode(vs_core::kRecordContinuous);
    log_ = std::make_shared<Output::Log>();
    sink_ = std::make_unique<RecordingSink>(camera_, "7", 1, std::make_unique<Output>(log_), clock_, 1u << 20);
    const std::int64_t zeroWallUs = clock_->WallUs();
    const auto stepOf = [&c](std::int64_t atUs) {
      std::int64_t byUs = 0;
      for (const Step& step : c.steps) byUs += atUs >= step.atUs ? step.byUs : 0;
      return byUs;
    };
    const auto sourceOf = [&c](std::int64_t takenUs) {
      return kSourceBaseUs + static_cast<std::int64_t>(static_cast<double>(takenUs) * c.rate) +
             (c.jumpAtUs >= 0 && takenUs >= c.jumpAtUs ? c.jumpByUs : 0);
    };
    struct Sent {
      bool video;
      std::int64_t takenUs;
      std::int64_t sourceUs;
      std::int64_t arrivalUs = 0;
      std::int64_t takeUs = 0;  // when the sink takes it
      bool lost = false;
    };
    std::vector<Sent> sent;
    for (std::int64_t i = 0; i * kFrameUs < c.durationUs; ++i)
      sent.push_back({true, i * kFrameUs, sourceOf(i * kFrameUs)});
    std::int64_t lastSoundUs = 0;
    for (std::int64_t i = 0; i * kSoundUs < c.durationUs; ++i) {
      std::int64_t sourceUs = sourceOf(i * kSoundUs) + c.soundAheadUs;
      if (c.soundJumpAtUs >= 0 && i * kSoundUs >= c.soundJumpAtUs) {
        sourceUs = c.soundPinned && lastSoundUs >= kWrapUs ? lastSoundUs + 1 : sourceUs + kWrapUs;
      }
      lastSoundUs = sourceUs;
      sent.push_back({false, i * kSoundUs, sourceUs});
    }
    std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.takenUs < b.takenUs; });
    std::int64_t lastArrivalUs = 0;
    std::int64_t lastTakeUs = 0;
    bool draining = false;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const std::int64_t arrivalUs = std::max(lastArrivalUs, sent[i].takenUs + c.delayUs(i, sent[i].takenUs));
      lastArrivalUs = arrivalUs;
      sent[i].arrivalUs = arrivalUs;
      // What arrives while the packets wait goes on after them, in order.
      const bool held = arrivalUs >= c.stallAtUs && arrivalUs < c.stallAtUs + c.stallUs;
      sent[i].lost = held && c.lostFromUs >= 0 && sent[i].takenUs >= c.lostFromUs;
      if (sent[i].lost) continue;
      if (held) {
        sent[i].takeUs = std::max(c.stallAtUs + c.stallUs, lastTakeUs + c.drainUs);
      } else {
        sent[i].takeUs = std::max(arrivalUs, draining ? lastTakeUs + c.drainUs : lastTakeUs);
      }
      draining = sent[i].takeUs > arrivalUs;
      lastTakeUs = sent[i].takeUs;
    }

    Describe();
    std::int64_t nowUs = 0;
    std::int64_t lastVideoTakenUs = 0;
    std::int64_t lastSoundTakenUs = 0;
    std::vector<std::int64_t> pictureTakenUs;
    bool afterLoss = false;  // pictures were lost since the last key frame
    for (const Sent& packet : sent) {
      if (packet.lost) {
        afterLoss = afterLoss || packet.video;
        continue;
      }
      clock_->Advance(packet.takeUs - nowUs);
      nowUs = packet.takeUs;
      clock_->SetWall(zeroWallUs + nowUs + stepOf(nowUs));
      const std::uint8_t byte = 0;
      const bool key = packet.video && packet.takenUs % kSecondUs == 0;
      vs_stream::MediaPacket media{&byte, 1, packet.sourceUs, key};
      if (c.arrivalKnown) media.arrivalUs = zeroWallUs + packet.arrivalUs + stepOf(packet.arrivalUs);
      if (packet.video) {
        sink_->OnVideoPacket(media);
        lastVideoTakenUs = packet.takenUs;
        // Those that refer to lost pictures are not stored.
        afterLoss = afterLoss && !key;
        if (!afterLoss) pictureTakenUs.push_back(packet.takenUs);
      } else {
        sink_->OnAudioPacket(media);
        lastSoundTakenUs = packet.takenUs;
      }
    }
    sink_.reset();  // what waits for the writer is written

    std::lock_guard<std::mutex> lock(log_->mutex);
    const std::vector<Output::Log::Written>& written = log_->written;
    ASSERT_GT(written.size(), 100u);
    EXPECT_EQ(static_cast<int>(log_->heads.size()), c.fragments);
    std::int64_t lastUs[2] = {INT64_MIN, INT64_MIN};
    std::int64_t latestUs = INT64_MIN;
    std::int64_t worstLeadUs[2] = {INT64_MIN, INT64_MIN};  // sound, pictures
    for (std::size_t i = 0; i < written.size(); ++i) {
      const Output::Log::Written& w = written[i];
      ASSERT_GT(w.storedUs, lastUs[w.video]) << "packet " << i << (w.video ? ", a picture" : ", sound");
      lastUs[w.video] = w.storedUs;
      latestUs = std::max(latestUs, w.storedUs);
      worstLeadUs[w.video] = std::max(worstLeadUs[w.video], w.storedUs - w.nowUs);
    }
    // A fragment starts after everything stored before it.
    std::int64_t beforeUs = INT64_MIN;
    for (std::size_t i = 0, next = 0; i < written.size(); ++i) {
      if (next < log_->beganAt.size() && log_->beganAt[next] == i) {
        EXPECT_GT(log_->heads[next].startUs, beforeUs) << "fragment " << next;
        ++next;
      }
      beforeUs = std::max(beforeUs, written[i].storedUs);
    }
    // A picture is tied anew where it would lead its least delayed arrival
    // by more than 100 ms; sound, which may follow the pictures' clock, by
    // more than 150 ms.
    if (c.steps.empty()) {
      EXPECT_LE(worstLeadUs[1], 100'000) << "a picture stored after it was written";
      EXPECT_LE(worstLeadUs[0], 150'000) << "sound stored after it was written";
    }
    if (c.keepsSpacing) {
      ASSERT_EQ(log_->stored.size(), pictureTakenUs.size());
      std::set<std::size_t> firsts;  // the first picture of each fragment
      for (std::size_t i = 0, picture = 0, next = 0; i < written.size(); ++i) {
        while (next < log_->beganAt.size() && log_->beganAt[next] == i) {
          firsts.insert(picture);
          ++next;
        }
        if (written[i].video) ++picture;
      }
      int off = 0;
      int unlike = 0;
      for (std::size_t i = 0; i < pictureTakenUs.size(); ++i) {
        const std::int64_t capturedUs = zeroWallUs + pictureTakenUs[i] + stepOf(pictureTakenUs[i]);
        if (c.steps.empty() && std::abs(log_->stored[i] - capturedUs - 20'000) > 200'000 && off++ < 3) {
          ADD_FAILURE() << "picture " << i << " stored " << (log_->stored[i] - capturedUs) / 1000
                        << " ms after its capture";
        }
        if (i == 0 || firsts.count(i)) continue;
        const std::int64_t storedStepUs = log_->stored[i] - log_->stored[i - 1];
        const std::int64_t capturedStepUs = pictureTakenUs[i] - pictureTakenUs[i - 1];
        if (std::abs(storedStepUs - capturedStepUs) > capturedStepUs / 5 && unlike++ < 3) {
          ADD_FAILURE() << "picture " << i << " stored " << storedStepUs << " us after the one before, captured "
                        << capturedStepUs << " us after it";
        }
      }
    }
    // The last picture: taken, reached the sink after its least delay, as
    // the wall clock showed it.
    const std::int64_t offsetUs =
        log_->stored.back() - (zeroWallUs + lastVideoTakenUs + stepOf(lastVideoTakenUs) + c.leastDelayUs);
    EXPECT_NEAR(offsetUs, c.leadAtEndUs, c.toleranceUs);
    // And the last sound, within the bound sound may lead its arrivals.
    std::int64_t lastSoundStoredUs = INT64_MIN;
    for (const Output::Log::Written& w : written) lastSoundStoredUs = w.video ? lastSoundStoredUs : w.storedUs;
    const std::int64_t soundOffsetUs =
        lastSoundStoredUs - (zeroWallUs + lastSoundTakenUs + stepOf(lastSoundTakenUs) + c.leastDelayUs);
    if (!c.soundPinned) {
      EXPECT_NEAR(soundOffsetUs, c.leadAtEndUs, c.toleranceUs + 150'000) << "the last sound";
    }
    EXPECT_LE(latestUs, zeroWallUs + nowUs + stepOf(nowUs) + c.leadAtEndUs + 100'000) << "nothing stored far ahead";
  }
}

// Sound and pictures for 5 s, then one kind falls silent (a camera's
// microphone unplugged, pictures that stop while the sound goes on) while
// the other goes on for 5 s more: the packets of the kind that goes on wait
// for the silent one a second at most, then reach the writer as they come,
// not seconds later (what a crash would lose, what a viewer of the archive
// would miss).
TEST_F(Recording, AKindThatFallsSilentHoldsTheOtherBackASecondAtMost) {
  constexpr std::int64_t kStepUs = 20'000;  // sound every 20 ms, a picture every other step
  constexpr std::int64_t kSilentFromUs = 5'000'000;
  constexpr std::int64_t kEndUs = 10'000'000;
  for (const bool soundGoesOn : {false, true}) {
    SCOPED_TRACE(soundGoesOn ? "the pictures fall silent" : "the sound falls silent");
    clock_ = std::make_shared<TestClock>();
    camera_ = std::make_shared<CameraRecorder>("7", clock_);
    camera_->SetMode(vs_core::kRecordContinuous);
    log_ = std::make_shared<Output::Log>();
    sink_ = std::make_unique<RecordingSink>(camera_, "7", 1, std::make_unique<Output>(log_), clock_, 1u << 20);
    Describe();
    for (std::int64_t atUs = 0; atUs < kEndUs; atUs += kStepUs) {
      clock_->Advance(kStepUs);
      const std::uint8_t byte = 0;
      const bool silent = atUs >= kSilentFromUs;
      if (atUs % 40'000 == 0 && !(silent && soundGoesOn)) {
        sink_->OnVideoPacket({&byte, 1, atUs, atUs % 1'000'000 == 0});
      }
      if (!(silent && !soundGoesOn)) sink_->OnAudioPacket({&byte, 1, atUs, false});
    }
    std::lock_guard<std::mutex> lock(log_->mutex);
    std::int64_t latestUs = INT64_MIN;
    for (const Output::Log::Written& w : log_->written) {
      if (w.video != soundGoesOn) latestUs = std::max(latestUs, w.storedUs);
    }
    // A second's hold, and a little for the stored times' lead.
    EXPECT_GE(latestUs, clock_->WallUs() - 1'200'000)
        << "the last packet written was stored " << (clock_->WallUs() - latestUs) / 1000 << " ms ago";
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
  // The lead the step left shrank by a tenth of the ten minutes recorded
  // since, through the restart too.
  const std::int64_t leadUs = rows.back().endUs - clock->WallUs();
  EXPECT_NEAR(leadUs, 10 * 60 * kSecondUs - 60 * kSecondUs, 15 * kSecondUs);
}

// Sound whose clock stands before, at or after the pictures' (so that some
// sound lies before the key frame a fragment is tied to), one sound packet
// 2^32 ticks of 48 kHz ahead and those after it held just past it (as an
// input keeps decoding times rising), and a reconnection: into a real
// archive, no row of the index ends later than the arrival of its last
// packet and a frame, and the rows follow one another.
TEST(RecordingIntoAnArchive, NoRowEndsAfterItsLastArrival) {
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kSoundUs = 21'333;
  constexpr std::int64_t kWrapUs = 89'478'485'333;
  for (const std::int64_t soundOffsetUs : {-700'000, -20'000, 0, 300'000}) {
    SCOPED_TRACE(soundOffsetUs);
    test_support::TempDir dir;
    VideoServer::ArchiveSettings settings;
    settings.path = dir.File("archive");
    settings.maxFragmentDuration = 2;
    const auto clock = std::make_shared<TestClock>();
    const auto camera = std::make_shared<CameraRecorder>("7", clock);
    camera->SetMode(vs_core::kRecordContinuous);
    {
      RecordingSink sink(camera, "7", 1, vs_core::OpenLocalArchive(settings)->Output("7", 1), clock, 1u << 20);
      for (int connection = 0; connection < 2; ++connection) {
        sink.OnStreamDescription(H264WithAac());
        std::int64_t video = 0;
        std::int64_t sound = 0;
        std::int64_t lastSoundUs = INT64_MIN;
        // Each connection's clocks start at 0, as RTP's do.
        for (std::int64_t nowUs = 0; nowUs < 6'000'000; nowUs += 1000) {
          clock->Advance(1000);
          const std::uint8_t byte = 0;
          if (video * kFrameUs <= nowUs) {
            sink.OnVideoPacket({&byte, 1, video * kFrameUs, video % 25 == 0});
            ++video;
          }
          if (sound * kSoundUs <= nowUs) {
            std::int64_t sourceUs = std::max<std::int64_t>(0, sound * kSoundUs + soundOffsetUs + 700'000);
            if (connection == 1 && sound == 100) sourceUs += kWrapUs;
            if (lastSoundUs != INT64_MIN && sourceUs <= lastSoundUs) sourceUs = lastSoundUs + 1;
            lastSoundUs = sourceUs;
            sink.OnAudioPacket({&byte, 1, sourceUs, false});
            ++sound;
          }
        }
        sink.OnSourceLost();
        clock->Advance(1'000'000);
      }
    }
    local_arc::Archive archive(settings.path, local_arc::ArchiveLimits());
    const std::vector<local_arc::FragmentInfo> rows = archive.Fragments("7", 1, 0, INT64_MAX);
    ASSERT_GT(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Of the packets that the row holds, the last came at the latest when
      // the file was closed: the clock the recording ends with.
      EXPECT_LE(rows[i].endUs, clock->WallUs() + kFrameUs) << rows[i].path;
      if (i > 0) {
        EXPECT_GT(rows[i].startUs, rows[i - 1].endUs) << rows[i].path;
      }
    }
  }
}

// A server that stood still 10 s while its camera's packets overflowed the
// socket: the second kept in it comes at once, the rest was lost, and the
// recording goes on half a second before a key frame. The hole is a gap in
// the index: the row before it ends where the pictures stopped, though the
// sound that came with the first pictures after the hole (not stored: they
// refer to lost ones) lies before the next key frame.
TEST(RecordingIntoAnArchive, PacketsLostWhileTheServerStoodStillLeaveAGapInTheIndex) {
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kSoundUs = 21'333;
  constexpr std::int64_t kKeptUntilUs = 6'000'000;
  constexpr std::int64_t kBackAtUs = 15'500'000;
  test_support::TempDir dir;
  VideoServer::ArchiveSettings settings;
  settings.path = dir.File("archive");
  const auto clock = std::make_shared<TestClock>();
  const auto camera = std::make_shared<CameraRecorder>("7", clock);
  camera->SetMode(vs_core::kRecordContinuous);
  const std::int64_t zeroWallUs = clock->WallUs();
  {
    RecordingSink sink(camera, "7", 1, vs_core::OpenLocalArchive(settings)->Output("7", 1), clock, 1u << 20);
    sink.OnStreamDescription(H264WithAac());
    std::int64_t video = 0;
    std::int64_t sound = 0;
    const std::uint8_t byte = 0;
    // What the camera sent up to untilUs of its time, in order; handed to
    // the sink or lost.
    const auto send = [&](std::int64_t untilUs, bool reaches) {
      while (std::min(video * kFrameUs, sound * kSoundUs) <= untilUs) {
        if (video * kFrameUs <= sound * kSoundUs) {
          if (reaches) sink.OnVideoPacket({&byte, 1, video * kFrameUs, video % 25 == 0});
          ++video;
        } else {
          if (reaches) sink.OnAudioPacket({&byte, 1, sound * kSoundUs, false});
          ++sound;
        }
      }
    };
    const auto live = [&](std::int64_t fromUs, std::int64_t toUs) {
      for (std::int64_t nowUs = fromUs; nowUs < toUs; nowUs += 1000) {
        clock->Advance(1000);
        send(nowUs, true);
      }
    };
    live(0, 5'000'000);
    clock->Advance(kBackAtUs - 5'000'000);
    send(kKeptUntilUs, true);
    send(kBackAtUs, false);
    live(kBackAtUs, 20'000'000);
  }
  local_arc::Archive archive(settings.path, local_arc::ArchiveLimits());
  const std::vector<local_arc::FragmentInfo> rows = archive.Fragments("7", 1, 0, INT64_MAX);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LE(rows[0].endUs, zeroWallUs + kKeptUntilUs + kFrameUs);
  EXPECT_GE(rows[1].startUs, zeroWallUs + kBackAtUs);
}

// A camera with B-frames and AAC, its sound reaching the server 60 ms
// before or after the pictures of the same moment, recorded into a real
// archive across every kind of cut: the fragment limit (1 s), a step forward
// of the wall clock, a change of the stream and a reconnection. The index's
// spans follow one another without overlapping, every packet lies within its
// row's span, and every packet of a stretch of the recording from its first
// key frame on is written once: none lost at a cut, none twice.
TEST(RecordingIntoAnArchive, RowsNeverOverlapAndEveryPacketIsWrittenOnce) {
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kSoundUs = 21'333;
  constexpr std::int64_t kPictureDelayUs = 80'000;
  constexpr std::int64_t kStretchUs = 4'000'000;
  for (const std::int64_t soundLeadUs : {60'000, -60'000}) {
    SCOPED_TRACE("sound ahead of the pictures by " + std::to_string(soundLeadUs / 1000) + " ms");
    test_support::TempDir dir;
    VideoServer::ArchiveSettings settings;
    settings.path = dir.File("archive");
    settings.maxFragmentDuration = 1;
    const auto clock = std::make_shared<TestClock>();
    const auto camera = std::make_shared<CameraRecorder>("7", clock);
    camera->SetMode(vs_core::kRecordContinuous);
    struct Event {
      std::int64_t atUs;
      int what;  // 0 sound, 1 picture, 2 a new description, 3 the source lost, 4 the wall clock 10 s forward
      std::int64_t sourceUs = 0;
      std::int64_t presentUs = 0;
      bool key = false;
      std::uint32_t serial = 0;
    };
    std::vector<Event> events;
    std::uint32_t serial = 0;
    std::set<std::uint32_t> expected;
    // Four stretches, each from a key frame, the camera's clocks from 0 in
    // each, as RTP's are; each starts with a cut (the source's time going
    // back, a change of the stream, a reconnection), the limits cut each
    // every second, and the second also at a step of the wall clock.
    for (int stretch = 0; stretch < 4; ++stretch) {
      const std::int64_t zeroUs = stretch * (kStretchUs + 1'000'000);
      if (stretch == 2) events.push_back({zeroUs, 2});
      if (stretch == 3) events.push_back({zeroUs - 500'000, 3});
      if (stretch == 3) events.push_back({zeroUs, 2});
      if (stretch == 1) events.push_back({zeroUs + 2'010'000, 4});
      for (std::int64_t i = 0; i * kFrameUs < kStretchUs; ++i) {
        const std::int64_t sourceUs = i * kFrameUs;
        // I P B B ...: a P picture is shown after the two B pictures decoded after it.
        const std::int64_t presentUs = sourceUs + (i % 3 == 1 ? 2 * kFrameUs : i % 3 == 0 ? kFrameUs : 0);
        events.push_back({zeroUs + sourceUs + kPictureDelayUs, 1, sourceUs, presentUs, i % 25 == 0, ++serial});
        expected.insert(serial);
      }
      for (std::int64_t i = 0; i * kSoundUs < kStretchUs; ++i) {
        const std::int64_t sourceUs = i * kSoundUs;
        events.push_back({zeroUs + sourceUs + kPictureDelayUs - soundLeadUs, 0, sourceUs, sourceUs, false, ++serial});
        expected.insert(serial);
      }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.atUs < b.atUs; });
    {
      RecordingSink sink(camera, "7", 1, vs_core::OpenLocalArchive(settings)->Output("7", 1), clock, 1u << 20);
      vs_stream::StreamDescription description = H264WithAac();
      sink.OnStreamDescription(description);
      std::int64_t nowUs = 0;
      for (const Event& event : events) {
        clock->Advance(event.atUs - nowUs);
        nowUs = event.atUs;
        std::uint8_t payload[8] = {0, 0, 0, 1, 0x65};
        std::memcpy(payload + 4, &event.serial, sizeof event.serial);
        const vs_stream::MediaPacket packet{payload, sizeof payload, event.presentUs, event.key, event.sourceUs};
        switch (event.what) {
          case 0: sink.OnAudioPacket(packet); break;
          case 1: sink.OnVideoPacket(packet); break;
          case 2:
            description.video.width += 16;
            sink.OnStreamDescription(description);
            break;
          case 3: sink.OnSourceLost(); break;
          case 4: clock->SetWall(clock->WallUs() + 10'000'000); break;
        }
      }
    }

    local_arc::Archive archive(settings.path, local_arc::ArchiveLimits());
    const std::vector<local_arc::FragmentInfo> rows = archive.Fragments("7", 1, 0, INT64_MAX);
    ASSERT_GT(rows.size(), 10u);
    std::map<std::uint32_t, int> written;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].path);
      if (i > 0) {
        EXPECT_GT(rows[i].startUs, rows[i - 1].endUs)
            << "overlaps the row before by " << rows[i - 1].endUs - rows[i].startUs << " us";
      }
      local_arc::FragmentReader reader(settings.path, rows[i].path);
      const local_arc::FragmentHead& head = reader.Head();
      std::int64_t lastUs[2] = {INT64_MIN, INT64_MIN};
      local_arc::Packet packet;
      while (reader.Next(packet)) {
        const std::int64_t atUs = head.startUs + (packet.decodeUs - head.originUs);
        EXPECT_GE(atUs, rows[i].startUs);
        EXPECT_LE(atUs, rows[i].endUs);
        EXPECT_GT(atUs, lastUs[packet.video]);
        lastUs[packet.video] = atUs;
        ASSERT_EQ(packet.size, 8u);
        std::uint32_t got = 0;
        std::memcpy(&got, packet.data + 4, sizeof got);
        ++written[got];
      }
    }
    for (const auto& [got, times] : written) EXPECT_EQ(times, 1) << "packet " << got;
    for (const std::uint32_t want : expected) EXPECT_EQ(written.count(want), 1u) << "packet " << want;
  }
}

// The archive's writer with fragments of at most a second, given a key frame
// past the limit after a sound packet stored after it (sound a recorder
// could not hold back for it): the fragment is not cut there, where the row
// before would end after the next one starts, but at a later key frame that
// comes after all the fragment holds. The rows follow one another and hold
// every packet once, each within its row's span.
TEST(RecordingIntoAnArchive, TheWriterCutsOnlyAfterAllThatTheFragmentHolds) {
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kSoundUs = 20'000;
  constexpr std::int64_t kEarlyUs = 1'030'000;  // the sound written before the key frame of 1 s
  test_support::TempDir dir;
  VideoServer::ArchiveSettings settings;
  settings.path = dir.File("archive");
  settings.maxFragmentDuration = 1;
  std::uint32_t serial = 0;
  std::set<std::uint32_t> expected;
  {
    const std::unique_ptr<vs_core::FragmentOutput> output = vs_core::OpenLocalArchive(settings)->Output("7", 1);
    local_arc::FragmentHead head = vs_core::MakeFragmentHead("7", 1, H264WithAac());
    head.startUs = 1'700'000'000'000'000;
    head.originUs = 0;
    output->Begin(head);
    const auto write = [&](bool video, std::int64_t decodeUs, bool key) {
      std::uint8_t payload[8] = {0, 0, 0, 1, 0x65};
      ++serial;
      std::memcpy(payload + 4, &serial, sizeof serial);
      vs_core::StoredPacket packet;
      packet.video = video;
      packet.keyFrame = key;
      packet.storedUs = head.startUs + decodeUs;
      packet.data = payload;
      packet.size = sizeof payload;
      output->Write(packet, packet.storedUs);
      expected.insert(serial);
    };
    std::int64_t soundUs = 0;
    for (std::int64_t pictureUs = 0; pictureUs < 3'000'000; pictureUs += kFrameUs) {
      if (pictureUs == 1'000'000) {
        write(false, kEarlyUs, false);
        soundUs = kEarlyUs + kSoundUs;
      }
      write(true, pictureUs, pictureUs % 1'000'000 == 0);
      for (; soundUs < pictureUs + kFrameUs; soundUs += kSoundUs) write(false, soundUs, false);
    }
  }

  local_arc::Archive archive(settings.path, local_arc::ArchiveLimits());
  const std::vector<local_arc::FragmentInfo> rows = archive.Fragments("7", 1, 0, INT64_MAX);
  ASSERT_GE(rows.size(), 2u);
  std::map<std::uint32_t, int> written;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].path);
    if (i > 0) {
      EXPECT_GT(rows[i].startUs, rows[i - 1].endUs)
          << "overlaps the row before by " << rows[i - 1].endUs - rows[i].startUs << " us";
    }
    local_arc::FragmentReader reader(settings.path, rows[i].path);
    const local_arc::FragmentHead& head = reader.Head();
    local_arc::Packet packet;
    while (reader.Next(packet)) {
      const std::int64_t atUs = head.startUs + (packet.decodeUs - head.originUs);
      EXPECT_GE(atUs, rows[i].startUs);
      EXPECT_LE(atUs, rows[i].endUs);
      ASSERT_EQ(packet.size, 8u);
      std::uint32_t got = 0;
      std::memcpy(&got, packet.data + 4, sizeof got);
      ++written[got];
    }
  }
  for (const auto& [got, times] : written) EXPECT_EQ(times, 1) << "packet " << got;
  for (const std::uint32_t want : expected) EXPECT_EQ(written.count(want), 1u) << "packet " << want;
}

// A packet's arrival, named by the wall clock where the input read it and
// placed back on the monotonic clock where the recorder takes it: the same
// instant while the clocks keep step, moved by a step of the wall clock in
// between (which the recorder tells by the reading's epoch). A reading held
// up between its clocks is taken again: the pair read together is kept.
TEST(PacketTime, TheArrivalCrossesBetweenTheClocks) {
  const vs_core::ClockReading read{1'700'000'000'000'000, 5'000'000};
  const std::int64_t wallUs = vs_core::PacketWallUs(4'200'000, read);
  EXPECT_EQ(wallUs, 1'700'000'000'000'000 - 800'000);
  const vs_core::ClockReading later{read.wallUs + 300'000, read.monotonicUs + 300'000};
  EXPECT_EQ(vs_core::PacketMonotonicUs(wallUs, later), 4'200'000);
  EXPECT_EQ(later.EpochUs(), read.EpochUs());
  const vs_core::ClockReading stepped{later.wallUs - 600'000'000, later.monotonicUs};
  EXPECT_EQ(stepped.EpochUs() - read.EpochUs(), -600'000'000);
  EXPECT_EQ(vs_core::PacketMonotonicUs(vs_stream::MediaPacket::kNoTime, later), later.monotonicUs);

  // The first pair has a pause of 50 ms between its reads, the second none.
  std::vector<std::int64_t> monotonic = {1'000'000, 1'050'000, 2'000'000, 2'000'010};
  std::vector<std::int64_t> wall = {9'000'000, 9'950'000};
  std::size_t m = 0;
  std::size_t w = 0;
  bool tight = false;
  const vs_core::ClockReading pair =
      vs_core::ReadClocks([&] { return wall[w++]; }, [&] { return monotonic[m++]; }, &tight);
  EXPECT_TRUE(tight);
  EXPECT_EQ(pair.wallUs, 9'950'000);
  EXPECT_EQ(pair.monotonicUs, 2'000'005);
}

// A disk that fills up in the middle of a group of pictures while the
// archive keeps no free space (no floor): the write that finds it full says
// so, and so does every write of the rest of the group while the disk stays
// full; none of them is dropped in silence. A small file system of its own,
// mounted for the test (root only).
TEST(RecordingIntoAnArchive, AFullDiskWithoutAFloorSaysSoForTheRestOfTheGroup) {
  test_support::TempDir dir;
  const std::string disk = dir.File("disk");
  ASSERT_TRUE(utils::MakeDirectory(disk));
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  VideoServer::ArchiveSettings settings;
  settings.path = disk + "/archive";
  settings.criticalAvailDiskSpace = -1;
  const std::unique_ptr<vs_core::FragmentOutput> output = vs_core::OpenLocalArchive(settings)->Output("7", 1);
  vs_stream::StreamDescription description = H264WithAac();
  description.audio = {};
  output->Begin(vs_core::MakeFragmentHead("7", 1, description));
  const std::vector<std::uint8_t> picture(64 << 10, 0x41);
  std::int64_t nowUs = 1'700'000'000'000'000;
  int frame = 0;
  const auto write = [&] {
    vs_core::StoredPacket packet;
    packet.keyFrame = frame % 250 == 0;  // one group of ten seconds
    packet.storedUs = frame * 40'000;
    packet.data = picture.data();
    packet.size = picture.size();
    ++frame;
    nowUs += 40'000;
    output->Write(packet, nowUs);
  };
  bool full = false;
  while (!full && frame < 200) {
    try {
      write();
    } catch (const local_arc::DiskFullError&) {
      full = true;
    }
  }
  ASSERT_TRUE(full) << "the disk did not fill within a group";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(frame);
    EXPECT_THROW(write(), local_arc::DiskFullError);
  }
}

// A camera that restarts its clock or changes its codec: the fragment
// written so far is closed as it is, and a new one starts (where the
// clock went back and stayed back, at its next key frame: the pictures
// until then go on in the fragment before, at the camera's pace).
TEST_F(Recording, TimesThatGoBackOrANewCodecStartANewFragment) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(1200);
  nextMs_ = 0;  // the camera restarted its clock
  FramesUntil(1080);
  vs_stream::StreamDescription h265 = H264WithAac();
  h265.video.codec = vs_stream::kVideoCodecH265;
  sink_->OnStreamDescription(h265);
  FramesUntil(3080);  // from a key frame on, once its clock is tied
  std::lock_guard<std::mutex> lock(log_->mutex);
  ASSERT_EQ(log_->heads.size(), 3u);
  EXPECT_EQ(log_->heads[1].originUs, 1'000'000) << "the restarted clock's first key frame after the first";
  EXPECT_EQ(log_->heads[2].codecs.videoCodec, "h265");
  ASSERT_EQ(log_->beganAt.size(), 3u);
  EXPECT_EQ(log_->beganAt[1], 30u + 25u) << "the pictures before the restart and up to its second key frame";
  for (std::size_t i = 1; i < log_->stored.size(); ++i) {
    EXPECT_GE(log_->stored[i] - log_->stored[i - 1], 39'000) << "picture " << i;
  }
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

// A refusing archive: the camera says so and why, from the refused write
// on (a disk turned read-only), the packets wait in the buffer (the
// pre-record time's worth), and after the pause a new fragment starts from a
// key frame.
TEST_F(Recording, ARefusingArchiveIsTriedAgainAfterAPause) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(1080);
  log_->refusals = 1;
  log_->refusal = "cannot sync `1/1/x.daxo': Read-only file system";
  FramesUntil(2000);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingArchiveUnavailable);
  EXPECT_EQ(camera_->StateText(), "archive unavailable: cannot sync `1/1/x.daxo': Read-only file system");
  FramesUntil(7000);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
  EXPECT_EQ(camera_->StateText(), "recording");
  const std::vector<std::string> events = EventsFrom("v1040");
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"v1040", "end", "begin", "k5000"}));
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
  FramesUntil(1080);
  log_->tooLarge = 1;
  FramesUntil(1160);
  EXPECT_EQ(EventsFrom("v1040"), (std::vector<std::string>{"v1040", "end", "v1120"}));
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
      // Over more than the second in which the recorder ties a camera's
      // clock before its first fragment opens.
      const std::uint8_t byte = 0;
      listener.OnPacket(true, {&byte, 1, sent_ * 600'000, sent_ == 0, vs_stream::MediaPacket::kNoTime,
                               kArrivalOriginUs + sent_ * 600'000});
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

// An attempt to open the source that began within the time a silent source
// is given is waited for, however long it takes (a slow camera, a loaded
// server); once it fails the source is unreachable, through the attempts
// after, until it answers. An attempt that begins later brings no
// "connecting" back.
TEST(RecordingState, AnAttemptUnderWayWhenTheTimeRunsOutIsWaitedFor) {
  const auto clock = std::make_shared<TestClock>();
  CameraRecorder camera("7", clock);
  camera.SetMode(vs_core::kRecordContinuous);
  camera.ExpectStreams({1});
  clock->Advance(vs_core::kSourceSilenceUs - 1);
  camera.StreamOpening(1);
  clock->Advance(2 * vs_core::kSourceSilenceUs);
  EXPECT_EQ(camera.State(), vs_core::kRecordingConnecting);
  camera.StreamLost(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);
  camera.StreamOpening(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);
  camera.StreamSeen(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingOn);

  camera.ExpectStreams({});
  camera.ExpectStreams({1});
  clock->Advance(vs_core::kSourceSilenceUs);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);
  camera.StreamOpening(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);
}

// The time the server stood still (frozen, starved) is not a source's
// silence: what it sent meanwhile waits to be read. A source heard before,
// and one still connecting, are silent only from the resumption on.
TEST(RecordingState, TheTimeTheServerStoodStillIsNoSilence) {
  const auto clock = std::make_shared<TestClock>();
  CameraRecorder camera("7", clock);
  camera.SetMode(vs_core::kRecordContinuous);
  camera.ExpectStreams({1, 4});
  camera.StreamSeen(1);
  clock->Advance(2 * vs_core::kSourceSilenceUs);
  camera.Resumed();
  EXPECT_EQ(camera.State(), vs_core::kRecordingConnecting);
  camera.StreamSeen(4);
  EXPECT_EQ(camera.State(), vs_core::kRecordingOn);
  clock->Advance(vs_core::kSourceSilenceUs - 1);
  camera.StreamSeen(4);
  EXPECT_EQ(camera.State(), vs_core::kRecordingOn);
  clock->Advance(1);
  EXPECT_EQ(camera.State(), vs_core::kRecordingSourceLost);  // stream 1 silent since the resumption
}

// A network that holds everything for longer than a silent camera is given:
// the camera is unreachable from then on, and stays so when FFmpeg's read
// times out and hands on the picture it had kept, which came before the
// hold (it is recorded all the same), until pictures come again (from the
// camera's next key frame, its clock gone on meanwhile).
TEST_F(Recording, APictureLeftOverWhenTheSourceGivesUpIsNoAnswer) {
  camera_->SetMode(vs_core::kRecordContinuous);
  Describe();
  FramesUntil(2000);
  ASSERT_EQ(camera_->State(), vs_core::kRecordingOn);
  clock_->Advance(vs_core::kSourceSilenceUs);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingSourceLost);
  const std::uint8_t byte = 0;
  vs_stream::MediaPacket kept{&byte, 1, nextMs_ * 1000, false};
  kept.leftOver = true;
  sink_->OnVideoPacket(kept);
  nextMs_ += 40;
  EXPECT_EQ(camera_->State(), vs_core::kRecordingSourceLost);
  clock_->Advance(1'000'000);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingSourceLost);
  nextMs_ = 8000;
  FramesUntil(9000);
  EXPECT_EQ(camera_->State(), vs_core::kRecordingOn);
  sink_.reset();
  const std::vector<std::string> events = Events();
  EXPECT_EQ(
      std::count_if(events.begin(), events.end(), [](const std::string& e) { return e[0] == 'k' || e[0] == 'v'; }),
      76);  // every picture, the left-over one too
}

// A camera that answers once the test opens its gate; until then its input
// waits in its opening, as a camera on a slow network does.
class GatedInput : public vs_core::MediaInput {
 public:
  struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};  // an input waits in its opening
    std::atomic<int> sent{0};          // the packets handed on
  };
  GatedInput(std::shared_ptr<Gate> gate, const vs_core::StopSignal& stop) : gate_(std::move(gate)), stop_(stop) {}
  vs_stream::StreamDescription Open() override {
    gate_->entered = true;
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
      ++gate_->sent;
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

const utils::EntityId kOneCamera = utils::EntityId::FromInt(5);

// Has the engine record one camera (kOneCamera) continuously from its
// inputs, into one archive.
void RecordOneCamera(vs_core::RecordingEngine& engine) {
  VideoServer::Settings settings;
  settings.archives.resize(1);
  settings.archives[0].path = "/archive";
  settings.archives[0].cameras = {{kOneCamera, kStreamQualityHigh}};
  engine.Configure(settings);
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(kOneCamera, kStreamQualityHigh, false);
  vs_stream::MediaSourceSettings source;
  source.video.url = "camera";
  engine.AddSource(stream, source);
  engine.SetMode(kOneCamera, vs_core::kRecordContinuous);
}

// An engine recording one camera continuously from the inputs given, into
// an archive that only notes what it is given.

std::unique_ptr<vs_core::RecordingEngine> OneCameraEngine(std::shared_ptr<TestClock> clock,
                                                          vs_core::InputFactory inputs, bool ticker = false) {
  const auto log = std::make_shared<Output::Log>();
  vs_core::RecordingEngine::Options options;
  options.clock = std::move(clock);
  options.ticker = ticker;
  options.archives = [log](const VideoServer::ArchiveSettings&) { return std::make_shared<Archive>(log); };
  options.inputs = std::move(inputs);
  auto engine = std::make_unique<vs_core::RecordingEngine>(std::move(options));
  RecordOneCamera(*engine);
  return engine;
}

// Each start of the recording reads "connecting" until the camera answers,
// however long ago it last did, and says so once in the log, also while the
// opening takes longer than the time a silent source is given.
TEST(RecordingState, EveryStartConnectsUntilTheCameraAnswers) {
  test_support::LogCapture logs;
  const auto clock = std::make_shared<TestClock>();
  const auto gate = std::make_shared<GatedInput::Gate>();
  const utils::EntityId camera = kOneCamera;
  const std::unique_ptr<vs_core::RecordingEngine> recording =
      OneCameraEngine(clock, [gate](const vs_core::SourceUrl&, const vs_core::StopSignal& stop) {
        return std::make_unique<GatedInput>(gate, stop);
      });
  vs_core::RecordingEngine& engine = *recording;

  engine.Start(nullptr);
  EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingConnecting);
  EXPECT_EQ(engine.StateTexts().at(camera), "connecting");
  engine.Tick();
  EXPECT_EQ(logs.Messages("media"), std::vector<std::string>{"Camera 5 recording: connecting"});
  gate->open = true;
  ASSERT_TRUE(test_support::SpinUntil([&] { return engine.States().at(camera) == vs_core::kRecordingOn; }));
  engine.Stop();

  gate->open = false;
  gate->entered = false;
  clock->Advance(60'000'000);
  engine.Start(nullptr);
  EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingConnecting);
  ASSERT_TRUE(test_support::SpinUntil([&] { return gate->entered.load(); }));
  clock->Advance(2 * vs_core::kSourceSilenceUs);
  EXPECT_EQ(engine.States().at(camera), vs_core::kRecordingConnecting);
  gate->open = true;
  ASSERT_TRUE(test_support::SpinUntil([&] { return engine.States().at(camera) == vs_core::kRecordingOn; }));
  engine.Stop();
}

// The ticker's wakes tell when the server stood still: a wake more than its
// period late (the ticker's own, or the one a request for the states finds
// overdue before the ticker ran) makes the cameras' silence start anew, so
// that a camera whose packets waited through a freeze is not called
// unreachable; wakes that come in time let a silent camera be lost after
// 5 s. The test clock stands between the real ticker's wakes.
TEST(RecordingState, AWakeOfTheTickerMoreThanAPeriodLateIsAStandstill) {
  struct Case {
    const char* name;
    std::int64_t gapUs;  // between the wakes, by the test clock
    int gaps;
    bool askFirst;  // the states are asked before the late wake
    const char* state;
  };
  const Case cases[] = {
      {"wakes in time", 1'000'000, 6, false, "source unreachable"},
      {"wakes a period late", 2'000'000, 3, false, "source unreachable"},
      {"wakes just over a period late", 2'000'001, 3, false, "recording"},
      {"the ticker wakes after a 20-s freeze", 20'000'000, 1, false, "recording"},
      {"the states asked after a 20-s freeze", 20'000'000, 1, true, "recording"},
  };
  for (const Case& c : cases) {
    const auto clock = std::make_shared<TestClock>();
    const auto gate = std::make_shared<GatedInput::Gate>();
    gate->open = true;
    const std::unique_ptr<vs_core::RecordingEngine> engine = OneCameraEngine(
        clock,
        [gate](const vs_core::SourceUrl&, const vs_core::StopSignal& stop) {
          return std::make_unique<GatedInput>(gate, stop);
        },
        true);
    engine->Start(nullptr);
    // The camera's last packet was seen before the clock moves.
    ASSERT_TRUE(test_support::SpinUntil([&] { return gate->sent == 3; })) << c.name;
    ASSERT_EQ(engine->States().at(kOneCamera), vs_core::kRecordingOn) << c.name;
    std::string state;
    for (int gap = 0; gap < c.gaps; ++gap) {
      clock->Advance(c.gapUs);
      if (c.askFirst) state = engine->StateTexts().at(kOneCamera);
      engine->Tick();
    }
    if (!c.askFirst) state = engine->StateTexts().at(kOneCamera);
    EXPECT_EQ(state, c.state) << c.name;
    engine->Stop();
  }
}

// The test clock through which a tick of the engine stands still: its next
// reading of the local time (in a tick, for each camera that follows a
// schedule) moves the clock on by the time set, once.
class StandingClock : public TestClock {
 public:
  std::tm LocalTime(std::int64_t wallUs) const override {
    const std::int64_t standUs = standUs_.exchange(0);
    if (standUs != 0) const_cast<StandingClock*>(this)->Advance(standUs);
    return TestClock::LocalTime(wallUs);
  }
  void StandInTheNextTick(std::int64_t us) { standUs_ = us; }

 private:
  mutable std::atomic<std::int64_t> standUs_{0};
};

// The server may stand still after the ticker woke and before a camera's
// state is read (a freeze, a starved machine), which the wake's lateness
// cannot tell: the standstill is looked for again before the camera is
// logged unreachable, so that the server's stillness is no silence of the
// camera's.
TEST(RecordingState, AStandstillWithinATickIsLookedForBeforeACameraIsLoggedUnreachable) {
  test_support::LogCapture logs;
  const auto clock = std::make_shared<StandingClock>();
  const auto gate = std::make_shared<GatedInput::Gate>();
  gate->open = true;
  const std::unique_ptr<vs_core::RecordingEngine> engine = OneCameraEngine(
      clock,
      [gate](const vs_core::SourceUrl&, const vs_core::StopSignal& stop) {
        return std::make_unique<GatedInput>(gate, stop);
      },
      true);
  for (int day = 0; day < 7; ++day) {
    engine->AddTask(kOneCamera, utils::DayInterval(utils::kActionRecordContinuously, day, 0, utils::kSecondsPerDay));
  }
  engine->Start(nullptr);
  ASSERT_TRUE(test_support::SpinUntil([&] { return gate->sent == 3; }));
  ASSERT_EQ(engine->States().at(kOneCamera), vs_core::kRecordingOn);

  clock->StandInTheNextTick(20'000'000);
  engine->Tick();

  const std::vector<std::string> messages = logs.Messages("media");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Camera 5 recording: source unreachable"), 0);
  EXPECT_EQ(engine->StateTexts().at(kOneCamera), "recording");
  engine->Stop();
}

// The streams' waits between attempts to open a camera, on the recorder's
// test clock: a wait moves the clock on at once. Past the horizon it waits
// for the stop instead, so that a camera is tried only so far.
class SteppingReopenClock : public vs_core::ReopenClock {
 public:
  SteppingReopenClock(std::shared_ptr<TestClock> clock, std::int64_t horizonUs)
      : clock_(std::move(clock)), horizonUs_(horizonUs) {}
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(clock_->MonotonicUs()));
  }
  bool WaitUntil(const vs_core::StopSignal& stop, std::chrono::steady_clock::time_point time) const override {
    const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    if (us > horizonUs_) {
      reachedHorizon_ = true;
      stop.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
      return false;
    }
    if (us > clock_->MonotonicUs()) clock_->Advance(us - clock_->MonotonicUs());
    return !stop.Requested();
  }
  bool ReachedHorizon() const { return reachedHorizon_; }

 private:
  const std::shared_ptr<TestClock> clock_;
  const std::int64_t horizonUs_;
  mutable std::atomic<bool> reachedHorizon_{false};
};

// A camera that refuses to be opened until upUs and from downUs on (by the
// test clock); each opening takes openingUs. Open, it sends a key frame, then
// its clock runs on to downUs, where its stream ends. Each attempt to open it
// notes its time and the camera's state as users read it at the attempt's
// end, before its answer.
class ComingCamera : public vs_core::MediaInput {
 public:
  struct Script {
    std::shared_ptr<TestClock> clock;
    std::int64_t upUs = 0;
    std::int64_t downUs = 0;
    std::int64_t openingUs = 0;
    std::function<std::string()> state;
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::string>> attempts;  // the clock's time, the state
  };
  explicit ComingCamera(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  vs_stream::StreamDescription Open() override {
    if (script_->openingUs > 0) script_->clock->Advance(script_->openingUs);
    const std::int64_t now = script_->clock->MonotonicUs();
    {
      const std::string state = script_->state();
      std::lock_guard<std::mutex> lock(script_->mutex);
      script_->attempts.emplace_back(now, state);
    }
    if (now < script_->upUs || now >= script_->downUs) throw vs_core::InputError("Connection refused");
    return H264WithAac();
  }
  bool ReadNext(vs_core::InputListener& listener) override {
    if (!sent_) {
      sent_ = true;
      const std::uint8_t byte = 0;
      listener.OnPacket(true, {&byte, 1, 0, true});
      return true;
    }
    const std::int64_t now = script_->clock->MonotonicUs();
    if (script_->downUs > now) script_->clock->Advance(script_->downUs - now);
    return false;
  }

 private:
  const std::shared_ptr<Script> script_;
  bool sent_ = false;
};

// While a camera has not answered since its stream started it is tried every
// half second, so that one that comes up within the time a silent source is
// given is never read as unreachable, even when its opening takes seconds;
// once it has answered, or once that time has passed, the back-off holds (1 s
// after a stream that ends, then doubling up to 5 s).
TEST(RecordingState, ACameraIsTriedOftenWhileConnectingSoThatOneThatComesUpIsNeverUnreachable) {
  constexpr std::int64_t kS = 1'000'000;
  constexpr std::int64_t kNever = INT64_MAX;
  const std::string connecting = "connecting";
  const std::string unreachable = "source unreachable";
  using Attempts = std::vector<std::pair<double, std::string>>;  // seconds since the start, state
  struct Case {
    const char* camera;
    std::int64_t upUs;  // since the start
    std::int64_t downUs;
    double halfSecondsUntil;  // attempts every half second from 0 until then, "connecting"; -1: none
    Attempts later;           // the attempts after those
    std::int64_t openingUs = 0;
  };
  const Case cases[] = {
      {"comes up after 3.3 s, each opening taking 2.5 s",
       33 * kS / 10,
       kNever,
       -1,
       {{2.5, connecting}, {5.5, connecting}},
       25 * kS / 10},
      {"comes up after 3.3 s", 33 * kS / 10, kNever, 3.5, {}},
      {"comes up after 3.3 s and goes after 10 s",
       33 * kS / 10,
       10 * kS,
       3.5,
       {{11, unreachable}, {13, unreachable}, {17, unreachable}, {22, unreachable}}},
      {"never comes up",
       kNever,
       kNever,
       4.5,
       {{5, unreachable}, {10, unreachable}, {15, unreachable}, {20, unreachable}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.camera);
    const auto clock = std::make_shared<TestClock>();
    const std::int64_t startUs = clock->MonotonicUs();
    const auto script = std::make_shared<ComingCamera::Script>();
    script->clock = clock;
    script->upUs = test.upUs == kNever ? kNever : startUs + test.upUs;
    script->downUs = test.downUs == kNever ? startUs + 24 * kS : startUs + test.downUs;
    script->openingUs = test.openingUs;
    const auto reopen = std::make_shared<SteppingReopenClock>(clock, startUs + 24 * kS);
    const auto log = std::make_shared<Output::Log>();
    vs_core::RecordingEngine::Options options;
    options.clock = clock;
    options.ticker = false;
    options.reopenClock = reopen;
    options.archives = [log](const VideoServer::ArchiveSettings&) { return std::make_shared<Archive>(log); };
    options.inputs = [script](const vs_core::SourceUrl&, const vs_core::StopSignal&) {
      return std::make_unique<ComingCamera>(script);
    };
    vs_core::RecordingEngine engine(std::move(options));
    script->state = [&engine] { return engine.StateTexts().at(kOneCamera); };
    RecordOneCamera(engine);

    engine.Start(nullptr);
    ASSERT_TRUE(test_support::SpinUntil([&] { return reopen->ReachedHorizon(); }));
    engine.Stop();
    std::vector<std::pair<double, std::string>> attempts;
    {
      std::lock_guard<std::mutex> lock(script->mutex);
      for (const auto& [us, state] : script->attempts) {
        attempts.emplace_back(static_cast<double>(us - startUs) / kS, state);
      }
    }
    Attempts expected;
    for (int half = 0; half <= 2 * test.halfSecondsUntil; ++half) expected.emplace_back(half / 2.0, connecting);
    expected.insert(expected.end(), test.later.begin(), test.later.end());
    EXPECT_EQ(attempts, expected);
  }
}

}  // namespace

namespace {

// A camera whose input has read a burst from the source when the stop is
// asked, as FFmpeg keeps what it read from the socket: its first read takes
// the whole burst, hands over the first packet and holds the stream's thread
// up until the stop (as a sink busy syncing its file does). It reads nothing
// new after the stop.
class BurstInput : public vs_core::MediaInput {
 public:
  BurstInput(int burst, const vs_core::StopSignal& stop) : burst_(burst), stop_(stop) {}
  vs_stream::StreamDescription Open() override { return H264WithAac(); }
  bool ReadNext(vs_core::InputListener& listener) override {
    if (kept_.empty()) {
      if (read_) return false;
      read_ = true;
      for (std::int64_t i = 0; i < burst_; ++i) kept_.push_back(i);
      HandOver(listener);
      stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
      return true;
    }
    HandOver(listener);
    return true;
  }

 private:
  void HandOver(vs_core::InputListener& listener) {
    const std::int64_t next = kept_.front();
    kept_.pop_front();
    const std::uint8_t byte = 0;
    listener.OnPacket(true, {&byte, 1, next * 40'000, next % 25 == 0});
  }

  const int burst_;
  const vs_core::StopSignal& stop_;
  bool read_ = false;
  std::deque<std::int64_t> kept_;
};

}  // namespace

// What the input read from the camera before the stop is written before the
// stop ends: a clean stop loses nothing that reached the server.
TEST(RecordingStop, WhatTheInputReadBeforeTheStopIsWritten) {
  static constexpr int kBurst = 60;
  const auto log = std::make_shared<Output::Log>();
  vs_core::RecordingEngine::Options options;
  options.clock = std::make_shared<TestClock>();
  options.ticker = false;
  options.archives = [log](const VideoServer::ArchiveSettings&) { return std::make_shared<Archive>(log); };
  options.inputs = [](const vs_core::SourceUrl&, const vs_core::StopSignal& stop) {
    return std::make_unique<BurstInput>(kBurst, stop);
  };
  vs_core::RecordingEngine engine(std::move(options));
  RecordOneCamera(engine);

  engine.Start(nullptr);
  const auto written = [&log] {
    std::lock_guard<std::mutex> lock(log->mutex);
    return log->written.size();
  };
  // The first packet reached the recorder (which writes a camera's first
  // second once it has tied its clock): the rest is still in the input.
  ASSERT_TRUE(test_support::SpinUntil([&] { return engine.States()[kOneCamera] == vs_core::kRecordingOn; }));
  engine.Stop();
  EXPECT_EQ(written(), static_cast<std::size_t>(kBurst));
  std::lock_guard<std::mutex> lock(log->mutex);
  EXPECT_EQ(log->events.back(), "end");
}
