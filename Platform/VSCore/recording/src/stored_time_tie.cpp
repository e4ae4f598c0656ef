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
// Behind a delay that grew and stayed for a second by more than this: tied
// anew at once, as a picture is to be stored within 200 ms of its time.
constexpr std::int64_t kGrownAtOnceUs = 200'000;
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
// A source that sent nothing of either kind for longer than this (and than
// four of the camera's spacings), its time going on with its arrivals, fell
// silent: what comes after is the recording after a hole.
constexpr std::int64_t kSilenceUs = 2'000'000;
constexpr std::int64_t kSilencePaces = 4;
// The source's time going on by more than this many of its spacings: the
// packets between are missing.
constexpr std::int64_t kMissingPaces = 3;
// After a quiet whose packets do not tell themselves, they came in a burst
// (they waited) once they run this far ahead of their arrivals, and at their
// pace (a silence) once this long passed without.
constexpr std::int64_t kCatchUpUs = 100'000;
constexpr std::int64_t kQuietToldUs = 300'000;
// The wall clock less the monotonic one changing by more than this is a step
// of the wall clock; a smaller change is followed like a drift.
constexpr std::int64_t kClockStepUs = 100'000;
}  // namespace

void StoredTimeTie::Restart() {
  wait_ = Wait();
  soundRetied_ = false;
  tiedAtUs_ = INT64_MIN;
  kinds_[0] = KindTie();
  kinds_[1] = KindTie();
  silence_ = Silence();
  quiet_ = Quiet();
  beforeQuiet_.reset();
  quietUs_ = 0;
  soundAfterLossUs_ = INT64_MAX;
  doubts_[0] = Doubt();
  doubts_[1] = Doubt();
  withins_[0] = Doubt();
  withins_[1] = Doubt();
}

std::int64_t StoredTimeTie::Pace::Us() const {
  // The lower middle one: a picture the camera dropped makes one step
  // longer, a step of its clock back by less than a spacing one shorter,
  // and neither is its pace.
  std::array<std::int64_t, kSteps> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  const auto first = std::upper_bound(sorted.begin(), sorted.end(), 0);  // none yet: 0
  if (first == sorted.end()) return 0;
  return *(first + (sorted.end() - first - 1) / 2);
}

void StoredTimeTie::Pace::Add(std::int64_t stepUs) {
  steps[next] = stepUs;
  next = (next + 1) % kSteps;
}

void StoredTimeTie::Seen::Add(std::int64_t decodeUs) {
  times[next] = decodeUs;
  next = (next + 1) % kTimes;
  count = std::min(count + 1, kTimes);
}

void StoredTimeTie::Seen::KeepLatest(int keep) {
  keep = std::min(keep, count);
  std::array<std::int64_t, kTimes> latest{};
  for (int i = 0; i < keep; ++i) latest[i] = times[(next - keep + i + kTimes) % kTimes];
  times = latest;
  count = keep;
  next = keep % kTimes;
}

bool StoredTimeTie::Seen::FillsAGap(std::int64_t decodeUs, std::int64_t paceUs, int latest) const {
  latest = std::min(latest, count);
  std::int64_t belowUs = INT64_MIN;
  std::int64_t aboveUs = INT64_MAX;
  for (int i = 1; i <= latest; ++i) {
    const std::int64_t timeUs = times[(next - i + kTimes) % kTimes];
    if (timeUs <= decodeUs) belowUs = std::max(belowUs, timeUs);
    if (timeUs > decodeUs) aboveUs = std::min(aboveUs, timeUs);
  }
  // Below all of a full record: further back than any disorder, set back.
  if (belowUs == INT64_MIN && latest == kTimes) return false;
  // Else not known.
  if (belowUs == INT64_MIN || aboveUs == INT64_MAX) return true;
  return aboveUs - belowUs > paceUs + paceUs / 2;
}

void StoredTimeTie::Offsets::Add(const Offset& offset) {
  while (!window.empty() && window.back().offsetUs >= offset.offsetUs) window.pop_back();
  window.push_back(offset);
  while (window.front().decodeUs < offset.decodeUs - kTieWindowUs ||
         window.front().monoUs < offset.monoUs - kTieWindowMonoUs) {
    window.pop_front();
  }
}

bool StoredTimeTie::Offsets::TakeGrown(std::int64_t decodeUs) {
  // The least delay of the last second (the window rises from its least).
  const auto recent = std::find_if(window.begin(), window.end(),
                                   [decodeUs](const Offset& o) { return o.decodeUs >= decodeUs - kSettleUs; });
  if (recent == window.begin() || recent == window.end() || recent->offsetUs - LeastUs() <= kLeadUs) return false;
  window.erase(window.begin(), recent);
  return true;
}

std::int64_t StoredTimeTie::TargetUs(const KindTie& kind) const {
  return kind.offsets.LeastUs() + wall_.epochUs + lead_.us - wall_.forwardStepUs;
}

void StoredTimeTie::StartWait(std::int64_t arrivalMonoUs) {
  if (!wait_.on) wait_.unseenStepUs = 0;
  wait_.on = true;
  wait_.sinceUs = arrivalMonoUs;
  wait_.lowUs = INT64_MAX;
}

void StoredTimeTie::MoveLead(std::int64_t moveUs) {
  const int lead = videoLeads_ ? 1 : 0;
  kinds_[lead].tieUs += moveUs;
  doubts_[lead].before.tieUs += moveUs;
  withins_[lead].before.tieUs += moveUs;
  // Sound follows the pictures' tie.
  for (int kind = 0; kind < 2; ++kind) {
    kinds_[kind].prevStoredUs += moveUs;
    doubts_[kind].before.prevStoredUs += moveUs;
    withins_[kind].before.prevStoredUs += moveUs;
  }
}

StoredTimeTie::Reading StoredTimeTie::Read(const ClockReading& reading, bool tight) {
  Reading read;
  read.now = reading;
  if (!tight) {
    // Held up between the clocks: its monotonic instant is known only within
    // the pause, while the wall clock was read at one. Until a tight reading
    // there is nothing better; after one, the wall clock names the instant.
    if (!wall_.known) {
      wall_.epochUs = reading.EpochUs();
    } else {
      read.now.monotonicUs = reading.wallUs - wall_.epochUs;
    }
    wall_.nowMonoUs = read.now.monotonicUs;
    return read;
  }
  wall_.nowMonoUs = reading.monotonicUs;
  if (!wall_.known) {
    wall_.known = true;
    wall_.epochUs = reading.EpochUs();
    return read;
  }
  const std::int64_t stepUs = reading.EpochUs() - wall_.epochUs;
  wall_.epochUs = reading.EpochUs();
  if (stepUs >= -kClockStepUs && stepUs <= kClockStepUs) return read;
  read.stepUs = stepUs;
  if (stepUs < 0) {
    // A step forward not followed yet is taken back first: nothing is
    // stored on the clock it set. What is stored stays: the times go on
    // from there, ahead of the wall clock by the rest of the step, a lead
    // that shrinks as time passes.
    const std::int64_t takenUs = std::min(wall_.forwardStepUs, -stepUs);
    wall_.forwardStepUs -= takenUs;
    lead_.us += -stepUs - takenUs;
  } else {
    // Forward, the lead of an earlier step back is taken up first.
    const std::int64_t takenUs = std::clamp<std::int64_t>(lead_.us, 0, stepUs);
    lead_.us -= takenUs;
    wall_.forwardStepUs += stepUs - takenUs;
  }
  SetLead(lead_.us);
  return read;
}

void StoredTimeTie::SetLead(std::int64_t leadUs) {
  lead_.us = leadUs;
  lead_.fromUs = leadUs;
  lead_.passedUs = 0;
}

StoredTimeTie::Placed StoredTimeTie::Follow(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs) {
  Placed placed;
  if (Told(video, decodeUs, arrivalMonoUs)) {
    placed.rewind = true;
    return placed;
  }
  std::int64_t quietUs = 0;
  std::shared_ptr<const StoredTimeTie> before = BeforeUntold(video, decodeUs, arrivalMonoUs, &quietUs);
  Step step;
  step.video = video;
  step.key = key;
  step.leads = video == videoLeads_;
  step.decodeUs = decodeUs;
  step.arrivalMonoUs = arrivalMonoUs;
  Tie(step, placed);
  if (before && (quietUs > 0 || step.mayBeLost || step.soundLost || step.leapsInWait)) {
    // What it tells, those after it tell.
    beforeQuiet_ = std::move(before);
    quiet_.held = true;
    quiet_.leap = quietUs == 0;
    quiet_.untilPicture = step.soundLost;
    quiet_.video = quietUs == 0 && step.back ? videoLeads_ : video;
    quiet_.againDecodeUs = decodeUs;
    quiet_.againArrivalUs = arrivalMonoUs;
    quiet_.decodeUs = decodeUs;
    quiet_.arrivalUs = arrivalMonoUs;
    quiet_.quietUs = quietUs;
    placed.held = true;
  }
  TellHole(step, placed);
  placed.storedUs = StoredUs(video, decodeUs);
  // The packet that tells a loss came after it, wherever it is stored (after
  // a burst that ran into the arrivals, where those before it are), and so
  // did sound that leapt since the picture before it: the first after it.
  if (placed.lost && placed.silentUs == 0) {
    placed.lostFromUs = std::min({placed.lostFromUs, placed.storedUs, soundAfterLossUs_});
  }
  if (step.soundLost || (!step.leads && step.jumped && !step.back)) {
    soundAfterLossUs_ = std::min(soundAfterLossUs_, placed.storedUs);
  } else if (step.leads) {
    soundAfterLossUs_ = INT64_MAX;
  }
  KindOf(video).prevStoredUs = placed.storedUs;
  placed.young = tiedAtUs_ == INT64_MIN || arrivalMonoUs - tiedAtUs_ < kSettleUs;
  return placed;
}

bool StoredTimeTie::Told(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs) {
  if (!quiet_.held || (quiet_.untilPicture ? video != videoLeads_ : video != quiet_.video)) return false;
  if (!quiet_.untilPicture && TellsAnew(video, decodeUs, arrivalMonoUs)) {
    // The camera's clock was set back among the packets held, or they stood
    // still again: how fast they come is told from there as well, as the
    // time it went back or the pause would hide a burst after it.
    quiet_.againDecodeUs = decodeUs;
    quiet_.againArrivalUs = arrivalMonoUs;
  }
  // (Sound that leapt as a loss: the pictures tell it, as they come.)
  quiet_.reading = quiet_.untilPicture ? kQuietWait : TellQuiet(decodeUs, arrivalMonoUs);
  return quiet_.reading != kQuietUnknown;
}

bool StoredTimeTie::TellsAnew(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs) const {
  const KindTie& kind = kinds_[video ? 1 : 0];
  if (kind.lastArrivalUs == INT64_MIN) return false;
  const std::int64_t paceUs = kind.pace.Us();
  // Set back onto times already seen, or further than the disorder of a few
  // packets goes (a packet out of order fills a gap, a spacing back).
  if (decodeUs < kind.lastDecodeUs) {
    return kind.lastDecodeUs - decodeUs > kDisorderPackets * paceUs ||
           !kind.seen.FillsAGap(decodeUs, paceUs, kind.seen.count);
  }
  // Or stood still again (a network that held them after the server did).
  return arrivalMonoUs - kind.lastArrivalUs - (decodeUs - kind.lastDecodeUs) > kCatchUpUs;
}

std::shared_ptr<const StoredTimeTie> StoredTimeTie::BeforeUntold(bool video, std::int64_t decodeUs,
                                                                 std::int64_t arrivalMonoUs,
                                                                 std::int64_t* quietUs) const {
  // (The first picture after sound that leapt as a loss may leap further
  // still: the pictures after it tell, as for any leap.)
  const bool afterSoundLoss = quiet_.untilPicture && video == videoLeads_ && quiet_.first[video ? 1 : 0];
  // (The first sound after a quiet of packets that waited may leap as a
  // loss, or miss packets before it, which only the next picture tells: the
  // sound after the hole, held until then, stays out of the fragment before
  // it.)
  const bool soundAfterWait =
      !quiet_.leap && quiet_.reading == kQuietWait && video != videoLeads_ && quiet_.first[video ? 1 : 0];
  if (quiet_.held || ((quiet_.first[0] || quiet_.first[1]) && !afterSoundLoss && !soundAfterWait)) return nullptr;
  if (soundAfterWait) return std::make_shared<const StoredTimeTie>(*this);
  // (The quiet before the sound that leapt, the sound told.)
  *quietUs = afterSoundLoss ? 0 : QuietBefore(video, decodeUs, arrivalMonoUs);
  // Or a leap of the source's time ahead of the arrivals as the packets
  // come late, that may be a loss (TieAtJumpOrHole).
  const KindTie& kind = kinds_[video ? 1 : 0];
  // (Of the leading kind, by several of its spacings: packets missing, a
  // socket that overflowed as they waited, or a step of the camera's clock
  // among them.)
  const std::int64_t leapUs =
      kind.lastArrivalUs == INT64_MIN
          ? 0
          : decodeUs - kind.lastDecodeUs - std::max<std::int64_t>(0, arrivalMonoUs - kind.lastArrivalUs);
  // Or the source's time going back as the packets come late after a wait:
  // packets lost as they waited may lie between, and the camera's clock set
  // back among them. Only where the packet before it came late enough that
  // those after it, if they waited as well, come in a burst that tells
  // itself: the pictures after it tell, as they come at their pace or in a
  // burst.
  const std::int64_t shareUs = video == videoLeads_ ? 0 : Leading().tieUs;
  const bool tellsABurst =
      kind.lastArrivalUs != INT64_MIN &&
      kind.lastArrivalUs - kind.prevDecodeUs + wall_.epochUs + lead_.us - wall_.forwardStepUs - kind.tieUs - shareUs >
          kLeadUs + kCatchUpUs + kind.pace.Us();
  // A loss is what the packets lost as they waited: where the packet before
  // came about on time (the backlog drained) and not pressed against its
  // arrival in a burst, no loss comes before it, and a leap is a jump.
  const bool mayHideALoss = tellsABurst || (video == videoLeads_ && wait_.pressed);
  const bool leaps = wait_.on && kind.tied && kind.lastArrivalUs != INT64_MIN && mayHideALoss &&
                     (leapUs > kJumpUs || (video == videoLeads_ && leapUs > kMissingPaces * kind.pace.Us()));
  // Nor where the packets came steadily at their pace for a while before it,
  // though later than the tie holds them (the camera's clock set back as
  // packets were lost hides that they are back): a backlog drains in a burst.
  const bool steady = wait_.lowUs != INT64_MAX && Leading().lastDecodeUs - wait_.lowSinceUs >= kQuietToldUs;
  const bool backs = wait_.on && kind.tied && tellsABurst && !steady && decodeUs < kind.lastDecodeUs &&
                     !doubts_[video ? 1 : 0].on && !(silence_.told && !silence_.crossed[video ? 1 : 0]);
  if (*quietUs == 0 && !leaps && !backs) return nullptr;
  return std::make_shared<const StoredTimeTie>(*this);
}

void StoredTimeTie::TellHole(const Step& step, Placed& placed) const {
  if (step.missingBeforeWait) {
    placed.lost = true;
    placed.lostUs = step.sourceStepUs;
    placed.lostFromUs = step.prevStoredUs + std::max<std::int64_t>(kinds_[step.video ? 1 : 0].pace.Us(), 1);
  }
  if (step.silentUs > 0) {
    // The silence began after what is stored of either kind, and after the
    // picture that may still come from before it (a parser holds a picture
    // until the next one begins): a spacing after the one before, within
    // half a spacing.
    const KindTie& pictures = Leading();
    const std::int64_t paceUs = pictures.pace.Us();
    placed.silentUs = step.silentUs;
    placed.lostFromUs =
        std::max(pictures.prevStoredUs + paceUs + paceUs / 2 + 1, kinds_[videoLeads_ ? 0 : 1].prevStoredUs + 1);
  }
}

void StoredTimeTie::Rewind() {
  if (!beforeQuiet_) return;
  const Quiet told = quiet_;
  const std::shared_ptr<const StoredTimeTie> before = std::move(beforeQuiet_);
  *this = *before;
  quiet_ = told;
  quiet_.held = false;
  // The first of each kind that the source sends after it.
  for (int kind = 0; kind < 2; ++kind) quiet_.first[kind] = kinds_[kind].lastArrivalUs != INT64_MIN;
}

void StoredTimeTie::KeepHeld() {
  quiet_ = Quiet();
  beforeQuiet_.reset();
}

std::int64_t StoredTimeTie::QuietBefore(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs) const {
  const KindTie& kind = kinds_[video ? 1 : 0];
  if (!kind.tied || kind.lastArrivalUs == INT64_MIN) return 0;
  const std::int64_t boundUs = std::max(kSilenceUs, kSilencePaces * Leading().pace.Us());
  std::int64_t quietUs = arrivalMonoUs - std::max(kinds_[0].lastArrivalUs, kinds_[1].lastArrivalUs);
  if (quietUs_ > boundUs) quietUs += quietUs_;
  // A source's time that went on about as long as the quiet tells itself: a
  // silence (MeasureSilence). One that went on by a spacing is the packets
  // that waited: the camera's clock standing still while it sent nothing is
  // not told from a delay that grew. One that went on further than the quiet
  // lasted is a silence in which the camera's clock leapt, or packets that
  // waited across a leap of it: the packets after it tell.
  const std::int64_t stepUs = decodeUs - kind.lastDecodeUs;
  if (quietUs <= boundUs || (stepUs >= quietUs - kJumpUs && stepUs <= quietUs + kJumpUs) ||
      std::abs(stepUs) <= kMissingPaces * kind.pace.Us()) {
    return 0;
  }
  return quietUs;
}

StoredTimeTie::QuietReading_t StoredTimeTie::TellQuiet(std::int64_t decodeUs, std::int64_t arrivalMonoUs) const {
  // Packets that waited come faster than the source's time goes on, as
  // they catch up; after a silence they come at their pace. Of one kind: a
  // parser holds each picture until the next begins, and the sound of that
  // time comes before it.
  const std::int64_t sinceUs = arrivalMonoUs - quiet_.arrivalUs;
  if (decodeUs - quiet_.decodeUs - sinceUs > kCatchUpUs) return kQuietWait;
  // Since they were told anew (the clock set back, or a pause among them):
  // at their pace only once they came so for a while since.
  const std::int64_t againUs = arrivalMonoUs - quiet_.againArrivalUs;
  if (decodeUs - quiet_.againDecodeUs - againUs > kCatchUpUs) return kQuietWait;
  if (againUs >= kQuietToldUs) return kQuietSilence;
  return kQuietUnknown;
}

void StoredTimeTie::Tie(Step& step, Placed& placed) {
  KindTie& kind = KindOf(step.video);
  step.prevDecodeUs = kind.prevDecodeUs;
  step.prevStoredUs = kind.prevStoredUs;
  SettleDoubt(step, placed);
  MeasureArrival(step);
  KeepOffset(step);
  MeasureProgress(step);
  TakeUpLead(step);
  if (TieFirst(step)) return;
  if (!step.leads && !Leading().tied) return;
  if (!step.leads && !kind.tied) {
    // Sound goes by the pictures' clock (its share 0) until its own
    // arrivals say that the two clocks part.
    kind.tied = true;
    kind.tieUs = 0;
  }
  // The tie of the kind in stored less source time.
  const std::int64_t shareUs = step.leads ? 0 : Leading().tieUs;
  step.aheadUs = shareUs + kind.tieUs - TargetUs(kind);
  const std::int64_t tieBeforeUs = kind.tieUs;
  if (step.leads) wait_.pressed = false;
  // After a silence: at its arrival where the source's clock leapt or went
  // back, or (as the packets after it came at their pace) stood still.
  const std::int64_t ownAheadUs = step.aheadUs - (step.offsetUs - kind.offsets.LeastUs());
  if (step.afterSilence && (step.back || ownAheadUs > kLeadUs || (step.silenceTold && ownAheadUs < -kLeadUs))) {
    TieAfterSilence(step);
  } else if ((step.jumped || (step.lossTold && step.leapsInWait)) && !step.afterSilence) {
    TieAtJumpOrHole(step, placed);
  } else if (!step.leads) {
    FollowPictures(step);
  } else if (step.aheadUs > kLeadUs) {
    TieAhead(step, placed);
  } else {
    Slew(step);
  }
  NoteSoundTiedAnew(step, tieBeforeUs);
  CutAtForwardStep(step, placed);
}

void StoredTimeTie::SettleDoubt(Step& step, Placed& placed) {
  KindTie& kind = KindOf(step.video);
  Doubt& doubt = doubts_[step.video ? 1 : 0];
  Doubt& within = withins_[step.video ? 1 : 0];
  // Where the source's time goes back it is tied anew at once, as after a
  // step back of its clock, until the packets after it tell whether it
  // stayed back or was out of order.
  const bool doubting = kind.tied && doubt.on;
  if (doubting && within.on && step.decodeUs > within.fromUs) {
    // One that went back among those that went back is told first.
    within.on = false;
    if (!StayedBack(step.video, step.decodeUs, within)) {
      Undo(step, within);
      doubt.backs -= within.backs;
    }
  }
  if (doubting) {
    if (step.decodeUs > doubt.fromUs) {
      doubt.on = false;
      within.on = false;
      if (StayedBack(step.video, step.decodeUs, doubt)) {
        placed.wentBack = true;
        placed.stepUs = doubt.stepUs;
        kind.seen.KeepLatest(doubt.backs);
      } else {
        Undo(step, doubt);
      }
    } else {
      // Back again, from where it went back to: tied anew once more. Back
      // from the one before it as well, after times set back (onto times
      // already seen), and no further than a disorder goes, it may be out of
      // order among those that went back: a doubt within the doubt, told by
      // them alone.
      step.back = step.decodeUs < kind.lastDecodeUs;
      if (within.on) {
        ++within.backs;
      } else if (step.back && !doubt.fillsAGap &&
                 kind.lastDecodeUs - step.decodeUs <= kDisorderPackets * kind.pace.Us()) {
        Doubt opened;
        Open(step, opened);
        opened.fillsAGap = kind.seen.FillsAGap(step.decodeUs, kind.pace.Us(), doubt.backs);
        within = opened;
      }
      if (++doubt.backs > kDisorderPackets) {
        doubt.on = false;
        placed.wentBack = true;
        placed.stepUs = doubt.stepUs;
        kind.seen.KeepLatest(doubt.backs - 1);
        // One within it goes on as the doubt.
        if (within.on) doubt = within;
        within.on = false;
      }
    }
  } else if (kind.tied && step.decodeUs < kind.lastDecodeUs) {
    Open(step, doubt);
    doubt.fillsAGap = kind.seen.FillsAGap(step.decodeUs, kind.pace.Us(), kind.seen.count);
  }
  kind.seen.Add(step.decodeUs);
}

void StoredTimeTie::Open(Step& step, Doubt& doubt) const {
  const KindTie& kind = kinds_[step.video ? 1 : 0];
  step.back = true;
  doubt.on = true;
  doubt.backs = 1;
  doubt.fromUs = kind.lastDecodeUs;
  doubt.stepUs = step.decodeUs - step.prevDecodeUs - kind.pace.Us();
  doubt.before = kind;
  doubt.wait = wait_;
}

void StoredTimeTie::Undo(const Step& step, const Doubt& doubt) {
  KindTie& kind = KindOf(step.video);
  const std::int64_t lastArrivalUs = kind.lastArrivalUs;
  kind = doubt.before;
  kind.lastArrivalUs = std::max(kind.lastArrivalUs, lastArrivalUs);
  // A wait that was on goes on as it was; one that began since goes on
  // (the packets out of order came late with the others, after a frozen
  // server): a packet on time ends it, as any wait.
  if (step.leads && (doubt.wait.on || !wait_.on)) wait_ = doubt.wait;
}

bool StoredTimeTie::StayedBack(bool video, std::int64_t decodeUs, const Doubt& doubt) const {
  // The packet that goes on past where the times went back from goes on at
  // the camera's pace from the last of those that went back (they stayed
  // back: a step), or from the latest before them (they were out of order).
  // A picture may be missing between (it comes later, out of order): how
  // far from a whole number of spacings, of the few the doubt allows.
  const KindTie& kind = kinds_[video ? 1 : 0];
  const std::int64_t paceUs = kind.pace.Us();
  const auto offPace = [paceUs](std::int64_t sinceUs) {
    if (paceUs <= 0) return std::abs(sinceUs);
    const std::int64_t paces = std::clamp<std::int64_t>((sinceUs + paceUs / 2) / paceUs, 1, kDisorderPackets + 1);
    return std::abs(sinceUs - paces * paceUs);
  };
  const std::int64_t stayedUs = offPace(decodeUs - kind.prevDecodeUs);
  const std::int64_t wentOnUs = offPace(decodeUs - doubt.fromUs);
  if (stayedUs != wentOnUs && std::min(stayedUs, wentOnUs) <= paceUs / 2) return stayedUs < wentOnUs;
  // The packet tells neither (it came after a hole, or goes on at the pace
  // from both): times that went back onto times already seen were set
  // back, those that filled a gap came out of order.
  return !doubt.fillsAGap;
}

void StoredTimeTie::MeasureArrival(Step& step) {
  KindTie& kind = KindOf(step.video);
  // Where the packet goes on at the camera's pace from the one before it:
  // one spacing after it (as long after it as it arrived, before there is a
  // spacing).
  step.jumped = step.back;
  step.atPaceUs = step.prevStoredUs;
  if (kind.tied && kind.lastArrivalUs != INT64_MIN) {
    step.sourceStepUs = step.decodeUs - kind.lastDecodeUs;
    step.arrivalStepUs = step.arrivalMonoUs - kind.lastArrivalUs;
    // The arrivals stood still while the source went on (where it went back,
    // by the camera's pace): its packets waited somewhere on the way.
    if (step.arrivalStepUs - (step.back ? kind.pace.Us() : step.sourceStepUs) > kWaitUs) {
      StartWait(step.arrivalMonoUs);
    }
    const std::int64_t leapUs = step.sourceStepUs - std::max<std::int64_t>(step.arrivalStepUs, 0);
    step.jumped = step.back || leapUs > kJumpUs;
    step.leapsInWait = wait_.on && step.leads && !step.jumped && leapUs > kMissingPaces * kind.pace.Us();
    MeasureSilence(step);
    step.atPaceUs += kind.pace.Us() > 0 ? kind.pace.Us() : std::max<std::int64_t>(step.arrivalStepUs, 0);
  } else {
    step.atPaceUs += kind.pace.Us();
  }
  const std::int64_t latestUs = std::max(kinds_[0].lastArrivalUs, kinds_[1].lastArrivalUs);
  quietUs_ = latestUs == INT64_MIN ? 0 : std::max<std::int64_t>(0, step.arrivalMonoUs - latestUs);
  kind.lastArrivalUs = std::max(kind.lastArrivalUs, step.arrivalMonoUs);
}

void StoredTimeTie::MeasureSilence(Step& step) {
  const int which = step.video ? 1 : 0;
  KindTie& kind = KindOf(step.video);
  // Nothing came of either kind for a while, and packets are missing (the
  // source's time went on by more than a few of its spacings, about as far
  // as the quiet or further), or the packets after it came at their pace
  // (its clock stood still or was set back meanwhile): it fell silent. The
  // last picture before a silence may come with the first after it (a
  // parser holds a picture until the next begins): the quiet before that
  // one counts.
  const bool first = quiet_.first[which];
  quiet_.first[which] = false;
  const std::int64_t boundUs = std::max(kSilenceUs, kSilencePaces * Leading().pace.Us());
  const bool missing = std::abs(step.sourceStepUs) > kMissingPaces * kind.pace.Us();
  const std::int64_t latestUs = std::max(kinds_[0].lastArrivalUs, kinds_[1].lastArrivalUs);
  std::int64_t quietUs = step.arrivalMonoUs - latestUs;
  if (quietUs_ > boundUs) quietUs += quietUs_;
  if (first && quiet_.leap) {
    TellFirstAfterLeap(step, quietUs, boundUs, missing);
    return;
  }
  if (first && quiet_.reading == kQuietWait) {
    TellFirstAfterWait(step);
    return;
  }
  if (silence_.told && !silence_.crossed[which] && step.prevDecodeUs <= silence_.fromUs && missing) {
    // The other kind told it: this is the first of its kind after it.
    step.afterSilence = true;
  } else if (silence_.told && !silence_.crossed[which] && step.decodeUs <= silence_.fromUs + kind.pace.Us()) {
    // From before it, handed on with the first after it.
    step.beforeSilence = true;
  } else if ((first && quiet_.reading == kQuietSilence) ||
             (quietUs > boundUs && missing && step.sourceStepUs >= quietUs - kJumpUs)) {
    step.afterSilence = true;
    step.silenceTold = first;
    step.silentUs = first ? quiet_.quietUs : quietUs;
    silence_.told = true;
    silence_.fromUs = std::max(kinds_[0].lastDecodeUs, kinds_[1].lastDecodeUs);
    silence_.crossed[1 - which] = false;
  }
  if (first) quiet_.first[1 - which] = false;
  if (step.afterSilence) silence_.crossed[which] = true;
  if (step.afterSilence && step.back) {
    // Set back while it was silent: no disorder comes after a silence, and
    // the times before it are of another clock.
    doubts_[which].on = false;
    withins_[which].on = false;
    kind.seen.KeepLatest(1);
  }
}

void StoredTimeTie::TellFirstAfterLeap(Step& step, std::int64_t quietUs, std::int64_t boundUs, bool missing) {
  const KindTie& kind = KindOf(step.video);
  step.lossTold = quiet_.reading == kQuietSilence;
  // The sound told a loss (or packets missing before a wait), and the
  // first picture after it misses several of its spacings, though its
  // time does not leap ahead of its arrival (it came about on time, or
  // with the packets that waited): the pictures were lost with the sound,
  // and it is the first after the hole.
  if (step.leads && quiet_.untilPicture && missing && step.sourceStepUs > 0 && !step.jumped && !step.leapsInWait) {
    step.missingBeforeWait = true;
    return;
  }
  // Packets that waited before a quiet, and still wait after it, across as
  // much of the source's time as the quiet lasted: those between were lost
  // as they waited (or the camera fell silent before they did), a hole
  // and not a leap of its clock among them.
  if (step.leads && quiet_.reading == kQuietWait && quietUs > boundUs && missing &&
      step.sourceStepUs >= quietUs - kJumpUs) {
    wait_.unseenStepUs = std::max<std::int64_t>(0, step.sourceStepUs - kind.pace.Us());
    step.missingBeforeWait = true;
  }
}

void StoredTimeTie::TellFirstAfterWait(Step& step) {
  const KindTie& kind = KindOf(step.video);
  // The packets waited. The source's time beyond the camera's spacing
  // since the one before is a step of its clock as they waited, or
  // packets missing before they did: a leap as they still come late no
  // further than that and a second is a loss too.
  // Further than the quiet lasted, more than any packets missing could
  // make it: its clock leapt, a jump (TieAtJumpOrHole) among packets that
  // waited.
  if (step.sourceStepUs > quiet_.quietUs + kJumpUs) return;
  // Where the sound saw the camera's clock leap before the packets waited
  // (it came on time, and was tied anew), the pictures' leap is that step,
  // within a spacing: they take the sound's tie (NoteSoundTiedAnew).
  const std::int64_t soundStepUs = step.leads && soundRetied_ ? -kinds_[videoLeads_ ? 0 : 1].tieUs : 0;
  const std::int64_t beyondUs = step.sourceStepUs - kind.pace.Us();
  step.takesSoundStep = soundStepUs > 0 && std::abs(beyondUs - soundStepUs) <= kind.pace.Us();
  const std::int64_t unseenUs = step.takesSoundStep ? beyondUs - soundStepUs : beyondUs;
  if (step.leads) wait_.unseenStepUs = std::max<std::int64_t>(0, unseenUs);
  // Packets missing before they waited (lost, or the camera silent), or
  // its clock stepped as they began to: told as a hole.
  step.missingBeforeWait = step.leads && unseenUs + kind.pace.Us() > kMissingPaces * kind.pace.Us();
  // Sound missing before it tells the hole no more than sound that leaps
  // as a loss: the next picture does.
  step.soundLost = !step.leads && step.sourceStepUs > kMissingPaces * kind.pace.Us();
}

void StoredTimeTie::KeepOffset(Step& step) {
  KindTie& kind = KindOf(step.video);
  // The delays taken before a jump are of another clock.
  if (step.jumped) kind.offsets.window.clear();
  step.offsetUs = step.arrivalMonoUs - step.decodeUs;
  kind.offsets.Add({step.decodeUs, step.arrivalMonoUs, step.offsetUs});
}

void StoredTimeTie::MeasureProgress(Step& step) {
  KindTie& kind = KindOf(step.video);
  step.progressUs = kind.tied && !step.jumped ? std::max<std::int64_t>(0, step.decodeUs - kind.lastDecodeUs) : 0;
  if (step.progressUs > 0) kind.pace.Add(step.progressUs);
  // The time that passes, as far as the camera's pace tells it: a step of
  // its clock among packets that waited is no time that passed.
  if (kind.pace.Us() > 0) step.progressUs = std::min(step.progressUs, 2 * kind.pace.Us());
  // A silence or a hole keeps its length: no time that passes for the lead.
  step.passedUs = step.progressUs;
  // Times that went back go on from there.
  kind.lastDecodeUs = kind.tied && !step.back ? std::max(kind.lastDecodeUs, step.decodeUs) : step.decodeUs;
  kind.prevDecodeUs = step.decodeUs;
}

void StoredTimeTie::TakeUpLead(Step& step) {
  const KindTie& kind = KindOf(step.video);
  if (!step.leads || !kind.tied) return;
  if (wait_.on && wall_.forwardStepUs > 0 && wall_.forwardStepUs <= kBehindUs) {
    // A small step forward while the packets wait: re-tied, the packets
    // that waited would be stored at their arrival. The stored times stay
    // behind the wall clock by the step instead, and catch up once the wait
    // is over.
    lead_.us -= wall_.forwardStepUs;
    wall_.forwardStepUs = 0;
  }
  // The lead a step of the wall clock left is taken up as the source's
  // time passes at its pace, whether or not the packets wait, within a
  // fifth of the packets' pace: the tie moves with it. A silence or a hole
  // takes none of it up: it keeps its length in the recording.
  if (lead_.us > 0) {
    lead_.passedUs += step.passedUs;
    const std::int64_t dueUs = std::max<std::int64_t>(0, lead_.fromUs - lead_.passedUs / kStepSlewDivisor);
    step.takenUs = -std::clamp<std::int64_t>(lead_.us - dueUs, 0, step.passedUs / kSlewDivisor);
    // No further than its arrival lets the packet be stored after the one
    // before it: packets held at their arrival (their clock leapt while they
    // waited, and they came together) would otherwise go back, and be held
    // after their writing.
    const std::int64_t roomUs = step.decodeUs + TargetUs(kind) - step.prevStoredUs;
    step.takenUs = std::max(step.takenUs, -std::max<std::int64_t>(0, roomUs));
  } else if (lead_.us < 0 && !wait_.on) {
    step.takenUs = std::min(-lead_.us, step.passedUs / kStepSlewDivisor);
  }
  lead_.us += step.takenUs;
  MoveLead(step.takenUs);
}

bool StoredTimeTie::TieFirst(Step& step) {
  KindTie& kind = KindOf(step.video);
  if (!step.leads || kind.tied) return false;
  wall_.forwardStepUs = 0;
  tiedAtUs_ = step.arrivalMonoUs;
  kind.tieUs = TargetUs(kind);
  kind.tied = true;
  return true;
}

void StoredTimeTie::TieAtJumpOrHole(Step& step, Placed& placed) {
  KindTie& kind = KindOf(step.video);
  const std::int64_t targetUs = TargetUs(kind);
  if (step.back && step.lossTold) {
    // Its time went back as the packets came late, and those after it came
    // at their pace: the packets between the last that waited and it were
    // lost, the camera's clock set back among them. It came on time after
    // the hole: tied at its arrival, and no disorder comes after a hole.
    kind.tieUs = targetUs - (step.leads ? 0 : Leading().tieUs);
    doubts_[step.video ? 1 : 0].on = false;
    withins_[step.video ? 1 : 0].on = false;
    kind.seen.KeepLatest(1);
    if (!step.leads) return;
    const std::int64_t paceUs = std::max<std::int64_t>(kind.pace.Us(), 1);
    placed.lost = true;
    placed.lostFromUs = step.prevStoredUs + paceUs;
    placed.lostUs = std::max<std::int64_t>(0, step.decodeUs + targetUs - placed.lostFromUs);
    return;
  }
  if (!step.back && wait_.on && (step.aheadUs <= kJumpUs + wait_.unseenStepUs || step.lossTold)) {
    // The source's time leapt no further ahead than its packets come late:
    // those between were lost (a buffer on the way overflowed while they
    // waited), and the tie holds for those after the hole, up to their
    // arrival. (Or the camera's clock stepped as they waited: a leap no
    // further than that as they still come late is a loss too.)
    if (step.aheadUs > 0) kind.tieUs -= step.aheadUs;
    if (step.leads) wait_.unseenStepUs += std::max<std::int64_t>(0, step.sourceStepUs - kind.pace.Us());
    placed.lost = step.leads;
    // Sound that tells a loss before the pictures waits for them.
    step.soundLost = !step.leads && !quiet_.first[step.video ? 1 : 0];
    placed.lostUs = step.sourceStepUs;
    placed.lostFromUs = step.prevStoredUs + std::max<std::int64_t>(kind.pace.Us(), 1);
    return;
  }
  // Tied anew at the camera's pace, at its arrival at the latest: a packet
  // that waited keeps its place. One stored before its arrival came late,
  // and so will those after it until they are back at their delay. Where
  // the sound saw a step back first, the pictures take the sound's new tie:
  // the camera's clock stepped for both, and the pictures since the step
  // may have been lost, which their pace would not tell from a wait.
  // Further ahead than they come late: a jump of the camera's clock, if the
  // packets after it still come in a burst; if they come at their pace,
  // those between were lost (and the clock stepped as they waited).
  step.mayBeLost = wait_.on;
  const std::int64_t shareUs = step.leads ? 0 : Leading().tieUs;
  std::int64_t storedUs = step.atPaceUs;
  if (step.leads && step.back && soundRetied_) {
    const std::int64_t soundTieUs = kind.tieUs + kinds_[videoLeads_ ? 0 : 1].tieUs;
    storedUs = std::max(storedUs, step.decodeUs + soundTieUs);
  }
  storedUs = std::min(step.decodeUs + targetUs, storedUs);
  kind.tieUs = storedUs - step.decodeUs - shareUs;
  placed.leapt = !step.back;
  if (!step.back) placed.stepUs = (step.decodeUs - step.prevDecodeUs) - (storedUs - step.prevStoredUs);
  if (step.leads && step.decodeUs + targetUs - storedUs > kLeadUs) StartWait(step.arrivalMonoUs);
}

void StoredTimeTie::TieAfterSilence(Step& step) {
  KindTie& kind = KindOf(step.video);
  // The source's clock leapt or was set back while it was silent: the
  // packet is stored at its arrival, so that the silence keeps its length,
  // and the delays from before it are of another clock.
  kind.offsets.window.clear();
  kind.offsets.Add({step.decodeUs, step.arrivalMonoUs, step.offsetUs});
  const std::int64_t shareUs = step.leads ? 0 : Leading().tieUs;
  kind.tieUs = TargetUs(kind) - shareUs;
}

void StoredTimeTie::FollowPictures(Step& step) {
  KindTie& kind = KindOf(step.video);
  if (step.aheadUs > kFollowerLeadUs || (!wait_.on && step.aheadUs < -kBehindUs)) {
    kind.tieUs = TargetUs(kind) - Leading().tieUs;
  }
}

void StoredTimeTie::TieAhead(Step& step, Placed& placed) {
  KindTie& kind = KindOf(step.video);
  const std::int64_t targetUs = TargetUs(kind);
  // Stored ahead of its arrival: at the camera's pace from the packet
  // before, at its arrival at the latest; one stored before its arrival
  // came late (its clock stepped forward while it waited).
  const std::int64_t storedUs = std::min(step.decodeUs + targetUs, step.atPaceUs);
  // Its clock leapt while it waited: said as a jump is.
  const std::int64_t movedUs = storedUs - step.decodeUs - kind.tieUs;
  if (movedUs < -kJumpUs) {
    placed.leapt = true;
    placed.stepUs = -movedUs;
  }
  kind.tieUs = storedUs - step.decodeUs;
  // Stored before its arrival it came late; stored at its arrival as the
  // packets still come in a burst, it came late as well, whatever its time
  // says (a leap before it made those that waited look on time), and a loss
  // may still come as the socket's store runs out.
  const bool burst = step.arrivalStepUs < step.sourceStepUs / 2;
  if (step.decodeUs + targetUs - storedUs > kLeadUs || (burst && storedUs == step.decodeUs + targetUs)) {
    StartWait(step.arrivalMonoUs);
  }
  wait_.pressed = burst && storedUs == step.decodeUs + targetUs;
}

void StoredTimeTie::Slew(Step& step) {
  KindTie& kind = KindOf(step.video);
  // Within a fifth of the time that passes, with what the lead took.
  const std::int64_t slewUs = std::max<std::int64_t>(0, step.progressUs / kSlewDivisor - std::abs(step.takenUs));
  if (wait_.on) {
    // The packet's own delay back near the tie, or steady: the wait is
    // over. Until then the tie only follows a delay that shrinks.
    const std::int64_t behindUs = step.offsetUs + wall_.epochUs + lead_.us - wall_.forwardStepUs - kind.tieUs;
    if (step.offsetUs < wait_.lowUs - kSteadyUs) {
      wait_.lowUs = step.offsetUs;
      wait_.lowSinceUs = step.decodeUs;
    }
    const bool steady = step.decodeUs - wait_.lowSinceUs >= kSettleUs;
    // (Nor are packets that run ahead of their arrivals in a burst: TieAhead.)
    const bool pressed = step.arrivalStepUs < step.sourceStepUs / 2 && behindUs < 0;
    wait_.pressed = pressed;
    if ((behindUs > kLeadUs || pressed) && !steady && step.arrivalMonoUs - wait_.sinceUs < kWaitLimitUs) {
      if (step.aheadUs > 0) kind.tieUs -= std::min(step.aheadUs, slewUs);
      return;
    }
    wait_.on = false;
    // A delay that did not come back is the packets' own now: those from
    // before the wait are gone.
    if (behindUs > kLeadUs) {
      auto& window = kind.offsets.window;
      while (window.size() > 1 && window.front().monoUs < wait_.sinceUs) window.pop_front();
      kind.tieUs = TargetUs(kind);
      return;
    }
  }
  // A delay that grew and stayed for a second is followed: at once where the
  // packets would lie further off than the bound.
  const bool grown = kind.offsets.TakeGrown(step.decodeUs);
  const std::int64_t aheadUs = grown ? kind.tieUs - TargetUs(kind) : step.aheadUs;
  if (aheadUs < -kBehindUs || (grown && aheadUs < -kGrownAtOnceUs)) {
    kind.tieUs = TargetUs(kind);
  } else {
    kind.tieUs -= std::clamp(aheadUs, -slewUs, slewUs);
  }
}

void StoredTimeTie::NoteSoundTiedAnew(const Step& step, std::int64_t tieBeforeUs) {
  KindTie& kind = KindOf(step.video);
  if (!step.leads && kind.tieUs != tieBeforeUs && (step.jumped || step.aheadUs > kFollowerLeadUs)) {
    soundRetied_ = true;
  } else if (step.leads && !step.beforeSilence) {
    // The sound saw a step of the camera's clock before the pictures and was
    // tied anew for it: it stays where it was as the pictures follow (a
    // picture from before a silence, that came with the first after it,
    // tells nothing of it).
    const std::int64_t retiedUs = kind.tieUs - tieBeforeUs;
    KindTie& sound = kinds_[videoLeads_ ? 0 : 1];
    if (soundRetied_ && (step.jumped || step.aheadUs > kLeadUs)) {
      sound.tieUs -= retiedUs;
    } else if (soundRetied_ && step.takesSoundStep) {
      // The pictures that waited across the step the sound saw take its tie.
      kind.tieUs += sound.tieUs;
      sound.tieUs = 0;
    }
    soundRetied_ = false;
  }
}

void StoredTimeTie::CutAtForwardStep(const Step& step, Placed& placed) {
  if (!step.leads || wall_.forwardStepUs <= 0 || !step.key) return;
  // A step forward is followed where a fragment can start, so that no
  // fragment spans the time the clock skipped.
  placed.cut = true;
  MoveLead(wall_.forwardStepUs);
  wall_.forwardStepUs = 0;
}

std::int64_t StoredTimeTie::StoredUs(bool video, std::int64_t decodeUs) const {
  const KindTie& lead = Leading();
  return decodeUs + (video == videoLeads_ ? lead.tieUs : lead.tieUs + kinds_[video ? 1 : 0].tieUs);
}

std::int64_t StoredTimeTie::StartFragment(std::int64_t storedUs, std::int64_t lastStoredUs) {
  // Without the lead of a step back, the fragment would start here.
  const std::int64_t onTheWallUs = storedUs - lead_.us;
  // It never starts before what is stored (an earlier run's fragments may
  // lie ahead of the wall clock); a pause of the recording keeps its length,
  // and with it the lead. One behind the wall clock (a small step forward
  // while packets waited) catches up here.
  const std::int64_t leadUs =
      lastStoredUs == INT64_MIN ? 0 : std::max<std::int64_t>({0, lastStoredUs + 1 - onTheWallUs, lead_.us});
  const std::int64_t moveUs = leadUs - lead_.us;
  if (moveUs != 0) {
    // A lead that grew as it was being taken up (what was stored just
    // before lies a little further ahead) goes on being taken up as it was;
    // a lead that is new (what an earlier run stored lies ahead) from here.
    if (lead_.us <= 0) {
      SetLead(leadUs);
    } else {
      lead_.us = leadUs;
      lead_.fromUs += moveUs;
    }
    MoveLead(moveUs);
    shiftUs_ += moveUs;
  }
  return moveUs;
}

}  // namespace vs_core
