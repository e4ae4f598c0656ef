#include "stored_time_tie.h"

#include <algorithm>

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
// A wait whose packets have not come back to their delay this long after
// they resumed: the delay stays, and is taken as it is.
constexpr std::int64_t kWaitLimitUs = 60'000'000;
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
  tiedAtUs_ = INT64_MIN;
  kinds_[0] = KindTie();
  kinds_[1] = KindTie();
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
    return read;
  }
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
    // What is stored stays: the times go on from there, ahead of the wall
    // clock by the step, a lead that shrinks as time passes.
    stepLeadUs_ += -stepUs;
  } else {
    // Forward, the lead of an earlier step back is taken up first.
    const std::int64_t takenUs = std::clamp<std::int64_t>(stepLeadUs_, 0, stepUs);
    stepLeadUs_ -= takenUs;
    forwardStepUs_ += stepUs - takenUs;
  }
  return read;
}

StoredTimeTie::Placed StoredTimeTie::Follow(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs) {
  Placed placed;
  Tie(video, key, decodeUs, arrivalMonoUs, placed);
  placed.storedUs = StoredUs(video, decodeUs);
  placed.young = tiedAtUs_ == INT64_MIN || arrivalMonoUs - tiedAtUs_ < kSettleUs;
  return placed;
}

void StoredTimeTie::Tie(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs, Placed& placed) {
  KindTie& kind = kinds_[video ? 1 : 0];
  const bool leads = video == videoLeads_;
  const bool wentBack = kind.tied && decodeUs < kind.lastDecodeUs;
  placed.wentBack = wentBack;
  // The source's time against the arrivals since the kind's last packet.
  bool jumped = false;
  if (kind.tied && kind.lastArrivalUs != INT64_MIN) {
    const std::int64_t sourceStepUs = decodeUs - kind.lastDecodeUs;
    const std::int64_t arrivalStepUs = arrivalMonoUs - kind.lastArrivalUs;
    if (!wentBack && arrivalStepUs - sourceStepUs > kWaitUs) {
      // The arrivals stood still while the source went on: its packets
      // waited somewhere on the way.
      waiting_ = true;
      waitSinceUs_ = arrivalMonoUs;
    }
    // A clock set back is tied anew like one that jumped forward.
    jumped = wentBack || sourceStepUs - std::max<std::int64_t>(arrivalStepUs, 0) > kJumpUs;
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
  const std::int64_t progressUs = kind.tied && !jumped ? std::max<std::int64_t>(0, decodeUs - kind.lastDecodeUs) : 0;
  kind.lastDecodeUs = kind.tied && !wentBack ? std::max(kind.lastDecodeUs, decodeUs) : decodeUs;

  if (leads && kind.tied && waiting_ && forwardStepUs_ > 0 && forwardStepUs_ <= kBehindUs) {
    // A small step forward while the packets wait: re-tied, the packets
    // that waited would be stored at their arrival. The stored times stay
    // behind the wall clock by the step instead, and catch up once the wait
    // is over.
    stepLeadUs_ -= forwardStepUs_;
    forwardStepUs_ = 0;
  }
  if (leads && stepLeadUs_ > 0) {
    stepLeadUs_ -= std::min(stepLeadUs_, progressUs / kStepSlewDivisor);
  } else if (leads && stepLeadUs_ < 0 && !waiting_) {
    stepLeadUs_ += std::min(-stepLeadUs_, progressUs / kStepSlewDivisor);
  }
  // Stored less source time by the least delayed arrival of the last seconds.
  const std::int64_t targetUs = kind.offsets.front().offsetUs + epochUs_ + stepLeadUs_;
  if (leads) {
    if (!kind.tied || (forwardStepUs_ > 0 && key)) {
      // A step forward is followed where a fragment can start, so that no
      // fragment spans the time the clock skipped.
      placed.cut = kind.tied;
      forwardStepUs_ = 0;
      if (!kind.tied) tiedAtUs_ = arrivalMonoUs;
      kind.tieUs = targetUs;
      kind.tied = true;
      return;
    }
    if (forwardStepUs_ > 0) return;
    const std::int64_t aheadUs = kind.tieUs - targetUs;
    if (jumped || aheadUs > kLeadUs) {
      kind.tieUs = targetUs;
      // The source's time leapt while its packets still came late: those
      // between were lost (a buffer on the way overflowed while they
      // waited).
      placed.lost = jumped && waiting_ && !wentBack;
      if (jumped) waiting_ = false;
      return;
    }
    const std::int64_t slewUs = progressUs / kSlewDivisor;
    if (waiting_) {
      // The packet's own delay back near the tie: the wait is over. Until
      // then the tie only follows a delay that shrinks.
      const std::int64_t behindUs = offsetUs + epochUs_ + stepLeadUs_ - kind.tieUs;
      if (behindUs > kLeadUs && arrivalMonoUs - waitSinceUs_ < kWaitLimitUs) {
        if (aheadUs > 0) kind.tieUs -= std::min(aheadUs, slewUs);
        return;
      }
      waiting_ = false;
    }
    if (aheadUs < -kBehindUs) {
      kind.tieUs = targetUs;
    } else {
      kind.tieUs -= std::clamp(aheadUs, -slewUs, slewUs);
    }
    return;
  }
  // Sound goes by the pictures' clock (its share 0) until its own arrivals
  // say that the two clocks part.
  const KindTie& lead = kinds_[videoLeads_ ? 1 : 0];
  if (!lead.tied) return;
  if (!kind.tied) {
    kind.tied = true;
    kind.tieUs = 0;
  }
  if (forwardStepUs_ > 0) return;
  const std::int64_t aheadUs = lead.tieUs + kind.tieUs - targetUs;
  if (jumped || aheadUs > kFollowerLeadUs || (!waiting_ && aheadUs < -kBehindUs)) kind.tieUs = targetUs - lead.tieUs;
}

std::int64_t StoredTimeTie::StoredUs(bool video, std::int64_t decodeUs) const {
  const KindTie& lead = kinds_[videoLeads_ ? 1 : 0];
  return decodeUs + (video == videoLeads_ ? lead.tieUs : lead.tieUs + kinds_[video ? 1 : 0].tieUs);
}

std::int64_t StoredTimeTie::StartFragment(std::int64_t storedUs, std::int64_t lastStoredUs) {
  // Without the lead of a step back, the fragment would start here.
  const std::int64_t onTheWallUs = storedUs - stepLeadUs_;
  const std::int64_t leadUs = lastStoredUs == INT64_MIN ? 0 : std::max<std::int64_t>(0, lastStoredUs + 1 - onTheWallUs);
  const std::int64_t moveUs = leadUs - stepLeadUs_;
  if (moveUs != 0) {
    stepLeadUs_ = leadUs;
    kinds_[videoLeads_ ? 1 : 0].tieUs += moveUs;
    shiftUs_ += moveUs;
  }
  return moveUs;
}

}  // namespace vs_core
