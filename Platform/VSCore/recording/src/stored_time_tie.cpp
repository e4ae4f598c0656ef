#include "stored_time_tie.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace vs_core {

namespace {
// How far back, by the source's clock, the least delayed packet is looked
// for: a burst of packets that waited while the server stood still keeps
// those from before it, whose delay was the network's alone.
constexpr std::int64_t kTieWindowUs = 5'000'000;
// And by the monotonic clock, for a source whose clock stands still.
constexpr std::int64_t kTieWindowMonoUs = 5'000'000;
// Stored times ahead of the least delayed arrival by more than this are tied
// anew at once; sound that follows the pictures' clock may lead its own
// arrivals a little more (the camera's pictures take longer to encode).
// Together with the slew, no stored time leads its writing by 200 ms.
constexpr std::int64_t kLeadUs = 100'000;
constexpr std::int64_t kFollowerLeadUs = 150'000;
// Behind the arrivals by more than this, outside a wait: the tie is taken
// anew at once; within it, the tie is slewed.
constexpr std::int64_t kBehindUs = 1'000'000;
// Arrivals that stood still this much longer than the source's time went
// on: the packets waited (a frozen server, a network that held them).
constexpr std::int64_t kWaitUs = 500'000;
// The source's time leaping ahead of its arrivals by more than this: its
// clock jumped.
constexpr std::int64_t kJumpUs = 1'000'000;
// Times that went back and stayed back for more packets than this: the
// source's clock was set back, not the disorder of a few of its packets.
constexpr int kDisorderPackets = 3;
// A wait whose packets have not come back to their delay this long after
// they resumed: the delay stays, and is taken as it is.
constexpr std::int64_t kWaitLimitUs = 60'000'000;
// Nor is it once the packets come steadily again: their delay has not
// shrunk by more than this for a second of the source's time (the backlog
// is gone; what delay is left is theirs).
constexpr std::int64_t kSteadyUs = 50'000;
// A source's clock is tied to the arrivals of its first second before its
// first fragment opens: a first key frame that came late (it is the largest
// picture) does not place the pictures after it.
constexpr std::int64_t kSettleUs = 1'000'000;
// The tie moves by at most a fifth of the source's time that passes, and the
// lead that a step back of the wall clock left shrinks by a tenth of it.
constexpr std::int64_t kSlewDivisor = 5;
constexpr std::int64_t kStepSlewDivisor = 10;
// The wall clock less the monotonic one changing by more than this is a step
// of the wall clock; a smaller change is followed like a drift.
constexpr std::int64_t kClockStepUs = 100'000;
}  // namespace

void StoredTimeTie::Restart() {
  waiting_ = false;
  soundRetied_ = false;
  tiedAtUs_ = INT64_MIN;
  kinds_[0] = KindTie();
  kinds_[1] = KindTie();
  doubts_[0] = Doubt();
  doubts_[1] = Doubt();
}

std::int64_t StoredTimeTie::KindTie::PaceUs() const {
  // The lower middle one: a picture the camera dropped makes one step
  // longer, a step of its clock back by less than a spacing one shorter,
  // and neither is its pace.
  std::array<std::int64_t, kPaceSteps> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  const auto first = std::upper_bound(sorted.begin(), sorted.end(), 0);  // none yet: 0
  if (first == sorted.end()) return 0;
  return *(first + (sorted.end() - first - 1) / 2);
}

std::int64_t StoredTimeTie::TargetUs(const KindTie& kind) const {
  return kind.offsets.front().offsetUs + epochUs_ + stepLeadUs_ - forwardStepUs_;
}

void StoredTimeTie::StartWait(std::int64_t arrivalMonoUs) {
  waiting_ = true;
  waitSinceUs_ = arrivalMonoUs;
  waitLowUs_ = INT64_MAX;
}

void StoredTimeTie::MoveLead(std::int64_t moveUs) {
  const int lead = videoLeads_ ? 1 : 0;
  kinds_[lead].tieUs += moveUs;
  doubts_[lead].before.tieUs += moveUs;
  // Sound follows the pictures' tie.
  for (int kind = 0; kind < 2; ++kind) {
    kinds_[kind].prevStoredUs += moveUs;
    doubts_[kind].before.prevStoredUs += moveUs;
  }
}

StoredTimeTie::Reading StoredTimeTie::Read(const ClockReading& reading, bool tight) {
  Reading read;
  read.now = reading;
  if (!tight) {
    // Held up between the clocks: its monotonic instant is known only within
    // the pause, while the wall clock was read at one. Until a tight reading
    // there is nothing better; after one, the wall clock names the instant.
    if (!haveEpoch_) {
      epochUs_ = reading.EpochUs();
    } else {
      read.now.monotonicUs = reading.wallUs - epochUs_;
    }
    nowMonoUs_ = read.now.monotonicUs;
    return read;
  }
  nowMonoUs_ = reading.monotonicUs;
  if (!haveEpoch_) {
    haveEpoch_ = true;
    epochUs_ = reading.EpochUs();
    return read;
  }
  const std::int64_t stepUs = reading.EpochUs() - epochUs_;
  epochUs_ = reading.EpochUs();
  if (stepUs >= -kClockStepUs && stepUs <= kClockStepUs) return read;
  read.stepUs = stepUs;
  if (stepUs < 0) {
    // A step forward not followed yet is taken back first: nothing is
    // stored on the clock it set. What is stored stays: the times go on
    // from there, ahead of the wall clock by the rest of the step, a lead
    // that shrinks as time passes.
    const std::int64_t takenUs = std::min(forwardStepUs_, -stepUs);
    forwardStepUs_ -= takenUs;
    stepLeadUs_ += -stepUs - takenUs;
  } else {
    // Forward, the lead of an earlier step back is taken up first.
    const std::int64_t takenUs = std::clamp<std::int64_t>(stepLeadUs_, 0, stepUs);
    stepLeadUs_ -= takenUs;
    forwardStepUs_ += stepUs - takenUs;
  }
  SetLead(stepLeadUs_);
  return read;
}

void StoredTimeTie::SetLead(std::int64_t leadUs) {
  stepLeadUs_ = leadUs;
  leadFromUs_ = leadUs;
  leadSinceUs_ = nowMonoUs_;
  leadPassedUs_ = 0;
}

StoredTimeTie::Placed StoredTimeTie::Follow(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs) {
  Placed placed;
  Tie(video, key, decodeUs, arrivalMonoUs, placed);
  placed.storedUs = StoredUs(video, decodeUs);
  kinds_[video ? 1 : 0].prevStoredUs = placed.storedUs;
  placed.young = tiedAtUs_ == INT64_MIN || arrivalMonoUs - tiedAtUs_ < kSettleUs;
  return placed;
}

void StoredTimeTie::KindTie::KeepLatestSeen(int count) {
  count = std::min(count, seenCount);
  std::array<std::int64_t, kSeenTimes> latest{};
  for (int i = 0; i < count; ++i) latest[i] = seen[(nextSeen - count + i + kSeenTimes) % kSeenTimes];
  seen = latest;
  seenCount = count;
  nextSeen = count % kSeenTimes;
}

bool StoredTimeTie::KindTie::FillsAGap(std::int64_t decodeUs) const {
  std::int64_t belowUs = INT64_MIN;
  std::int64_t aboveUs = INT64_MAX;
  for (int i = 0; i < seenCount; ++i) {
    if (seen[i] <= decodeUs) belowUs = std::max(belowUs, seen[i]);
    if (seen[i] > decodeUs) aboveUs = std::min(aboveUs, seen[i]);
  }
  // Below all of them: not known.
  if (belowUs == INT64_MIN || aboveUs == INT64_MAX) return true;
  return aboveUs - belowUs > PaceUs() + PaceUs() / 2;
}

bool StoredTimeTie::StayedBack(bool video, std::int64_t decodeUs) const {
  // The packet that goes on past where the times went back from goes on at
  // the camera's pace from the last of those that went back (they stayed
  // back: a step), or from the latest before them (they were out of order).
  // A picture may be missing between (it comes later, out of order): how
  // far from a whole number of spacings, of the few the doubt allows.
  const KindTie& kind = kinds_[video ? 1 : 0];
  const std::int64_t paceUs = kind.PaceUs();
  const auto offPace = [paceUs](std::int64_t sinceUs) {
    if (paceUs <= 0) return std::abs(sinceUs);
    const std::int64_t paces = std::clamp<std::int64_t>((sinceUs + paceUs / 2) / paceUs, 1, kDisorderPackets + 1);
    return std::abs(sinceUs - paces * paceUs);
  };
  const Doubt& doubt = doubts_[video ? 1 : 0];
  const std::int64_t stayedUs = offPace(decodeUs - kind.prevDecodeUs);
  const std::int64_t wentOnUs = offPace(decodeUs - doubt.fromUs);
  if (stayedUs != wentOnUs && std::min(stayedUs, wentOnUs) <= paceUs / 2) return stayedUs < wentOnUs;
  // The packet tells neither (it came after a hole, or goes on at the pace
  // from both): times that went back onto times already seen were set
  // back, those that filled a gap came out of order.
  return !doubt.fillsAGap;
}

void StoredTimeTie::Tie(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs, Placed& placed) {
  KindTie& kind = kinds_[video ? 1 : 0];
  Doubt& doubt = doubts_[video ? 1 : 0];
  const bool leads = video == videoLeads_;
  // Whether the source's time goes back here. Tied anew at once, as after a
  // step back of its clock, until the packets after it tell whether it
  // stayed back or was out of order.
  bool back = false;
  // Where the packet goes on at the camera's pace from the one before it:
  // one spacing after it (as long after it as it arrived, before there is a
  // spacing).
  const std::int64_t prevDecodeUs = kind.prevDecodeUs;
  const std::int64_t prevStoredUs = kind.prevStoredUs;
  if (kind.tied && doubt.on) {
    if (decodeUs > doubt.fromUs) {
      doubt.on = false;
      if (StayedBack(video, decodeUs)) {
        placed.wentBack = true;
        placed.stepUs = doubt.stepUs;
        kind.KeepLatestSeen(doubt.backs);
      } else {
        const std::int64_t lastArrivalUs = kind.lastArrivalUs;
        kind = doubt.before;
        kind.lastArrivalUs = std::max(kind.lastArrivalUs, lastArrivalUs);
        // A wait that was on goes on as it was; one that began since goes on
        // (the packets out of order came late with the others, after a
        // frozen server): a packet on time ends it, as any wait.
        if (leads && (doubt.waiting || !waiting_)) {
          waiting_ = doubt.waiting;
          waitSinceUs_ = doubt.waitSinceUs;
          waitLowUs_ = doubt.waitLowUs;
          waitLowSinceUs_ = doubt.waitLowSinceUs;
        }
      }
    } else {
      // Back again, from where it went back to: tied anew once more.
      back = decodeUs < kind.lastDecodeUs;
      if (++doubt.backs > kDisorderPackets) {
        doubt.on = false;
        placed.wentBack = true;
        placed.stepUs = doubt.stepUs;
        kind.KeepLatestSeen(doubt.backs - 1);
      }
    }
  } else if (kind.tied && decodeUs < kind.lastDecodeUs) {
    back = true;
    doubt.on = true;
    doubt.backs = 1;
    doubt.fromUs = kind.lastDecodeUs;
    doubt.stepUs = decodeUs - prevDecodeUs - kind.PaceUs();
    doubt.before = kind;
    doubt.waiting = waiting_;
    doubt.waitSinceUs = waitSinceUs_;
    doubt.waitLowUs = waitLowUs_;
    doubt.waitLowSinceUs = waitLowSinceUs_;
    doubt.fillsAGap = kind.FillsAGap(decodeUs);
  }
  kind.seen[kind.nextSeen] = decodeUs;
  kind.nextSeen = (kind.nextSeen + 1) % KindTie::kSeenTimes;
  kind.seenCount = std::min(kind.seenCount + 1, KindTie::kSeenTimes);
  std::int64_t paceUs = prevStoredUs;
  // The source's time against the arrivals since the kind's last packet.
  bool jumped = back;
  std::int64_t sourceStepUs = 0;
  std::int64_t arrivalStepUs = 0;
  if (kind.tied && kind.lastArrivalUs != INT64_MIN) {
    sourceStepUs = decodeUs - kind.lastDecodeUs;
    arrivalStepUs = arrivalMonoUs - kind.lastArrivalUs;
    // The arrivals stood still while the source went on (where it went back,
    // by the camera's pace): its packets waited somewhere on the way.
    if (arrivalStepUs - (back ? kind.PaceUs() : sourceStepUs) > kWaitUs) StartWait(arrivalMonoUs);
    jumped = back || sourceStepUs - std::max<std::int64_t>(arrivalStepUs, 0) > kJumpUs;
    paceUs += kind.PaceUs() > 0 ? kind.PaceUs() : std::max<std::int64_t>(arrivalStepUs, 0);
  } else {
    paceUs += kind.PaceUs();
  }
  kind.lastArrivalUs = std::max(kind.lastArrivalUs, arrivalMonoUs);
  // The delays taken before a jump are of another clock.
  if (jumped) kind.offsets.clear();
  const std::int64_t offsetUs = arrivalMonoUs - decodeUs;
  while (!kind.offsets.empty() && kind.offsets.back().offsetUs >= offsetUs) kind.offsets.pop_back();
  kind.offsets.push_back({decodeUs, arrivalMonoUs, offsetUs});
  while (kind.offsets.front().decodeUs < decodeUs - kTieWindowUs ||
         kind.offsets.front().monoUs < arrivalMonoUs - kTieWindowMonoUs) {
    kind.offsets.pop_front();
  }
  std::int64_t progressUs = kind.tied && !jumped ? std::max<std::int64_t>(0, decodeUs - kind.lastDecodeUs) : 0;
  if (progressUs > 0) {
    kind.steps[kind.nextStep] = progressUs;
    kind.nextStep = (kind.nextStep + 1) % KindTie::kPaceSteps;
  }
  // The time that passes, as far as the camera's pace tells it: a step of
  // its clock among packets that waited is no time that passed.
  if (kind.PaceUs() > 0) progressUs = std::min(progressUs, 2 * kind.PaceUs());
  // A silence (no packet for a while, the camera's time and the arrivals
  // going on together) is time that passed as well.
  const std::int64_t passedUs = std::max(progressUs, jumped ? 0 : std::min(sourceStepUs, arrivalStepUs));
  // Times that went back go on from there.
  kind.lastDecodeUs = kind.tied && !back ? std::max(kind.lastDecodeUs, decodeUs) : decodeUs;
  kind.prevDecodeUs = decodeUs;

  if (leads && kind.tied && waiting_ && forwardStepUs_ > 0 && forwardStepUs_ <= kBehindUs) {
    // A small step forward while the packets wait: re-tied, the packets
    // that waited would be stored at their arrival. The stored times stay
    // behind the wall clock by the step instead, and catch up once the wait
    // is over.
    stepLeadUs_ -= forwardStepUs_;
    forwardStepUs_ = 0;
  }
  // The lead a step of the wall clock left is taken up as time passes,
  // whether or not the packets wait (by the monotonic clock or the packets'
  // pace, whichever went on further: a server that stood still, a hole),
  // within a fifth of the packets' pace: the tie moves with it.
  std::int64_t takenUs = 0;
  if (leads && kind.tied && stepLeadUs_ > 0) {
    leadPassedUs_ += passedUs;
    const std::int64_t sinceUs = std::max(leadPassedUs_, nowMonoUs_ - leadSinceUs_);
    const std::int64_t dueUs = std::max<std::int64_t>(0, leadFromUs_ - sinceUs / kStepSlewDivisor);
    takenUs = -std::clamp<std::int64_t>(stepLeadUs_ - dueUs, 0, passedUs / kSlewDivisor);
    // No further than its arrival lets the packet be stored after the one
    // before it: packets held at their arrival (their clock leapt while they
    // waited, and they came together) would otherwise go back, and be held
    // after their writing.
    const std::int64_t roomUs = decodeUs + TargetUs(kind) - prevStoredUs;
    takenUs = std::max(takenUs, -std::max<std::int64_t>(0, roomUs));
  } else if (leads && kind.tied && stepLeadUs_ < 0 && !waiting_) {
    takenUs = std::min(-stepLeadUs_, passedUs / kStepSlewDivisor);
  }
  stepLeadUs_ += takenUs;
  MoveLead(takenUs);
  const std::int64_t targetUs = TargetUs(kind);
  if (leads && !kind.tied) {
    forwardStepUs_ = 0;
    tiedAtUs_ = arrivalMonoUs;
    kind.tieUs = TargetUs(kind);
    kind.tied = true;
    return;
  }
  const KindTie& lead = kinds_[videoLeads_ ? 1 : 0];
  if (!leads && !lead.tied) return;
  if (!leads && !kind.tied) {
    // Sound goes by the pictures' clock (its share 0) until its own
    // arrivals say that the two clocks part.
    kind.tied = true;
    kind.tieUs = 0;
  }
  // The tie of the kind in stored less source time.
  const std::int64_t shareUs = leads ? 0 : lead.tieUs;
  const std::int64_t aheadUs = shareUs + kind.tieUs - targetUs;
  const std::int64_t tieBeforeUs = kind.tieUs;
  if (jumped) {
    if (!back && waiting_ && aheadUs <= kJumpUs) {
      // The source's time leapt no further ahead than its packets come late:
      // those between were lost (a buffer on the way overflowed while they
      // waited), and the tie holds for those after the hole, up to their
      // arrival.
      if (aheadUs > 0) kind.tieUs -= aheadUs;
      placed.lost = leads;
      placed.lostUs = sourceStepUs;
      placed.lostFromUs = prevStoredUs + std::max<std::int64_t>(kind.PaceUs(), 1);
      // The hole is time that passed, as a jump is not.
      if (leads) leadPassedUs_ += sourceStepUs;
    } else {
      // Tied anew at the camera's pace, at its arrival at the latest: a
      // packet that waited keeps its place. One stored before its arrival
      // came late, and so will those after it until they are back at their
      // delay. Where the sound saw a step back first, the pictures take the
      // sound's new tie: the camera's clock stepped for both, and the
      // pictures since the step may have been lost, which their pace would
      // not tell from a wait.
      std::int64_t storedUs = paceUs;
      if (leads && back && soundRetied_) {
        const std::int64_t soundTieUs = kind.tieUs + kinds_[videoLeads_ ? 0 : 1].tieUs;
        storedUs = std::max(storedUs, decodeUs + soundTieUs);
      }
      storedUs = std::min(decodeUs + targetUs, storedUs);
      kind.tieUs = storedUs - decodeUs - shareUs;
      placed.leapt = !back;
      if (!back) placed.stepUs = (decodeUs - prevDecodeUs) - (storedUs - prevStoredUs);
      if (leads && decodeUs + targetUs - storedUs > kLeadUs) {
        StartWait(arrivalMonoUs);
      }
    }
  } else if (!leads) {
    // Sound follows the pictures' clock until its own arrivals contradict
    // it.
    if (aheadUs > kFollowerLeadUs || (!waiting_ && aheadUs < -kBehindUs)) kind.tieUs = targetUs - shareUs;
  } else if (aheadUs > kLeadUs) {
    // Stored ahead of its arrival: at the camera's pace from the packet
    // before, at its arrival at the latest; one stored before its arrival
    // came late (its clock stepped forward while it waited).
    const std::int64_t storedUs = std::min(decodeUs + targetUs, paceUs);
    // Its clock leapt while it waited: said as a jump is.
    const std::int64_t movedUs = storedUs - decodeUs - kind.tieUs;
    if (movedUs < -kJumpUs) {
      placed.leapt = true;
      placed.stepUs = -movedUs;
    }
    kind.tieUs = storedUs - decodeUs;
    if (decodeUs + targetUs - storedUs > kLeadUs) {
      StartWait(arrivalMonoUs);
    }
  } else {
    // Within a fifth of the time that passes, with what the lead took.
    const std::int64_t slewUs = std::max<std::int64_t>(0, progressUs / kSlewDivisor - std::abs(takenUs));
    bool follow = true;
    if (waiting_) {
      // The packet's own delay back near the tie, or steady: the wait is
      // over. Until then the tie only follows a delay that shrinks.
      const std::int64_t behindUs = offsetUs + epochUs_ + stepLeadUs_ - forwardStepUs_ - kind.tieUs;
      if (offsetUs < waitLowUs_ - kSteadyUs) {
        waitLowUs_ = offsetUs;
        waitLowSinceUs_ = decodeUs;
      }
      const bool steady = decodeUs - waitLowSinceUs_ >= kSettleUs;
      if (behindUs > kLeadUs && !steady && arrivalMonoUs - waitSinceUs_ < kWaitLimitUs) {
        if (aheadUs > 0) kind.tieUs -= std::min(aheadUs, slewUs);
        follow = false;
      } else {
        waiting_ = false;
        // A delay that did not come back is the packets' own now.
        if (aheadUs < -kLeadUs) {
          kind.tieUs = targetUs;
          follow = false;
        }
      }
    }
    if (follow && aheadUs < -kBehindUs) {
      kind.tieUs = targetUs;
    } else if (follow) {
      kind.tieUs -= std::clamp(aheadUs, -slewUs, slewUs);
    }
  }
  if (!leads && kind.tieUs != tieBeforeUs && (jumped || aheadUs > kFollowerLeadUs)) {
    soundRetied_ = true;
  } else if (leads) {
    // The sound saw a step of the camera's clock before the pictures and was
    // tied anew for it: it stays where it was as the pictures follow.
    const std::int64_t retiedUs = kind.tieUs - tieBeforeUs;
    if (soundRetied_ && (jumped || aheadUs > kLeadUs)) kinds_[videoLeads_ ? 0 : 1].tieUs -= retiedUs;
    soundRetied_ = false;
  }
  if (leads && forwardStepUs_ > 0 && key) {
    // A step forward is followed where a fragment can start, so that no
    // fragment spans the time the clock skipped.
    placed.cut = true;
    MoveLead(forwardStepUs_);
    cutStepUs_ += forwardStepUs_;
    forwardStepUs_ = 0;
  }
}

std::int64_t StoredTimeTie::StoredUs(bool video, std::int64_t decodeUs) const {
  const KindTie& lead = kinds_[videoLeads_ ? 1 : 0];
  return decodeUs + (video == videoLeads_ ? lead.tieUs : lead.tieUs + kinds_[video ? 1 : 0].tieUs);
}

std::int64_t StoredTimeTie::StartFragment(std::int64_t storedUs, std::int64_t lastStoredUs) {
  // Without the lead of a step back, the fragment would start here.
  const std::int64_t onTheWallUs = storedUs - stepLeadUs_;
  std::int64_t leadUs = 0;
  if (lastStoredUs != INT64_MIN) {
    // A pause of the recording (what the fragment starts with lies further
    // after what is stored than the camera's spacing) takes the lead up as
    // far as it lasted; a fragment that follows the last one at once keeps
    // it. It never starts before what is stored. A step forward of the wall
    // clock followed here is no pause.
    const std::int64_t pauseUs =
        std::max<std::int64_t>(0, storedUs - lastStoredUs - kinds_[videoLeads_ ? 1 : 0].PaceUs() - cutStepUs_);
    leadUs = std::max<std::int64_t>({0, lastStoredUs + 1 - onTheWallUs, stepLeadUs_ - pauseUs});
  }
  cutStepUs_ = 0;
  const std::int64_t moveUs = leadUs - stepLeadUs_;
  if (moveUs != 0) {
    // A lead taken up by a pause goes on being taken up from what is left,
    // as time passes, and so does one that grew as it was being taken up
    // (what was stored just before lies a little further ahead); a lead
    // that is new (what an earlier run stored lies ahead) from here.
    if (moveUs > 0 && stepLeadUs_ <= 0) {
      SetLead(leadUs);
    } else {
      stepLeadUs_ = leadUs;
      leadFromUs_ += moveUs;
    }
    MoveLead(moveUs);
    shiftUs_ += moveUs;
  }
  return moveUs;
}

}  // namespace vs_core
