// The built videoserverd in its run mode, recording the loopback RTSP
// server's counter clip (each picture shows its number, so the test knows
// when the camera sent it), is stopped (SIGSTOP) for three seconds and later
// for eight, and let go on (SIGCONT) each time: the camera's packets wait
// meanwhile and reach the server in a burst. No fragment holds a packet
// stored later than the moment the server last wrote its file (its index
// row's end is at most 200 ms after the file's modification time), and every
// picture keeps the camera's spacing: stored within 200 ms of when the camera
// sent it plus the delay it had before the waits, and within a fragment
// never more than a fifth nearer to or further from the picture before it
// than the camera sent them; and the camera never reads "source unreachable"
// for the server's own stillness. Before, the tie taken from the burst left every
// later fragment stored about 2.8 s after its writing, and later the
// pictures of a wait of 5 s or more were stored squeezed into its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "counted_pictures.h"
#include "fake_wall_clock.h"
#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "process.h"
#include "sanitized_build.h"
#include "test_paths.h"
#include "wait_for_writes.h"

namespace {

constexpr std::chrono::seconds kBound(120);

bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The file's last modification, microseconds since the epoch.
std::int64_t ModifiedUs(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return INT64_MIN;
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000 + status.st_mtim.tv_nsec / 1000;
}

// The pictures' usual delay: the middle one of those of the calm rows, the
// first ones recorded before the test moved anything.
std::int64_t CalmDelayUs(const std::vector<test_support::CountedPicture>& pictures, std::size_t calmRows,
                         const std::function<std::int64_t(const test_support::CountedPicture&)>& delayOf) {
  std::vector<std::int64_t> calm;
  for (const test_support::CountedPicture& picture : pictures) {
    if (picture.fragment < calmRows) calm.push_back(delayOf(picture));
  }
  if (calm.empty()) {
    ADD_FAILURE() << "no picture in the calm rows";
    return 0;
  }
  std::sort(calm.begin(), calm.end());
  return calm[calm.size() / 2];
}

class StoredTimesRun : public ::testing::Test {
 protected:
  StoredTimesRun() {
    ::mkdir(archive_.c_str(), 0755);
    std::ofstream(config_) << R"({"system": {"cloudConfig": false, "timezone": "UTC"},
      "logging": {"path": ")"
                           << dir_.File("server.log") << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                           << archive_ << R"(", "useArchive": true, "maxFragmentDuration": 2}],
      "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                           << camera_.Url() << R"("}]})";
  }

  // The server's environment, its wall clock the fake one where given.
  std::vector<std::string> Environment(const test_support::FakeWallClock* wall = nullptr) const {
    std::vector<std::string> environment = {"TROVIX_CORE_RECORDING=on",
                                            "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
                                            "HOME=" + dir_.Path(), "TZ=UTC"};
    if (wall != nullptr) {
      for (const std::string& entry : wall->Environment()) environment.push_back(entry);
    }
    return environment;
  }

  // The camera's closed fragments, oldest first.
  std::vector<local_arc::FragmentInfo> Fragments() const {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return local_arc::Archive(archive_, limits).Fragments("1", 1, 0, INT64_MAX);
    } catch (const local_arc::ArchiveError&) {
      return {};
    }
  }

  // Waits until the archive holds that many rows, looking again whenever the
  // recorder writes into its folder; false when the server ended or the
  // bound passed first.
  bool WaitForRows(pid_t server, std::size_t rows) const {
    return test_support::WaitForWrites(
        archive_, [&] { return Fragments().size() >= rows; }, [server] { return HasEnded(server); }, kBound);
  }

  test_support::TempDir dir_;
  const std::string config_ = dir_.File("server.config");
  const std::string archive_ = dir_.File("archive");
  test_support::LoopbackRtspServer camera_{STORED_TIMES_CLIP, std::string(), std::string(),
                                           test_support::LoopbackRtspServer::kTcpOnly};
};

// Holds the test for the given time of the real clock: the server's stop
// is what the test makes, time during which it runs nothing while the
// camera goes on sending.
void Hold(std::chrono::microseconds time) {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  never.wait_for(lock, time, [] { return false; });
}

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(StoredTimesRun, PicturesThatWaitedWhileTheServerStoodStillKeepTheirTimes) {
  test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment());
  ASSERT_TRUE(WaitForRows(server.Pid(), 2)) << "no fragment was recorded";
  const std::size_t calmRows = Fragments().size();
  for (const std::chrono::seconds stop : {std::chrono::seconds(3), std::chrono::seconds(8)}) {
    server.Signal(SIGSTOP);
    Hold(stop);
    server.Signal(SIGCONT);
    const std::size_t before = Fragments().size();
    ASSERT_TRUE(WaitForRows(server.Pid(), before + 4)) << "the recording did not go on";
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  // The camera went on sending: the server's own stillness is no silence of it.
  EXPECT_EQ(test_support::ReadFile(dir_.File("server.log")).find("recording: source unreachable"), std::string::npos);

  const std::vector<local_arc::FragmentInfo> rows = Fragments();
  std::vector<std::int64_t> afterWritingUs;
  for (const local_arc::FragmentInfo& row : rows) {
    const std::int64_t writtenUs = ModifiedUs(archive_ + "/" + row.path);
    ASSERT_NE(writtenUs, INT64_MIN) << row.path;
    afterWritingUs.push_back(row.endUs - writtenUs);
    EXPECT_LE(row.endUs - writtenUs, 200'000) << row.path;
  }
  std::sort(afterWritingUs.begin(), afterWritingUs.end());
  RecordProperty("stored_less_written_median_us", static_cast<int>(afterWritingUs[afterWritingUs.size() / 2]));
  RecordProperty("stored_less_written_max_us", static_cast<int>(afterWritingUs.back()));

  // When the camera sent each picture, by its number.
  const std::int64_t zeroUs = camera_.ClipZeroWallUs();
  ASSERT_GT(zeroUs, 0);
  const std::vector<test_support::CountedPicture> pictures = test_support::CountedPictures(archive_, "1", 1);
  ASSERT_GT(pictures.size(), 250u);
  const auto delayOf = [zeroUs](const test_support::CountedPicture& p) {
    return p.storedUs - (zeroUs + p.number * test_support::kCounterFrameUs);
  };
  const std::int64_t calmUs = CalmDelayUs(pictures, calmRows, delayOf);
  std::int64_t worstUs = 0;
  int unlike = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::int64_t offUs = delayOf(pictures[i]) - calmUs;
    worstUs = std::max(worstUs, std::abs(offUs));
    EXPECT_LE(std::abs(offUs), 200'000) << "picture " << pictures[i].number << " stored " << offUs / 1000
                                        << " ms off its calm delay";
    if (i == 0 || pictures[i].fragment != pictures[i - 1].fragment) continue;
    const std::int64_t sentStepUs = (pictures[i].number - pictures[i - 1].number) * test_support::kCounterFrameUs;
    const std::int64_t storedStepUs = pictures[i].storedUs - pictures[i - 1].storedUs;
    if (std::abs(storedStepUs - sentStepUs) > sentStepUs / 5 && unlike++ < 5) {
      ADD_FAILURE() << "picture " << pictures[i].number << " stored " << storedStepUs
                    << " us after the one before it, sent " << sentStepUs << " us after it";
    }
  }
  EXPECT_EQ(unlike, 0);
  if (HasFailure()) {
    std::ifstream log(dir_.File("server.log"));
    std::cerr << "The server's log:\n" << log.rdbuf();
  }
  RecordProperty("calm_delay_us", static_cast<int>(calmUs));
  RecordProperty("worst_off_calm_us", static_cast<int>(worstUs));
}

// The camera's clock set back 10 s, again, forward 10 s and forward an hour,
// back half a second and back a second (an NTP correction), while its
// pictures keep coming at the same pace: each step back starts a new
// fragment, no picture is lost, and every picture is stored within 200 ms of
// when the camera sent it plus its calm delay. Before, the times after a
// step back stood still in one-second clumps until the camera's clock caught
// up, up to seconds early, with no new fragment.
TEST_F(StoredTimesRun, PicturesKeepTheirTimesWhenTheCamerasClockIsSet) {
  test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment());
  ASSERT_TRUE(WaitForRows(server.Pid(), 2)) << "no fragment was recorded";
  const std::size_t calmRows = Fragments().size();
  const std::int64_t zeroUs = camera_.ClipZeroWallUs();
  ASSERT_GT(zeroUs, 0);
  constexpr std::int64_t kHourUs = 3'600'000'000;
  const std::int64_t steps[] = {-10'000'000, -10'000'000, 10'000'000, kHourUs, -500'000, -1'000'000};
  // The first picture that may carry each step: the camera takes it up at
  // the next frame it sends.
  std::vector<int> firstStepped;
  for (const std::int64_t stepUs : steps) {
    const std::size_t before = Fragments().size();
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    firstStepped.push_back(static_cast<int>((nowUs - zeroUs) / test_support::kCounterFrameUs));
    camera_.StepClock(stepUs);
    ASSERT_TRUE(WaitForRows(server.Pid(), before + 3)) << "the recording did not go on after a step of " << stepUs;
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  const std::string log = test_support::ReadFile(dir_.File("server.log"));
  int wentBack = 0;
  for (std::size_t at = log.find("time went back"); at != std::string::npos; at = log.find("time went back", at + 1)) {
    ++wentBack;
  }
  EXPECT_EQ(wentBack, 4) << "a new fragment for each step back";

  const std::vector<test_support::CountedPicture> pictures = test_support::CountedPictures(archive_, "1", 1);
  ASSERT_GT(pictures.size(), 500u);
  const auto delayOf = [zeroUs](const test_support::CountedPicture& p) {
    return p.storedUs - (zeroUs + p.number * test_support::kCounterFrameUs);
  };
  const std::int64_t calmUs = CalmDelayUs(pictures, calmRows, delayOf);
  // By the step each picture came after (0: before the first).
  const auto stretchOf = [&](int number) {
    return static_cast<std::size_t>(std::upper_bound(firstStepped.begin(), firstStepped.end(), number) -
                                    firstStepped.begin());
  };
  std::vector<int> off(firstStepped.size() + 1);
  std::vector<int> fragments(firstStepped.size() + 1);
  std::int64_t worstUs = 0;
  int lost = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const test_support::CountedPicture& picture = pictures[i];
    const std::int64_t offUs = delayOf(picture) - calmUs;
    worstUs = std::max(worstUs, std::abs(offUs));
    if (std::abs(offUs) > 200'000 && off[stretchOf(picture.number)]++ < 3) {
      ADD_FAILURE() << "picture " << picture.number << " stored " << offUs / 1000 << " ms off its calm delay";
    }
    if (i > 0 && picture.fragment != pictures[i - 1].fragment) ++fragments[stretchOf(picture.number)];
    if (i > 0 && picture.number > pictures[i - 1].number + 1) lost += picture.number - pictures[i - 1].number - 1;
  }
  EXPECT_EQ(lost, 0) << "pictures lost";
  for (std::size_t stretch = 1; stretch < off.size(); ++stretch) {
    const std::string name = "after_step_" + std::to_string(stretch);
    RecordProperty(name + "_off_200ms", off[stretch]);
    RecordProperty(name + "_fragments_started", fragments[stretch]);
    EXPECT_EQ(off[stretch], 0) << "pictures more than 200 ms off after the step of " << steps[stretch - 1] << " us";
  }
  if (HasFailure()) std::cerr << "The server's log:\n" << log;
  RecordProperty("calm_delay_us", static_cast<int>(calmUs));
  RecordProperty("worst_off_calm_us", static_cast<int>(worstUs));
  RecordProperty("pictures_lost", lost);
}

// The server's wall clock (a preloaded fake clock) and the camera's clock
// stepped together, and while the server stands still (SIGSTOP for 6 s):
// the wall clock forward 5 s and 3 ms later the camera's clock 10 s forward
// or back, before the key frame the wall clock's step waits for; the
// camera's clock set back or forward 10 s 2 s into a freeze; the wall clock
// forward 1.5 s 2 s into a freeze. Every picture is stored within 200 ms of
// when the camera sent it, on the server's wall clock of that moment, plus
// its calm delay, but those the rules let off their time: from a step
// forward of the wall clock to the key frame the camera sent after it, and
// those that waited across it; and none is stored closer to the one before
// it than a quarter of how the camera sent them. No row ends more than 200 ms
// after its file was last written.
TEST_F(StoredTimesRun, StepsOfBothClocksThatComeTogetherKeepThePicturesTimes) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "a preloaded clock cannot come before the sanitizer's runtime";
  test_support::FakeWallClock wall(dir_.File("wall-offset"));
  test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment(&wall));
  ASSERT_TRUE(WaitForRows(server.Pid(), 2)) << "no fragment was recorded";
  const std::size_t calmRows = Fragments().size();
  const std::int64_t zeroUs = camera_.ClipZeroWallUs();
  ASSERT_GT(zeroUs, 0);

  struct Span {
    std::int64_t fromUs;  // by the test's clock, which no step moves
    std::int64_t toUs;
  };
  struct Walk {
    std::string name;
    Span span;
    std::vector<Span> loose;  // the pictures sent within may be off their time
  };
  std::vector<Walk> walks;
  struct Step {
    std::int64_t atUs;
    std::int64_t byUs;
  };
  std::vector<Step> wallSteps;
  const auto stepWall = [&](std::int64_t byUs) {
    wallSteps.push_back({NowUs(), byUs});
    wall.Step(byUs);
  };
  // Where the camera sends its next key frame, after a moment.
  const auto nextKeyUs = [zeroUs](std::int64_t afterUs) {
    return zeroUs + ((afterUs - zeroUs) / 1'000'000 + 1) * 1'000'000;
  };
  const auto goOn = [&](Walk walk) {
    const std::size_t before = Fragments().size();
    const bool went = WaitForRows(server.Pid(), before + 3);
    walk.span.toUs = NowUs();
    walks.push_back(std::move(walk));
    return went;
  };
  for (const std::int64_t jumpUs : {10'000'000, -10'000'000}) {
    // 0.4 s past a key frame.
    Hold(std::chrono::microseconds(nextKeyUs(NowUs()) + 400'000 - NowUs()));
    Walk walk{"wall_forward_5s_camera_" + std::to_string(jumpUs / 1'000'000) + "s", {NowUs(), 0}, {}};
    stepWall(5'000'000);
    Hold(std::chrono::milliseconds(3));
    camera_.StepClock(jumpUs);
    walk.loose.push_back({wallSteps.back().atUs - 100'000, nextKeyUs(wallSteps.back().atUs)});
    ASSERT_TRUE(goOn(std::move(walk))) << "the recording did not go on";
  }
  for (const std::int64_t jumpUs : {-10'000'000, 10'000'000}) {
    Walk walk{"camera_" + std::to_string(jumpUs / 1'000'000) + "s_in_a_freeze", {NowUs(), 0}, {}};
    server.Signal(SIGSTOP);
    Hold(std::chrono::seconds(2));
    camera_.StepClock(jumpUs);
    Hold(std::chrono::seconds(4));
    server.Signal(SIGCONT);
    ASSERT_TRUE(goOn(std::move(walk))) << "the recording did not go on";
  }
  {
    Walk walk{"wall_forward_1.5s_in_a_freeze", {NowUs(), 0}, {}};
    server.Signal(SIGSTOP);
    Hold(std::chrono::seconds(2));
    stepWall(1'500'000);
    walk.loose.push_back({walk.span.fromUs, wallSteps.back().atUs});
    Hold(std::chrono::seconds(4));
    server.Signal(SIGCONT);
    ASSERT_TRUE(goOn(std::move(walk))) << "the recording did not go on";
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);

  const auto offsetAt = [&wallSteps](std::int64_t atUs) {
    std::int64_t offsetUs = 0;
    for (const Step& step : wallSteps) offsetUs += step.atUs <= atUs ? step.byUs : 0;
    return offsetUs;
  };
  for (const local_arc::FragmentInfo& row : Fragments()) {
    const std::int64_t writtenUs = ModifiedUs(archive_ + "/" + row.path);
    ASSERT_NE(writtenUs, INT64_MIN) << row.path;
    EXPECT_LE(row.endUs - (writtenUs + offsetAt(writtenUs)), 200'000) << row.path << " ends after its writing";
  }
  const std::vector<test_support::CountedPicture> pictures = test_support::CountedPictures(archive_, "1", 1);
  ASSERT_GT(pictures.size(), 500u);
  const auto sentOf = [zeroUs](const test_support::CountedPicture& p) {
    return zeroUs + p.number * test_support::kCounterFrameUs;
  };
  const auto delayOf = [&](const test_support::CountedPicture& p) {
    return p.storedUs - (sentOf(p) + offsetAt(sentOf(p)));
  };
  const std::int64_t calmUs = CalmDelayUs(pictures, calmRows, delayOf);
  for (const Walk& walk : walks) {
    int off = 0;
    int count = 0;
    int squeezed = 0;
    std::int64_t worstUs = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const test_support::CountedPicture& picture = pictures[i];
      const std::int64_t sentUs = sentOf(picture);
      if (sentUs < walk.span.fromUs || sentUs >= walk.span.toUs) continue;
      // Within a fragment, no closer than a quarter of how the camera sent them.
      if (i > 0 && pictures[i - 1].fragment == picture.fragment &&
          picture.storedUs - pictures[i - 1].storedUs < (sentUs - sentOf(pictures[i - 1])) / 4 && squeezed++ < 3) {
        ADD_FAILURE() << walk.name << ": picture " << picture.number << " stored "
                      << picture.storedUs - pictures[i - 1].storedUs << " us after the one before";
      }
      if (std::any_of(walk.loose.begin(), walk.loose.end(),
                      [sentUs](const Span& s) { return sentUs >= s.fromUs && sentUs < s.toUs; })) {
        continue;
      }
      ++count;
      const std::int64_t offUs = delayOf(picture) - calmUs;
      worstUs = std::max(worstUs, std::abs(offUs));
      if (std::abs(offUs) > 200'000 && off++ < 3) {
        ADD_FAILURE() << walk.name << ": picture " << picture.number << " stored " << offUs / 1000
                      << " ms off its time";
      }
    }
    RecordProperty(walk.name + "_pictures", count);
    RecordProperty(walk.name + "_off_200ms", off);
    RecordProperty(walk.name + "_worst_off_us", static_cast<int>(worstUs));
    RecordProperty(walk.name + "_squeezed", squeezed);
    std::cerr << walk.name << ": " << off << " of " << count << " pictures more than 200 ms off, at most "
              << worstUs / 1000 << " ms; " << squeezed << " squeezed\n";
  }
  if (HasFailure()) std::cerr << "The server's log:\n" << test_support::ReadFile(dir_.File("server.log"));
  RecordProperty("calm_delay_us", static_cast<int>(calmUs));
}

// The camera sends nothing for 10 s, from 0.4 s after a key frame (so that
// the first picture after the silence is not a key frame), while the
// server's wall clock (a preloaded fake clock) is set back 30 s or 2 s
// halfway through. The silence keeps its length in the recording: the row
// before it ends with the last picture before it, and the next row starts
// after it, at the first key frame after it; the pictures after it are stored
// at their times on the recording's time line, which runs ahead of the wall
// clock by the step and catches up by a tenth of the time recorded; no
// picture is stored before its capture nor two at one time; and the silence
// is logged once. Before, the fragment after the silence took the lead up by
// the silence's length: the silence was gone from the recording, and every
// later picture was stored 10 s before its capture.
// Once more with the camera unplugged, without the sender reports that a
// stalled encoder's camera sends on (only where two of those lie more than
// 5 s apart does its read time out): the server's read times out after 5 s,
// FFmpeg's parser hands on the picture it kept, and the first picture after
// the silence comes from a new parser without a time. Before, it took the
// time of the picture before the silence, and was stored 1 us after it.
struct SilentStep {
  std::int64_t stepUs;
  bool unplugged;
};
void PrintTo(const SilentStep& step, std::ostream* out) {
  *out << step.stepUs / 1000 << " ms" << (step.unplugged ? ", unplugged" : "");
}
class SilentCameraRun : public StoredTimesRun, public ::testing::WithParamInterface<SilentStep> {};

TEST_P(SilentCameraRun, ASilenceKeepsItsLengthWhenTheWallClockIsSetBackInIt) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "a preloaded clock cannot come before the sanitizer's runtime";
  const std::int64_t stepUs = GetParam().stepUs;
  constexpr std::int64_t kSilenceUs = 10'000'000;
  test_support::FakeWallClock wall(dir_.File("wall-offset"));
  test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_}, Environment(&wall));
  ASSERT_TRUE(WaitForRows(server.Pid(), 2)) << "no fragment was recorded";
  const std::size_t calmRows = Fragments().size();
  const std::int64_t zeroUs = camera_.ClipZeroWallUs();
  ASSERT_GT(zeroUs, 0);
  // 0.4 s past a key frame (one a second).
  Hold(std::chrono::microseconds(zeroUs + ((NowUs() - zeroUs) / 1'000'000 + 1) * 1'000'000 + 400'000 - NowUs()));
  const std::int64_t askedUs = NowUs();
  if (GetParam().unplugged) {
    camera_.Unplug(kSilenceUs);
  } else {
    camera_.Silence(kSilenceUs);
  }
  Hold(std::chrono::microseconds(kSilenceUs / 2));
  wall.Step(stepUs);
  Hold(std::chrono::microseconds(kSilenceUs / 2));
  const std::size_t before = Fragments().size();
  ASSERT_TRUE(WaitForRows(server.Pid(), before + 3)) << "the recording did not go on";
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  const std::string log = test_support::ReadFile(dir_.File("server.log"));
  int holes = 0;
  for (std::size_t at = log.find(", a new fragment starts"); at != std::string::npos;
       at = log.find(", a new fragment starts", at + 1)) {
    ++holes;
  }
  EXPECT_EQ(holes, 1) << "the silence logged once";

  const std::vector<test_support::CountedPicture> pictures = test_support::CountedPictures(archive_, "1", 1);
  ASSERT_GT(pictures.size(), 150u);
  const auto sentOf = [zeroUs](const test_support::CountedPicture& p) {
    return zeroUs + p.number * test_support::kCounterFrameUs;
  };
  const auto delayOf = [&](const test_support::CountedPicture& p) { return p.storedUs - sentOf(p); };
  const std::int64_t calmUs = CalmDelayUs(pictures, calmRows, delayOf);
  // The silence as the camera kept it, from the pictures recorded: the last
  // before it is the one before the widest gap in their numbers. (On a busy
  // machine the test may run a while after reading the clock before the
  // camera falls silent.)
  std::size_t last = 0;
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    if (pictures[i].number - pictures[i - 1].number > pictures[last + 1].number - pictures[last].number) last = i - 1;
  }
  const std::int64_t silentFromUs = sentOf(pictures[last]) + test_support::kCounterFrameUs;
  // (The gap is the silence asked for, not some other.)
  ASSERT_GT(silentFromUs, askedUs - 1'000'000) << "a gap before the silence was asked for";
  ASSERT_LT(silentFromUs, askedUs + kSilenceUs / 2) << "no silence after it was asked for";
  const std::int64_t silentToUs = silentFromUs + kSilenceUs;
  // The first picture after it.
  std::size_t first = pictures.size();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (sentOf(pictures[i]) >= silentToUs && first == pictures.size()) first = i;
  }
  ASSERT_LT(first, pictures.size()) << "no picture after the silence";
  ASSERT_NE(pictures[last].fragment, pictures[first].fragment) << "one fragment spans the silence";
  const std::vector<local_arc::FragmentInfo> rows = Fragments();
  const local_arc::FragmentInfo& rowBefore = rows[pictures[last].fragment];
  const local_arc::FragmentInfo& rowAfter = rows[pictures[first].fragment];
  // The hole: from the last picture before the silence (and its length) to
  // the first key frame after it, which the next row starts with.
  const std::int64_t holeFromUs = rowBefore.endUs - pictures[last].storedUs;
  const std::int64_t holeUs = rowAfter.startUs - rowBefore.endUs;
  const std::int64_t firstKeyUs = zeroUs + ((silentToUs - zeroUs + 999'999) / 1'000'000) * 1'000'000;
  EXPECT_LE(holeFromUs, test_support::kCounterFrameUs + 200'000) << "the row before the silence ends after it began";
  EXPECT_NEAR(static_cast<double>(holeUs), static_cast<double>(firstKeyUs - sentOf(pictures[last])), 200'000)
      << "the hole in the index against the silence up to the first key frame after it";
  // After it: on the recording's time line, less what the lead took up since.
  int off = 0;
  int squeezed = 0;
  std::int64_t worstUs = 0;
  for (std::size_t i = first; i < pictures.size(); ++i) {
    const std::int64_t offUs = delayOf(pictures[i]) - calmUs;
    const std::int64_t takenUpToUs = (sentOf(pictures[i]) - silentToUs) / 10;
    const std::int64_t beyondUs = offUs > 0 ? offUs : std::max<std::int64_t>(0, -offUs - takenUpToUs);
    worstUs = std::max(worstUs, beyondUs);
    if (beyondUs > 200'000 && off++ < 3) {
      ADD_FAILURE() << "picture " << pictures[i].number << " stored " << offUs / 1000 << " ms off its time";
    }
  }
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    const std::int64_t sentStepUs = sentOf(pictures[i]) - sentOf(pictures[i - 1]);
    if (pictures[i].storedUs - pictures[i - 1].storedUs < sentStepUs / 4 && squeezed++ < 3) {
      ADD_FAILURE() << "picture " << pictures[i].number << " stored " << pictures[i].storedUs - pictures[i - 1].storedUs
                    << " us after the one before";
    }
  }
  RecordProperty("hole_start_after_last_picture_us", static_cast<int>(holeFromUs));
  RecordProperty("hole_us", static_cast<int>(holeUs));
  RecordProperty("silence_to_key_frame_us", static_cast<int>(firstKeyUs - sentOf(pictures[last])));
  RecordProperty("after_off_200ms", off);
  RecordProperty("after_worst_off_us", static_cast<int>(worstUs));
  std::cerr << "wall set back " << -stepUs / 1000 << " ms in a 10-s silence: the row before ends " << holeFromUs / 1000
            << " ms after the last picture, a hole of " << holeUs / 1000 << " ms (silence to key frame "
            << (firstKeyUs - sentOf(pictures[last])) / 1000 << " ms); after it " << off << " of "
            << pictures.size() - first << " pictures more than 200 ms off, at most " << worstUs / 1000 << " ms; "
            << squeezed << " squeezed\n";
  if (HasFailure()) std::cerr << "The server's log:\n" << log;
}

INSTANTIATE_TEST_SUITE_P(WallSetBack, SilentCameraRun,
                         ::testing::Values(SilentStep{-30'000'000, false}, SilentStep{-2'000'000, false},
                                           SilentStep{-2'000'000, true}),
                         [](const ::testing::TestParamInfo<SilentStep>& step) {
                           return std::to_string(-step.param.stepUs / 1'000'000) + "s" +
                                  (step.param.unplugged ? "_unplugged" : "");
                         });

}  // namespace
