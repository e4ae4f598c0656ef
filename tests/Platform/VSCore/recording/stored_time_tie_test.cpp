// The tie of a camera's packets to the wall clock, on its own: a camera
// whose clocks and packets a script moves, against the time each picture
// should be stored at (the wall clock at its capture plus its calm delay).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "stored_time_tie.h"

namespace {

constexpr std::int64_t kFrameUs = 40'000;
constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kDelayUs = 50'000;  // on the way, when calm

// Packets followed by a tie as the recorder follows them: the tie reads the
// clocks at each arrival (and goes back from the wall clock the input names
// to the monotonic instant), and the packets after a quiet wait until the
// tie tells it, to be followed anew. Each packet is placed once, in the
// order they came.
class Follower {
 public:
  using Placed = vs_core::StoredTimeTie::Placed;
  // Of the packets given so far, the number and placing of each as it is
  // placed.
  std::function<void(std::size_t, const Placed&)> onPlaced;

  // arrivalWallUs: as the input names it (INT64_MIN: read as it is taken).
  void Follow(bool video, bool key, std::int64_t decodeUs, const vs_core::ClockReading& reading, bool tight = true,
              std::int64_t arrivalWallUs = INT64_MIN) {
    Take({given_++, video, key, decodeUs, reading, tight, arrivalWallUs}, true);
  }
  // The placing of the latest packet given; a default one while it is held.
  const Placed& Latest() const { return latest_; }
  vs_core::StoredTimeTie& Tie() { return tie_; }
  const std::vector<std::int64_t>& Steps() const { return steps_; }

 private:
  struct Packet {
    std::size_t number;
    bool video;
    bool key;
    std::int64_t decodeUs;
    vs_core::ClockReading reading;
    bool tight;
    std::int64_t arrivalWallUs;
  };
  void Take(const Packet& packet, bool fresh) {
    const vs_core::StoredTimeTie::Reading read = tie_.Read(packet.reading, packet.tight);
    if (fresh && read.stepUs != 0) steps_.push_back(read.stepUs);
    const Placed placed = tie_.Follow(packet.video, packet.key, packet.decodeUs,
                                      vs_core::PacketMonotonicUs(packet.arrivalWallUs, read.now));
    latest_ = Placed();
    if (placed.held || placed.rewind || !held_.empty()) {
      held_.push_back(packet);
      if (!placed.rewind) return;
      std::vector<Packet> again;
      again.swap(held_);
      tie_.Rewind();
      for (const Packet& p : again) Take(p, false);
      return;
    }
    latest_ = placed;
    if (onPlaced) onPlaced(packet.number, placed);
  }

  vs_core::StoredTimeTie tie_;
  std::size_t given_ = 0;
  std::vector<Packet> held_;
  std::vector<std::int64_t> steps_;
  Placed latest_;
};

// A camera of 25 pictures a second, a key frame each second, its packets
// 50 ms on the way; the tie reads the clocks at each arrival, as the
// recorder does.
class Camera {
 public:
  Camera() {
    follower_.onPlaced = [this](std::size_t number, const vs_core::StoredTimeTie::Placed& placed) {
      Place(number, placed);
    };
  }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  struct Frame {
    std::int64_t idealUs;   // the wall clock at its capture, plus the calm delay
    std::int64_t storedUs;  // where the tie stored it
    bool cut;               // a fragment starts with it
    bool wentBack;          // the tie saw the source's time go back at it
    bool lost;              // the tie saw that pictures before it were lost
    std::int64_t decodeUs;
    std::int64_t arrivalWallUs;  // the wall clock as the tie took it
    // Where the rules let it off its time: it waited across a step of the
    // wall clock (when the step came among those that waited is not
    // known), or came after a step forward of the wall clock before the key
    // frame that follows it.
    bool loose;
    // Among pictures out of order, or the one after them: stored after the
    // one before it, as the order allows.
    bool disordered;
  };

  // Pictures captured over the span, each taken as it arrives.
  void Run(std::int64_t spanUs) {
    for (const std::int64_t endUs = captureUs_ + spanUs; captureUs_ < endUs; captureUs_ += kFrameUs) {
      Take(captureUs_ + kDelayUs, Capture());
    }
  }
  // Pictures captured over the span wait (a frozen server) and arrive
  // together at its end, the wall clock set forward by stepUs meanwhile and
  // the camera's clock by jumpUs jumpAtUs into the span; of them, only
  // those captured in the first keptUs (-1: all) arrive, the rest are lost
  // (a buffer on the way overflowed).
  void Wait(std::int64_t spanUs, std::int64_t stepUs = 0, std::int64_t keptUs = -1, std::int64_t jumpAtUs = 0,
            std::int64_t jumpUs = 0) {
    std::vector<Pending> waited;
    const std::int64_t keptEndUs = keptUs < 0 ? INT64_MAX : captureUs_ + keptUs;
    const std::int64_t jumpAtMonoUs = captureUs_ + jumpAtUs;
    for (const std::int64_t endUs = captureUs_ + spanUs; captureUs_ < endUs; captureUs_ += kFrameUs) {
      if (jumpUs != 0 && captureUs_ >= jumpAtMonoUs) {
        sourceUs_ += jumpUs;
        jumpUs = 0;
      }
      if (captureUs_ < keptEndUs) waited.push_back(Capture());
    }
    epochUs_ += stepUs;
    std::int64_t arrivalUs = captureUs_ + kDelayUs;
    loose_ = stepUs != 0;
    for (const Pending& pending : waited) Take(arrivalUs++, pending);
    loose_ = false;
  }
  // The next pictures, but the first count of them come after the one that
  // follows them.
  void OutOfOrder(int count) {
    std::vector<std::pair<std::int64_t, Pending>> late;
    for (int i = 0; i < count; ++i, captureUs_ += kFrameUs) late.push_back({captureUs_ + kDelayUs, Capture()});
    std::int64_t arrivalUs = captureUs_ + kDelayUs;
    Take(arrivalUs, Capture());
    captureUs_ += kFrameUs;
    for (const auto& [dueUs, pending] : late) Take(std::max(dueUs, ++arrivalUs), pending);
    for (std::size_t i = frames_.size() - late.size() - 1; i < frames_.size(); ++i) frames_[i].disordered = true;
    disorderedNext_ = true;
  }
  // The next picture comes after the one that follows it, with the
  // pictures of a wait (a frozen server) that begins just then.
  void OutOfOrderIntoWait(std::int64_t spanUs) {
    std::vector<Pending> waited = {Capture()};
    captureUs_ += kFrameUs;
    Take(captureUs_ + kDelayUs, Capture());
    captureUs_ += kFrameUs;
    for (const std::int64_t endUs = captureUs_ + spanUs; captureUs_ < endUs; captureUs_ += kFrameUs) {
      waited.push_back(Capture());
    }
    std::int64_t arrivalUs = captureUs_ + kDelayUs;
    for (const Pending& pending : waited) Take(arrivalUs++, pending);
    // The one that came ahead, the late one, and the one after it.
    for (std::size_t i = frames_.size() - waited.size() - 1; i < frames_.size() - waited.size() + 2; ++i) {
      frames_[i].disordered = true;
    }
  }
  void StepWall(std::int64_t us) {
    epochUs_ += us;
    untilKey_ = untilKey_ || us > 0;
  }
  void JumpSource(std::int64_t us) { sourceUs_ += us; }
  // The next reading is held up between its clocks (not tight): its
  // monotonic time is off by errorUs.
  void HoldUpNextReading(std::int64_t errorUs) { heldUpUs_ = errorUs; }

  const std::vector<Frame>& Frames() const { return frames_; }
  const std::vector<std::int64_t>& Steps() const { return follower_.Steps(); }

 private:
  struct Pending {
    std::int64_t decodeUs;
    bool key;
    std::int64_t idealUs;
  };

  Pending Capture() const {
    const std::int64_t sinceUs = captureUs_ - kStartUs;
    return {sinceUs + sourceUs_, sinceUs % kSecondUs == 0, captureUs_ + kDelayUs + epochUs_};
  }

  // The input names the arrival by the wall clock; the recorder reads the
  // clocks as it takes the packet.
  void Take(std::int64_t arrivalMonoUs, const Pending& pending) {
    untilKey_ = untilKey_ && !pending.key;
    taken_.push_back({pending, arrivalMonoUs + epochUs_, loose_ || untilKey_, disorderedNext_});
    disorderedNext_ = false;
    const bool tight = heldUpUs_ == 0;
    const vs_core::ClockReading reading{arrivalMonoUs + epochUs_, arrivalMonoUs - heldUpUs_};
    heldUpUs_ = 0;
    follower_.Follow(true, pending.key, pending.decodeUs, reading, tight, arrivalMonoUs + epochUs_);
  }

  struct Taken {
    Pending pending;
    std::int64_t arrivalWallUs;
    bool loose;
    bool disordered;
  };

  void Place(std::size_t number, const vs_core::StoredTimeTie::Placed& placed) {
    const Taken& taken = taken_[number];
    // The pictures of the first second are written with the tie it
    // learnt.
    if (!placed.young) {
      for (; settled_ < frames_.size(); ++settled_) {
        frames_[settled_].storedUs = follower_.Tie().StoredUs(true, frames_[settled_].decodeUs);
      }
      ++settled_;
    }
    frames_.push_back({taken.pending.idealUs, placed.storedUs, placed.cut, placed.wentBack, placed.lost,
                       taken.pending.decodeUs, taken.arrivalWallUs, taken.loose, taken.disordered});
  }

  static constexpr std::int64_t kStartUs = 1'000'000;
  Follower follower_;
  std::vector<Taken> taken_;
  std::int64_t captureUs_ = kStartUs;  // monotonic
  std::int64_t epochUs_ = 1'700'000'000'000'000;
  std::int64_t sourceUs_ = 0;
  std::int64_t heldUpUs_ = 0;
  std::vector<Frame> frames_;
  std::size_t settled_ = 0;      // the frames before are stored for good
  bool loose_ = false;           // the pictures taken wait across a step of the wall clock
  bool untilKey_ = false;        // a step forward of the wall clock waits for a key frame
  bool disorderedNext_ = false;  // the next picture follows pictures out of order
};

// Each case: the steps of the wall clock the tie saw, the fragments it
// started, the pictures at which it saw the source's time go back and those
// after which it saw pictures lost, how far any picture (and the last) is
// stored from where it should be (but where the rules let it off), that no
// picture is stored more than 200 ms after it came (beyond the lead a step
// back of the wall clock leaves), and that the stored times rise by about
// the camera's spacing (no squeeze, never back; a hole only where pictures
// were lost; pictures out of order go after those before them).
TEST(StoredTimeTie, KeepsThePicturesTimesThroughWaitsJumpsAndSteps) {
  struct Case {
    std::string name;
    std::function<void(Camera&)> script;
    std::vector<std::int64_t> steps;
    int cuts;
    std::int64_t offUs;           // at most, of every picture
    std::int64_t lastOffUs = -1;  // at most, of the last picture; -1: as offUs
    int backs = 0;                // pictures at which the source's time went back
    int losses = 0;               // pictures after which pictures were lost
    std::int64_t leadUs = 0;      // that a step back of the wall clock leaves
    std::int64_t gapUs = 0;       // a gap in the stored times, where a delay is taken as it is
  };
  const std::int64_t kLeadAfterStepBackUs = 3 * kSecondUs;
  std::vector<Case> cases = {
      {"calm", [](Camera& c) { c.Run(10 * kSecondUs); }, {}, 0, 0},
      {"a 30-s freeze",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.Wait(30 * kSecondUs);
         c.Run(10 * kSecondUs);
       },
       {},
       0,
       20'000},
      {"the camera's clock jumps 5 s",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.JumpSource(5 * kSecondUs);
         c.Run(5 * kSecondUs);
       },
       {},
       0,
       0},
      {"the wall clock set forward 2 s",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.StepWall(2 * kSecondUs);
         c.Run(5 * kSecondUs);
       },
       {2 * kSecondUs},
       1,
       0},
      {"the wall clock set forward 147 ms",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.StepWall(147'000);
         c.Run(5 * kSecondUs);
       },
       {147'000},
       1,
       0},
      // A small step of the wall clock while the packets wait re-ties
      // nothing: the pictures that waited keep their spacing, and the stored
      // times catch up with the wall clock once the wait is over.
      {"a 30-s freeze, the wall clock set forward 147 ms meanwhile",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.Wait(30 * kSecondUs, 147'000);
         c.Run(10 * kSecondUs);
       },
       {147'000},
       0,
       200'000,
       1'000},
      // A reading held up between the clocks tells no step, and its arrival
      // is placed by the wall clock's reading; the first, before there is
      // any to compare it with, may place the first seconds by as much as it
      // was held up.
      {"a reading held up 147 ms",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.HoldUpNextReading(147'000);
         c.Run(5 * kSecondUs);
       },
       {},
       0,
       0},
      {"the first reading held up 147 ms",
       [](Camera& c) {
         c.HoldUpNextReading(147'000);
         c.Run(10 * kSecondUs);
       },
       {},
       0,
       147'000},
      // The stored times go on ahead of the wall clock, by the step at most.
      {"the wall clock set back 3 s",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.StepWall(-3 * kSecondUs);
         c.Run(10 * kSecondUs);
       },
       {-3 * kSecondUs},
       0,
       kLeadAfterStepBackUs,
       -1,
       0,
       0,
       kLeadAfterStepBackUs},
      // A step back before the key frame that a step forward waits for
      // takes that step back first: nothing is stored on the clock it set,
      // and no lead is left.
      {"the wall clock set forward 455 ms, then back 327 ms before the key frame",
       [](Camera& c) {
         c.Run(5'300'000);
         c.StepWall(455'000);
         c.Run(400'000);
         c.StepWall(-327'000);
         c.Run(5 * kSecondUs);
       },
       {455'000, -327'000},
       1,
       0},
      // A jump of the camera's clock is no time that passed: the lead the
      // step left shrinks by the pictures' spacing, not by the jump.
      {"the wall clock set back 3 s, then the camera's clock jumps 5 s",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.StepWall(-3 * kSecondUs);
         c.Run(2 * kSecondUs);
         c.JumpSource(5 * kSecondUs);
         c.Run(5 * kSecondUs);
       },
       {-3 * kSecondUs},
       0,
       kLeadAfterStepBackUs,
       -1,
       0,
       0,
       kLeadAfterStepBackUs},
      // Set back, the camera's clock is tied anew at once, as after a jump
      // forward: its packets did not wait.
      {"the camera's clock set back 10 s within a group",
       [](Camera& c) {
         c.Run(5 * kSecondUs + 480'000);
         c.JumpSource(-10 * kSecondUs);
         c.Run(5 * kSecondUs);
       },
       {},
       0,
       0,
       -1,
       1},
      {"the camera's clock set back 10 s twice",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.JumpSource(-10 * kSecondUs);
         c.Run(3 * kSecondUs);
         c.JumpSource(-10 * kSecondUs);
         c.Run(5 * kSecondUs);
       },
       {},
       0,
       0,
       -1,
       2},
      // The pictures that waited keep their spacing; the first after the
      // hole is tied anew at once, and tells of the loss.
      {"a 30.5-s freeze, the socket full after 20 s",
       [](Camera& c) {
         c.Run(5 * kSecondUs);
         c.Wait(30'500'000, 0, 20 * kSecondUs);
         c.Run(10 * kSecondUs);
       },
       {},
       0,
       20'000,
       -1,
       0,
       1},
  };
  // Set back while nothing came (a frozen server's socket lost it all): the
  // hole keeps its length, and the lead is taken up by a tenth of the time
  // recorded after it (0.5 s of 0.7 in the 5 s after it).
  cases.push_back({"the wall clock set back 0.7 s in a 13-s silence",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs);
                     c.Wait(13 * kSecondUs, -700'000, 0);
                     c.Run(5 * kSecondUs);
                   },
                   {-700'000},
                   0,
                   700'000,
                   210'000,
                   0,
                   0,
                   700'000,
                   13 * kSecondUs});
  // Times that go back are a step back of the camera's clock, whatever its
  // size, where the pictures after it stay back or go on at the camera's
  // pace from there: tied anew at once.
  for (const std::int64_t backUs :
       {std::int64_t{60'000}, std::int64_t{300'000}, std::int64_t{500'000}, kSecondUs, 2 * kSecondUs, 5 * kSecondUs}) {
    cases.push_back({"the camera's clock set back " + std::to_string(backUs / 1000) + " ms",
                     [backUs](Camera& c) {
                       c.Run(5 * kSecondUs + 200'000);
                       c.JumpSource(-backUs);
                       c.Run(5 * kSecondUs);
                     },
                     {},
                     0,
                     0,
                     -1,
                     1});
  }
  // Pictures that come after the next one and go on from the latest before
  // them are out of order: nothing steps. More than three that stay back
  // are taken for a step back.
  for (const int count : {1, 3, 4}) {
    cases.push_back({std::to_string(count) + " pictures out of order",
                     [count](Camera& c) {
                       c.Run(5 * kSecondUs + 200'000);
                       c.OutOfOrder(count);
                       c.Run(5 * kSecondUs);
                     },
                     {},
                     0,
                     (count + 1) * kFrameUs + 1'000,
                     0,
                     count > 3 ? 1 : 0});
  }
  // A step back told among pictures out of order: the picture that goes on
  // past where the times went back from is two spacings after the last
  // that went back, as the one between comes later.
  cases.push_back({"the camera's clock set back 100 ms, a picture out of order right after",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs + 200'000);
                     c.JumpSource(-100'000);
                     c.Run(2 * kFrameUs);
                     c.OutOfOrder(1);
                     c.Run(5 * kSecondUs);
                   },
                   {},
                   0,
                   2 * kFrameUs + 1'000,
                   0,
                   1});
  // A step back shorter than the spacing (a delay that grew) is no pace of
  // the camera's: a step back soon after it is told as alone.
  cases.push_back({"the camera's clock set back 10 ms, then 100 ms",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs + 200'000);
                     c.JumpSource(-10'000);
                     c.Run(5 * kFrameUs);
                     c.JumpSource(-100'000);
                     c.Run(5 * kSecondUs);
                   },
                   {},
                   0,
                   10'000,
                   10'000,
                   1});
  // Out of order as the server froze: the picture that came late waited
  // with those after it, which keep their spacing.
  cases.push_back({"a picture out of order into an 8-s freeze",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs + 200'000);
                     c.OutOfOrderIntoWait(8 * kSecondUs);
                     c.Run(5 * kSecondUs);
                   },
                   {},
                   0,
                   2 * kFrameUs + 1'000,
                   0});
  // Steps that come together: each is followed as it would be alone. A
  // step forward of the wall clock followed at once by one of the camera's
  // clock, before the key frame that the wall clock's waits for.
  for (const std::int64_t jumpUs : {10 * kSecondUs, -10 * kSecondUs}) {
    cases.push_back({"the wall clock forward 5 s, then the camera's clock by " + std::to_string(jumpUs / kSecondUs) +
                         " s before the key frame",
                     [jumpUs](Camera& c) {
                       c.Run(5 * kSecondUs + 480'000);
                       c.StepWall(5 * kSecondUs);
                       c.JumpSource(jumpUs);
                       c.Run(5 * kSecondUs);
                     },
                     {5 * kSecondUs},
                     1,
                     0,
                     -1,
                     jumpUs < 0 ? 1 : 0});
  }
  // The wall clock forward 5 s, and after the key frame that follows it the
  // camera's clock set back: tied anew on the new wall clock.
  cases.push_back({"the wall clock forward 5 s, the camera's clock back 10 s a second later",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs + 480'000);
                     c.StepWall(5 * kSecondUs);
                     c.Run(kSecondUs);
                     c.JumpSource(-10 * kSecondUs);
                     c.Run(5 * kSecondUs);
                   },
                   {5 * kSecondUs},
                   1,
                   0,
                   -1,
                   1});
  // The camera's clock forward 0.6 s near the end of a 6-s freeze, further
  // than its pictures come late: they would be stored ahead of their
  // arrival, and go on at the camera's pace instead.
  cases.push_back({"the camera's clock forward 0.6 s 5.8 s into a 6-s freeze",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs);
                     c.Wait(6 * kSecondUs, 0, -1, 5'800'000, 600'000);
                     c.Run(10 * kSecondUs);
                   },
                   {},
                   0,
                   20'000});
  // The camera's clock set back or forward 2 s into a 6-s freeze: the
  // pictures after the step waited as those before it, and keep their
  // spacing.
  for (const std::int64_t jumpUs : {10 * kSecondUs, -10 * kSecondUs}) {
    cases.push_back({"the camera's clock by " + std::to_string(jumpUs / kSecondUs) + " s 2 s into a 6-s freeze",
                     [jumpUs](Camera& c) {
                       c.Run(5 * kSecondUs);
                       c.Wait(6 * kSecondUs, 0, -1, 2 * kSecondUs, jumpUs);
                       c.Run(5 * kSecondUs);
                     },
                     {},
                     0,
                     20'000,
                     -1,
                     jumpUs < 0 ? 1 : 0});
  }
  // The wall clock set forward 1.5 s during a 6-s freeze (more than the
  // second a wait takes up): the pictures that waited keep their spacing,
  // those from the first key frame among them on the new wall clock.
  cases.push_back({"the wall clock forward 1.5 s during a 6-s freeze",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs);
                     c.Wait(6 * kSecondUs, 1'500'000);
                     c.Run(5 * kSecondUs);
                   },
                   {1'500'000},
                   1,
                   20'000});
  // The camera's clock set back 0.3 s among pictures a frozen server's full
  // socket lost: the pictures after the hole come 0.3 s later by the
  // camera's clock than it went on. Unseen, the step is a delay that did not
  // come back, taken as theirs once they come steadily, a second on.
  cases.push_back({"the camera's clock set back 0.3 s in a hole",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs);
                     c.Wait(6 * kSecondUs, 0, 2 * kSecondUs, 4 * kSecondUs, -300'000);
                     c.Run(10 * kSecondUs);
                   },
                   {},
                   0,
                   320'000,
                   1'000,
                   0,
                   1,
                   0,
                   300'000});
  // The camera's clock set back 0.3 s among pictures a frozen server's full
  // socket lost three pictures after the step: only the picture after the
  // hole tells it, and it tells nothing by the camera's pace. The three
  // times that went back were seen before (no gap they could fill): a step,
  // the pictures after the hole tied anew.
  cases.push_back({"the camera's clock set back 0.3 s three pictures before a hole",
                   [](Camera& c) {
                     c.Run(5 * kSecondUs);
                     c.Wait(6 * kSecondUs, 0, 2 * kSecondUs + 3 * kFrameUs, 2 * kSecondUs, -300'000);
                     c.Run(10 * kSecondUs);
                   },
                   {},
                   0,
                   20'000,
                   -1,
                   1,
                   1});
  for (const Case& c : cases) {
    Camera camera;
    c.script(camera);
    EXPECT_EQ(camera.Steps(), c.steps) << c.name;
    const std::vector<Camera::Frame>& frames = camera.Frames();
    int cuts = 0;
    int backs = 0;
    int losses = 0;
    std::int64_t offUs = 0;
    std::int64_t leastRiseUs = INT64_MAX;
    std::int64_t mostRiseUs = INT64_MIN;
    std::int64_t aheadUs = INT64_MIN;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      cuts += frames[i].cut ? 1 : 0;
      backs += frames[i].wentBack ? 1 : 0;
      losses += frames[i].lost ? 1 : 0;
      if (!frames[i].loose) offUs = std::max(offUs, std::abs(frames[i].storedUs - frames[i].idealUs));
      aheadUs = std::max(aheadUs, frames[i].storedUs - frames[i].arrivalWallUs);
      if (i == 0 || frames[i].cut || frames[i].lost || frames[i].disordered) continue;
      leastRiseUs = std::min(leastRiseUs, frames[i].storedUs - frames[i - 1].storedUs);
      mostRiseUs = std::max(mostRiseUs, frames[i].storedUs - frames[i - 1].storedUs);
    }
    EXPECT_LE(aheadUs, 200'000 + c.leadUs) << c.name << ": stored after it came";
    EXPECT_EQ(cuts, c.cuts) << c.name;
    EXPECT_EQ(backs, c.backs) << c.name;
    EXPECT_EQ(losses, c.losses) << c.name;
    EXPECT_LE(offUs, c.offUs) << c.name;
    EXPECT_LE(std::abs(frames.back().storedUs - frames.back().idealUs), c.lastOffUs < 0 ? c.offUs : c.lastOffUs)
        << c.name;
    EXPECT_GE(leastRiseUs, kFrameUs - 10'000) << c.name;
    EXPECT_LE(mostRiseUs, kFrameUs + 10'000 + c.gapUs) << c.name;
  }
}

// The camera's clock set back 0.3 s in a hole a frozen server's full socket
// left: the pictures after it, on time, are tied anew once their delay has
// not shrunk for a second. A picture out of order among them goes back and
// on without making that second start again.
TEST(StoredTimeTie, PicturesOutOfOrderLeaveAWaitAsItWas) {
  Camera camera;
  camera.Run(5 * kSecondUs);
  camera.Wait(6 * kSecondUs, 0, 2 * kSecondUs, 4 * kSecondUs, -300'000);
  const std::size_t resumed = camera.Frames().size();
  camera.Run(600'000);
  camera.OutOfOrder(1);
  camera.Run(5 * kSecondUs);
  const std::vector<Camera::Frame>& frames = camera.Frames();
  std::int64_t lastOffUs = 0;  // the latest picture stored more than 200 ms off, since the resume
  for (std::size_t i = resumed; i < frames.size(); ++i) {
    if (std::abs(frames[i].storedUs - frames[i].idealUs) > 200'000) lastOffUs = frames[i].idealUs;
  }
  EXPECT_LE(lastOffUs - frames[resumed].idealUs, kSecondUs + 2 * kFrameUs);
}

}  // namespace

// A fragment that starts after what an earlier run stored ahead of the wall
// clock moves the tie; a step of the camera's clock right after it goes on
// from where the pictures before it were moved to.
TEST(StoredTimeTie, AStepRightAfterAFragmentStartGoesOnFromWhereThePicturesWereMoved) {
  Follower follower;
  vs_core::StoredTimeTie& tie = follower.Tie();
  const std::int64_t epochUs = 1'700'000'000'000'000;
  std::int64_t storedUs = 0;
  const auto follow = [&](std::int64_t monoUs, std::int64_t decodeUs) {
    follower.Follow(true, decodeUs % kSecondUs == 0, decodeUs, {monoUs + epochUs, monoUs});
    storedUs = follower.Latest().storedUs;
  };
  std::int64_t monoUs = 1'000'000;
  for (std::int64_t decodeUs = 0; decodeUs < 2 * kSecondUs; decodeUs += kFrameUs, monoUs += kFrameUs) {
    follow(monoUs, decodeUs);
  }
  const std::int64_t movedUs = tie.StartFragment(storedUs, storedUs + 10 * kSecondUs);
  ASSERT_GT(movedUs, 10 * kSecondUs - kFrameUs);
  const std::int64_t lastUs = storedUs + movedUs;
  follow(monoUs, 2 * kSecondUs - 5 * kSecondUs);  // set back 5 s
  EXPECT_NEAR(storedUs, lastUs + kFrameUs, 1'000);
}

// The camera's clock set back while its packets waited, the sound going
// back first: each packet is stored within 200 ms of its time. Held by the
// network from the step on, the sound that went back keeps its place. In a
// frozen server's full socket, the pictures from the step on lost, the
// pictures after the hole take the tie the sound found for the step: the
// pace alone would place them on from the last picture, as if they waited.
TEST(StoredTimeTie, SoundThatWentBackAsItsPacketsWaitedKeepsItsPlace) {
  constexpr std::int64_t kPictureUs = 200'000;
  constexpr std::int64_t kSoundUs = 21'333;
  const std::int64_t epochUs = 1'700'000'000'000'000;
  const struct {
    const char* name;
    std::int64_t stepAtUs;  // the sound goes back first
    std::int64_t stepUs;
    std::int64_t heldFromUs;  // arrivals from here on wait until heldUntilUs
    std::int64_t heldUntilUs;
    std::int64_t lostFromUs;  // and from here on are lost
  } cases[] = {
      {"held by the network", 10'005'000, -350'000, 10'055'000, 12'005'000, INT64_MAX},
      {"lost in a frozen server's full socket", 13'883'000, -7'477'000, 12'152'000, 17'976'000, 14'028'000},
  };
  for (const auto& c : cases) {
    struct Packet {
      bool video;
      std::int64_t captureUs;
    };
    std::vector<Packet> packets;
    for (std::int64_t t = 0; t < 25 * kSecondUs; t += kPictureUs) packets.push_back({true, t});
    for (std::int64_t t = 0; t < 25 * kSecondUs; t += kSoundUs) packets.push_back({false, t});
    std::stable_sort(packets.begin(), packets.end(),
                     [](const Packet& a, const Packet& b) { return a.captureUs < b.captureUs; });
    Follower follower;
    std::vector<std::int64_t> captures;  // of the packets given
    std::int64_t worstUs = 0;
    follower.onPlaced = [&](std::size_t number, const Follower::Placed& placed) {
      if (captures[number] < 2 * kSecondUs) return;  // the tie's first seconds
      worstUs = std::max(worstUs, std::abs(placed.storedUs - (1'000'000 + captures[number] + kDelayUs + epochUs)));
    };
    for (const Packet& p : packets) {
      const std::int64_t decodeUs = p.captureUs + (p.captureUs >= c.stepAtUs ? c.stepUs : 0);
      std::int64_t arrivalUs = p.captureUs + kDelayUs;
      if (arrivalUs >= c.heldFromUs && arrivalUs < c.heldUntilUs) {
        if (arrivalUs >= c.lostFromUs) continue;
        arrivalUs = c.heldUntilUs;
      }
      arrivalUs += 1'000'000;
      captures.push_back(p.captureUs);
      follower.Follow(p.video, p.video && p.captureUs % kSecondUs == 0, decodeUs, {arrivalUs + epochUs, arrivalUs});
    }
    EXPECT_LE(worstUs, 200'000) << c.name;
  }
}

// The wall clock set back 1.3 s while the server stood still 6 s and its
// socket lost what came after the first 2: the lead the step left is behind
// its take-up, as the hole passed, and catches up. A fragment that starts
// just after what was stored (sound a little ahead of the pictures) leaves
// the take-up as it was, beyond what it moved.
TEST(StoredTimeTie, AFragmentStartLeavesTheTakeUpOfALeadAsItWas) {
  const std::int64_t epochUs = 1'700'000'000'000'000;
  const std::int64_t stepUs = -1'300'000;
  const std::int64_t movedUs = 1'000;
  const auto walk = [&](bool start) {
    Follower follower;
    vs_core::StoredTimeTie& tie = follower.Tie();
    for (std::int64_t captureUs = 0; captureUs < 14 * kSecondUs; captureUs += kFrameUs) {
      if (captureUs >= 7 * kSecondUs && captureUs < 11 * kSecondUs) continue;  // lost
      const bool waited = captureUs >= 5 * kSecondUs && captureUs < 11 * kSecondUs;
      const std::int64_t monoUs = 1'000'000 + (waited ? 11 * kSecondUs : captureUs + kDelayUs);
      const bool key = captureUs % kSecondUs == 0;
      follower.Follow(true, key, captureUs, {monoUs + epochUs + (monoUs >= 11 * kSecondUs ? stepUs : 0), monoUs});
      if (start && captureUs == 12 * kSecondUs) {
        const std::int64_t storedUs = follower.Latest().storedUs;
        EXPECT_EQ(tie.StartFragment(storedUs, storedUs + movedUs), movedUs + 1);
      }
    }
    return tie.StepLeadUs();
  };
  const std::int64_t leadUs = walk(false);
  EXPECT_GT(leadUs, 0);
  EXPECT_LE(walk(true), leadUs + movedUs + 1);
}

// The wall clock set back 2 s while the server stood still 12 s, and the
// camera's clock forward 9 s 0.2 s into it: the pictures after the jump,
// as far as the tie can tell, came after a hole and are held at their
// arrival, all at one instant. The lead is not taken up while they are
// held there: held after their writing, and the pictures that come on time
// after them would be held too.
TEST(StoredTimeTie, PicturesHeldAtTheirArrivalTakeNoLeadUp) {
  const std::int64_t epochUs = 1'700'000'000'000'000;
  constexpr std::int64_t kResumeUs = 15 * kSecondUs;
  Follower follower;
  std::int64_t lastUs = INT64_MIN;
  std::int64_t worstAfterUs = INT64_MIN;  // stored after it is written, beyond the lead
  std::int64_t leastRiseUs = INT64_MAX;   // of the pictures that come on time
  std::vector<std::int64_t> captures;
  std::int64_t wallUs = 0;  // as the latest packet came, when what waits for it is written
  follower.onPlaced = [&](std::size_t number, const Follower::Placed& placed) {
    const std::int64_t heldUs = std::max(placed.storedUs, lastUs + 1);  // as the recorder writes it
    worstAfterUs = std::max(worstAfterUs, heldUs - wallUs - follower.Tie().StepLeadUs());
    if (captures[number] >= kResumeUs + kSecondUs && lastUs != INT64_MIN) {
      leastRiseUs = std::min(leastRiseUs, heldUs - lastUs);
    }
    lastUs = heldUs;
  };
  for (std::int64_t captureUs = 0; captureUs < 25 * kSecondUs; captureUs += kFrameUs) {
    const std::int64_t decodeUs = captureUs + (captureUs >= 3'200'000 ? 9 * kSecondUs : 0);
    const std::int64_t monoUs = 1'000'000 + std::max(captureUs + kDelayUs, captureUs >= 3 * kSecondUs ? kResumeUs : 0);
    wallUs = monoUs + epochUs - (monoUs >= 1'000'000 + kResumeUs ? 2 * kSecondUs : 0);
    captures.push_back(captureUs);
    follower.Follow(true, captureUs % kSecondUs == 0, decodeUs, {wallUs, monoUs});
  }
  EXPECT_LE(worstAfterUs, 200'000);
  EXPECT_GE(leastRiseUs, kFrameUs - 10'000);
}

// Five pictures a second, the wall clock set back 0.5 s: a fragment that
// starts after a pause of the recording keeps the lead, however long the
// pause (it would be taken up by the pause, and the pause would be gone from
// the recording: a silence of the camera drawn as recorded).
TEST(StoredTimeTie, AFragmentStartKeepsALeadWhateverThePause) {
  constexpr std::int64_t kPictureUs = 200'000;
  const std::int64_t epochUs = 1'700'000'000'000'000;
  for (const std::int64_t pauseUs : {std::int64_t{0}, std::int64_t{300'000}, 10 * kSecondUs}) {
    Follower follower;
    vs_core::StoredTimeTie& tie = follower.Tie();
    std::int64_t storedUs = 0;
    std::int64_t lastStoredUs = 0;
    for (std::int64_t captureUs = 0; captureUs <= 5 * kSecondUs; captureUs += kPictureUs) {
      const std::int64_t monoUs = 1'000'000 + captureUs + kDelayUs;
      const std::int64_t wallUs = monoUs + epochUs - (captureUs >= 4 * kSecondUs ? 500'000 : 0);
      lastStoredUs = storedUs;
      follower.Follow(true, captureUs % kSecondUs == 0, captureUs, {wallUs, monoUs});
      storedUs = follower.Latest().storedUs;
    }
    const std::int64_t leadUs = tie.StepLeadUs();
    EXPECT_NEAR(leadUs, 380'000, 1'000);
    EXPECT_EQ(tie.StartFragment(storedUs, lastStoredUs - pauseUs), 0) << "a pause of " << pauseUs << " us";
    EXPECT_EQ(tie.StepLeadUs(), leadUs) << "a pause of " << pauseUs << " us";
  }
}

// The wall clock set forward 1.2 s before a key frame, and back 0.35 s
// after the key frame followed it but before its fragment started: the
// step forward is no pause of the recording, and the lead stays.
TEST(StoredTimeTie, AStepForwardFollowedAtAFragmentStartIsNoPause) {
  constexpr std::int64_t kPictureUs = 200'000;
  const std::int64_t epochUs = 1'700'000'000'000'000;
  Follower follower;
  vs_core::StoredTimeTie& tie = follower.Tie();
  std::int64_t storedUs = 0;
  std::int64_t lastStoredUs = 0;
  std::int64_t monoUs = 0;
  for (std::int64_t captureUs = 0; captureUs <= 5 * kSecondUs; captureUs += kPictureUs) {
    monoUs = 1'000'000 + captureUs + kDelayUs;
    const std::int64_t wallUs = monoUs + epochUs + (captureUs >= 4'800'000 ? 1'200'000 : 0);
    lastStoredUs = storedUs;
    follower.Follow(true, captureUs % kSecondUs == 0, captureUs, {wallUs, monoUs});
    storedUs = follower.Latest().storedUs;
  }
  EXPECT_EQ(tie.Read({monoUs + 1'000 + epochUs + 850'000, monoUs + 1'000}, true).stepUs, -350'000);
  tie.StartFragment(storedUs, lastStoredUs);
  EXPECT_NEAR(tie.StepLeadUs(), 350'000, 1'000);
}
