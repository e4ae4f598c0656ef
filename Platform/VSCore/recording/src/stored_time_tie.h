// The tie of a recorded stream's packets to the wall clock: the time each is
// stored at. Only rules and figures here, no clocks read and nothing written
// or logged: the recorder gives it the clock readings and the packets'
// arrivals, and its tests give it the same as a table.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/vscore/media/packet_time.h"

namespace vs_core {

// A packet is stored at the wall clock of its arrival, less its delay on the
// way: each kind of packet (pictures, sound) keeps the least delayed packet
// of the last seconds of the source's clock, and a packet's stored time is
// its source time plus that least delay ("the tie"). The tie follows the
// arrivals without cutting the fragment: a drift (a camera clock that runs
// fast or slow) is slewed by at most a fifth of the time that passes; a delay
// that grew by over 100 ms and stayed so for a second of steady arrivals (a
// step back of the camera's clock shorter than its spacing looks so) is the
// packets' own, followed at once beyond 200 ms; stored times that would run
// more than 100 ms ahead of the arrivals (a delay that shrank) are tied anew
// at once.
//
// Packets that waited are told from a jump of the source's clock by the
// source's times against their spacing, not by their delay. A wait (a
// frozen or starved server, a network that held the packets) shows as
// arrivals that stood still while the source's time went on by its usual
// spacing, then a burst: the tie from before stays until the packets come
// back to their delay, so that they keep the camera's spacing and no hole
// or squeeze is stored, however long they waited; a delay that has not come
// back once the packets come steadily again (or a minute after they
// resumed) is taken as theirs, at once. Packets that still come in a burst
// are not back, though their times run into their arrivals (a leap of the
// camera's clock before them looked like a hole): a loss may still come as
// the socket's store runs out, and what comes after it goes into a fragment
// of its own wherever it is stored. A jump
// shows as the source's time leaping ahead of its arrivals, and a step back
// as times that go back and stay back: both are tied anew at once, the
// packet stored one spacing of the camera's after the one before it (at its
// arrival at the latest), so that a packet that waited keeps its place
// however its clock stepped meanwhile. Times that go back for a few packets
// and then go on past where they were are the disorder of the source's
// packets: the tie before it stays. Where the packet that goes on tells
// neither (it came after a hole), times that went back onto times already
// seen were set back, and those that filled a gap were out of order; a time
// below all sixteen seen is set back. Among times set back, one that goes
// back from the one before it, no further than a disorder goes, may be out
// of order among them: it is doubted within the doubt, told by the times
// seen since the step (and goes on as the doubt once the step is told). A jump while the packets still come
// late after a wait, no further ahead than they are late (and than a step
// the wait may hide), tells of packets lost on the way: the tie stays, and
// the packets after the hole keep their times. A jump further ahead is held
// (Placed::held) until the packets of its kind after it tell it: at their
// pace, those between were lost just the same; in a burst, it is a jump.
// Only where a loss could lie before it: after a packet that came late, or
// in a burst pressed against its arrival; after one about on time (the
// packets that waited drained) it is a jump at once. So is a leap of the pictures' time by several spacings (less than
// a jump), or a step back of either kind, after a packet late enough that those after it, had they waited as well,
// would come in a burst that tells itself: a socket that overflowed as they waited loses the packets up to its reading
// again, and the camera's clock set back among them hides the hole in part
// or whole. (Not a step back after packets that came steadily at their pace
// for 0.3 s, however late the tie holds them: a backlog drains in a burst,
// and the camera's clock set back in a loss before makes them look late.)
// At their pace, the packet is the first after a hole; where its
// time went back it is tied at its arrival (no disorder comes after a hole).
// In a burst, it is a step among packets that waited, as before.
// Unless it came after a quiet of over 2 s as long as its time leapt, within
// a second: the packets waited before the quiet and still wait after it, and
// those between were lost (or the camera fell silent before they waited), a
// hole.
// Sound that leapt before the pictures tell a loss came after it too: the
// loss begins where that sound is stored at the latest, and the first
// picture after sound that leapt as a loss is held as any leap.
// The pictures after a wait that leap as far as the sound did before they
// waited (it came on time and was tied anew) take the sound's tie.
// Sound follows the pictures' clock, as the camera gives them together,
// until its own arrivals contradict it; where it saw a step of the camera's
// clock before the pictures did, it stays where it was as they follow (after
// a step back, the pictures take its new tie). Only a picture tells a hole:
// sound that leaps as a loss, or that comes first after a wait with packets
// missing before it, is held with the sound after it until the next picture,
// which is the first after the hole where it misses several of its spacings
// too, whether or not it leaps ahead of its arrival; so the sound after a
// hole stays out of the fragment before it.
//
// A source that sends nothing of either kind for over 2 s (and four of its
// spacings), its time going on about as far, or further (its clock leapt),
// fell silent: the packet after the silence tells it, whichever kind it is,
// and what comes after is the recording after a hole (the recorder stores no
// picture up to the next key frame, nor the sound of that time, and starts a
// fragment there); the first of each kind after it is tied at its arrival
// where its clock leapt. The last picture before a silence may come with the
// first after it (FFmpeg's parser hands a picture on as the next begins):
// the quiet before it counts. A quiet after which the source's time went on
// by several spacings but less than the quiet lasted, or went back further
// than any disorder, does not tell itself: packets that waited (a frozen
// server, a held network) and a silence in which the camera's clock was set
// back. The packets after the first are held (Placed::held) until those of
// its kind tell it, within 0.3 s: a burst is packets that waited, and those
// missing before them (lost, or a silence before the wait) a hole; at their
// pace, it was a silence, kept at its length. Where the camera's clock is
// set back among the packets held (onto times already seen, or further back
// than any disorder), or they stand still again (a network that held them
// after the server did), they are told from there as well: the step or the
// pause would hide the burst after it, and the 0.3 s at their pace count
// from there. So does a quiet after which
// the source's time went on further than the quiet lasted by over a second:
// at their pace, a silence in which the camera's clock leapt; in a burst,
// packets that waited across a leap of its clock (no hole could make the
// time go on further than the quiet), a jump among them. A clock that stood
// still while its source was silent is not told from a delay that grew.
//
// A step of the wall clock is told from a delay by the monotonic clock (the
// wall clock less the monotonic one changes only on a step). A step forward
// ends the fragment at the next key frame, and the next starts on the new
// wall clock; a step back before it takes it back first, and a step forward
// takes up what is left of the lead of a step back first. After a step back
// the stored times never go back: they go on from where they were, ahead of
// the wall clock by the step, and that lead shrinks by a tenth of the
// source's time that passes at its pace, with the packets (a 10-minute step
// is taken up in 100 minutes), though not where the packets are held at
// their arrival. A silence, a hole or a pause of the recording (a lost
// source, a detection's end) takes none of it up: it keeps its length in
// the recording. A fragment never starts before what the archive holds (an
// earlier run's fragments may lie ahead of the wall clock). A small step
// forward (up to a second, what the tie may be behind the arrivals and
// slew) while packets wait is no cut: the packets that waited keep their
// spacing, and once the wait is over the stored times catch up with the
// wall clock by a tenth of the time that passes. Only a reading of both
// clocks without a pause between them is compared with the last: one held
// up between the clocks (across a freeze, or as the threads it woke
// compete) tells nothing of a step.
//
// Where the rules let a picture off its 200 ms for a while, as the walks
// check them (stored_time_walks_test.cpp): up to the key frame after a step
// forward of the wall clock; pictures that waited across a step of the wall
// clock (when the step came among them is not known); a step of the
// camera's clock among packets that waited or were lost, or a jump forward
// no further than they come late, which looks like a hole, until they come
// steadily on time for a second; a step back that sends no picture back
// (shorter than the camera's spacing, or hidden by a picture out of order),
// which is a delay that grew, followed once it stayed for a second, for a
// second and a half (or until the packets come steadily after waits
// meanwhile); a picture out of order, stored just after the one before it. A picture stored more than 100 ms after its
// least delayed arrival is tied anew at once (sound 150 ms), so no stored time lies more than 200 ms after its writing.
class StoredTimeTie {
 public:
  // What the tie makes of a packet.
  struct Placed {
    std::int64_t storedUs = 0;  // the wall clock it is stored at, by the ties now
    // It came while the source's clock was still being tied (its first
    // second): it takes the tie it has when it is written, and no fragment
    // opens yet.
    bool young = false;
    // A step of the wall clock is followed at this key frame: a fragment
    // starts with it.
    bool cut = false;
    // The source's time went back (its clock set back, a camera that
    // restarted) and stayed back up to this packet: it was tied anew where
    // it went back.
    bool wentBack = false;
    // The source's time leapt ahead at this packet: tied anew at once.
    bool leapt = false;
    // Of the leading kind: the source's time leapt while its packets still
    // came late after a wait; those between were lost (a buffer on the way
    // overflowed while they waited).
    bool lost = false;
    // How far the source's time went back (below 0) or leapt.
    std::int64_t stepUs = 0;
    // How much was lost (a step back may be told with it), and the stored
    // time the loss began at: one of the camera's intervals after the
    // picture before it.
    std::int64_t lostUs = 0;
    std::int64_t lostFromUs = 0;
    // The source sent nothing of either kind for this long before it (0:
    // it did not fall silent), its time going on with its arrivals; the
    // silence began at lostFromUs, after all that is stored before it. What
    // comes after it is the recording after a hole, as after a loss.
    std::int64_t silentUs = 0;
    // It came after a quiet that only the packets after it tell (a wait or
    // a silence): it is held, and so are those after it, until one rewinds.
    bool held = false;
    // The quiet is told: the tie goes back to before the first packet held
    // (Rewind), and the packets held and this one are followed anew.
    bool rewind = false;
  };

  // A new source clock: its packets are tied to the arrivals anew. A lead
  // that a step of the wall clock left stays, as the archive holds it.
  void Restart();
  // Which kind's clock leads: the pictures', else (a stream of sound alone)
  // the sound's.
  void SetVideoLeads(bool videoLeads) { videoLeads_ = videoLeads; }

  // Both clocks as read now, and what the tie makes of them.
  struct Reading {
    // The clocks to go by: of a reading held up between them, the wall
    // clock's and the monotonic instant it names by the last tight reading.
    ClockReading now;
    std::int64_t stepUs = 0;  // the step of the wall clock it shows, which the tie follows; 0: none
  };
  // `tight`: read with no pause between the clocks.
  Reading Read(const ClockReading& reading, bool tight);
  // The packet's arrival at the monotonic instant: the tie of its kind
  // follows it.
  Placed Follow(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs);
  // Back to before the first packet held after a quiet, which the packets
  // since told: they are to be read and followed anew, in their order.
  void Rewind();
  // The packets held are kept as they were followed (the recording ends
  // before anything tells the quiet).
  void KeepHeld();
  // The stored time of a packet of the kind, by the ties now.
  std::int64_t StoredUs(bool video, std::int64_t decodeUs) const;
  // The sum of the moves of the ties at the starts of fragments: a packet
  // stored before a move is moved with it.
  std::int64_t ShiftUs() const { return shiftUs_; }
  // Where a packet stored at storedUs when the moves summed to shiftUs is
  // stored now.
  std::int64_t MovedUs(std::int64_t storedUs, std::int64_t shiftUs) const { return storedUs + (shiftUs_ - shiftUs); }
  // How far the stored times run ahead of the wall clock after a step back
  // (behind it, after a small step forward while packets waited).
  std::int64_t StepLeadUs() const { return lead_.us; }
  // A fragment starts with a packet stored at storedUs by the ties now,
  // after what is stored up to lastStoredUs (INT64_MIN: nothing): as near
  // the wall clock as that allows, so that a pause of the recording takes up
  // a lead as far as it lasted. How far the ties moved.
  std::int64_t StartFragment(std::int64_t storedUs, std::int64_t lastStoredUs);

 private:
  // The packets come late after a wait (a frozen or starved server, a held
  // network): the tie stays until they are back at their delay.
  struct Wait {
    bool on = false;
    std::int64_t sinceUs = 0;        // monotonic; when it was seen
    std::int64_t lowUs = INT64_MAX;  // the least offset of the leading kind since, as it last shrank
    std::int64_t lowSinceUs = 0;     // source time at which it last shrank
    // The source's time beyond the camera's spacing at the first packet
    // after a quiet that they waited through: a step of its clock, or
    // packets missing before.
    std::int64_t unseenStepUs = 0;
    // The latest packet of the leading kind came in a burst, stored at its
    // arrival as its time ran into it: it may be the last before a loss.
    bool pressed = false;
  };
  // The lead a step back of the wall clock left: the stored times run ahead
  // of the wall clock by it (behind, below 0, after a small step forward
  // while packets waited), and it is taken up as time passes.
  struct Lead {
    std::int64_t us = 0;
    std::int64_t fromUs = 0;    // as last set
    std::int64_t passedUs = 0;  // the source's time that passed since, at its pace
  };
  // The wall clock as the readings show it.
  struct WallClock {
    bool known = false;
    std::int64_t epochUs = 0;        // the wall clock less the monotonic one, as last read
    std::int64_t nowMonoUs = 0;      // the latest reading
    std::int64_t forwardStepUs = 0;  // a step forward not yet followed: at the next key frame
  };
  // The camera's spacing of a kind's packets: the lower middle of its latest
  // steps.
  struct Pace {
    static constexpr int kSteps = 8;
    std::array<std::int64_t, kSteps> steps{};  // 0: none yet
    int next = 0;
    // 0 before there is one.
    std::int64_t Us() const;
    void Add(std::int64_t stepUs);
  };
  // The source times of a kind's latest packets.
  struct Seen {
    static constexpr int kTimes = 16;
    std::array<std::int64_t, kTimes> times{};
    int count = 0;
    int next = 0;
    void Add(std::int64_t decodeUs);
    // Whether a source time lies in a gap of the latest seen, where a packet
    // is missing (wider than a spacing and a half): one out of order fills
    // it; one set back lands among times already seen.
    bool FillsAGap(std::int64_t decodeUs, std::int64_t paceUs, int latest) const;
    // The times seen before a step back of the source's clock are of
    // another clock: only the latest count stay.
    void KeepLatest(int count);
  };
  // The least delayed arrivals of a kind's last seconds, rising offsets (the
  // least first).
  struct Offsets {
    struct Offset {
      std::int64_t decodeUs;
      std::int64_t monoUs;
      std::int64_t offsetUs;  // monotonic arrival less source time
    };
    std::deque<Offset> window;
    void Add(const Offset& offset);
    // A delay that grew and stayed so for the last second of the source's
    // time, as the packets came steadily: the delays from before it are
    // gone. Whether it did.
    bool TakeGrown(std::int64_t decodeUs);
    std::int64_t LeastUs() const { return window.front().offsetUs; }
  };
  // Where one kind of packet stands against its arrivals.
  struct KindTie {
    bool tied = false;
    std::int64_t tieUs = 0;  // stored wall clock less source time (of sound following the pictures: their tie's share)
    std::int64_t lastDecodeUs = 0;           // the latest source time so far
    std::int64_t prevDecodeUs = 0;           // of the kind's latest packet
    std::int64_t prevStoredUs = 0;           // where it was stored, as the ties moved since
    std::int64_t lastArrivalUs = INT64_MIN;  // monotonic, of the kind's latest packet
    Offsets offsets;
    Pace pace;
    Seen seen;
  };
  // The source's time went back: a step back of its clock, or the disorder
  // of its packets, which only the packets after it tell apart. Meanwhile
  // the kind is tied as after a step back, and what it was before is kept.
  struct Doubt {
    bool on = false;
    int backs = 0;            // packets since, that stayed back
    std::int64_t fromUs = 0;  // the latest source time before it went back
    std::int64_t stepUs = 0;  // how far it went back
    KindTie before;           // the kind as it was
    Wait wait;                // and the wait
    bool fillsAGap = false;   // the time that went back lies in a gap of those seen before
  };
  // A silence of the source, as the first packet after it told it: the
  // first of the other kind after it comes after it as well.
  struct Silence {
    bool told = false;
    std::int64_t fromUs = 0;         // the latest source time of either kind before it
    bool crossed[2] = {true, true};  // the kind sent a packet after it
  };
  // Nothing came of either kind for a while, and the source's time went on
  // by less than the quiet lasted: packets that waited (a frozen server, a
  // held network: a burst follows), or a silence in which the camera's
  // clock was set back (the packets go on at their pace). Or the source's
  // time leapt as the packets came late: a loss, or a jump. The packets
  // after the first tell, and the packets since are followed anew.
  enum QuietReading_t { kQuietUnknown, kQuietWait, kQuietSilence };
  struct Quiet {
    bool held = false;           // the first packet after it waits for the packets after it to tell
    bool leap = false;           // no quiet: the source's time leapt as its packets came late
    bool untilPicture = false;   // sound leapt as a loss (or missed packets): held until the next picture
    bool video = false;          // the kind of the first packet after it, which those of its kind tell
    std::int64_t decodeUs = 0;   // of the first packet after it
    std::int64_t arrivalUs = 0;  // monotonic
    // Of the packet held since which they are told anew as well: the first,
    // or the latest at which the source's clock was set back or the packets
    // stood still again.
    std::int64_t againDecodeUs = 0;
    std::int64_t againArrivalUs = 0;
    std::int64_t quietUs = 0;  // how long it lasted
    QuietReading_t reading = kQuietUnknown;
    bool first[2] = {false, false};  // as told: the kind's first packet after it is still to come
  };
  // One packet as the rules work it out, in their order.
  struct Step {
    bool video = false;
    bool key = false;
    bool leads = false;  // of the kind whose clock leads
    std::int64_t decodeUs = 0;
    std::int64_t arrivalMonoUs = 0;
    std::int64_t prevDecodeUs = 0;   // of the kind's packet before it
    std::int64_t prevStoredUs = 0;   // and where that was stored
    bool back = false;               // the source's time goes back here
    bool jumped = false;             // it went back or leapt ahead of its arrivals: tied anew
    std::int64_t silentUs = 0;       // how long nothing came before it, where the source fell silent
    bool afterSilence = false;       // the first of its kind after a silence (told by it, or by the other kind)
    bool beforeSilence = false;      // from before a silence told, handed on with the first packets after it
    bool missingBeforeWait = false;  // the first after a quiet of packets that waited: packets are missing before
    bool silenceTold = false;        // the packets after it told the silence (they came at their pace)
    bool takesSoundStep = false;     // the first picture after a wait leapt as far as the sound did before it
    bool mayBeLost = false;          // it leapt as the packets came late: a jump, or a loss told by those after it
    bool leapsInWait = false;        // it leapt by several spacings, less than a jump, as they came late: a loss, or
                                     // a step of the camera's clock among them, told by those after it
    bool lossTold = false;           // those after it told a loss
    bool soundLost = false;          // sound that leapt as a loss, or missed packets before a wait: the
                                     // pictures after it tell it
    std::int64_t sourceStepUs = 0;   // since the kind's latest packet, by the source's clock
    std::int64_t arrivalStepUs = 0;  // and by its arrivals
    std::int64_t atPaceUs = 0;       // stored one of the camera's spacings after the packet before it
    std::int64_t offsetUs = 0;       // its arrival less its source time
    std::int64_t progressUs = 0;     // how far it goes on at the camera's pace
    std::int64_t passedUs = 0;       // the time that passed, for the lead
    std::int64_t takenUs = 0;        // of the lead, taken up at it (below 0)
    std::int64_t aheadUs = 0;        // its tie ahead of its least delayed arrival
  };

  // Whether the packet tells the quiet or leap that the packets are held
  // for (Placed::rewind).
  bool Told(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs);
  // Whether the packets held are told anew from the packet: the source's
  // time went back at it as a step back of its clock does (not as a packet
  // out of order), or its arrival stood still again.
  bool TellsAnew(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs) const;
  // The tie as it is before a packet that may come after a quiet or leap
  // that only the packets after it tell (null: none), and how long the quiet
  // lasted (0: a leap).
  std::shared_ptr<const StoredTimeTie> BeforeUntold(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs,
                                                    std::int64_t* quietUs) const;
  // The rules a packet goes through, in their order (Tie).
  void Tie(Step& step, Placed& placed);
  // A hole the packet tells (packets missing before a wait, a silence):
  // where it began.
  void TellHole(const Step& step, Placed& placed) const;
  // A doubt settled: the source's time that went back stayed back (a step
  // back of its clock) or went on past where it was (disorder); or it goes
  // back now.
  void SettleDoubt(Step& step, Placed& placed);
  // A doubt opened at the packet, whose time went back.
  void Open(Step& step, Doubt& doubt) const;
  // The times that went back were out of order: the kind is as it was
  // before them.
  void Undo(const Step& step, const Doubt& doubt);
  // Whether the times that went back stayed back, told by the packet that
  // goes on past where they were.
  bool StayedBack(bool video, std::int64_t decodeUs, const Doubt& doubt) const;
  // The pace: the source's time against the arrivals since the kind's last
  // packet tells a wait or a jump, and where the packet goes at the
  // camera's pace.
  void MeasureArrival(Step& step);
  // A quiet that only the packets after it tell: how long it lasted (0:
  // none).
  std::int64_t QuietBefore(bool video, std::int64_t decodeUs, std::int64_t arrivalMonoUs) const;
  // What the packet tells of the quiet held: kQuietUnknown, not yet.
  QuietReading_t TellQuiet(std::int64_t decodeUs, std::int64_t arrivalMonoUs) const;
  // A silence: nothing came of either kind while the source's time went on.
  void MeasureSilence(Step& step);
  // The first of the leading kind after a leap that the packets after it
  // told: after a loss the sound told, or packets that still wait after a
  // quiet, it is the first after a hole.
  void TellFirstAfterLeap(Step& step, std::int64_t quietUs, std::int64_t boundUs, bool missing);
  // The first of its kind after a quiet in which the packets waited: the
  // source's time beyond its spacing is a step of its clock, or packets
  // missing before the wait (a hole).
  void TellFirstAfterWait(Step& step);
  // The offsets' window: the least delayed arrival of the last seconds.
  void KeepOffset(Step& step);
  // The time that passed at the packet, as far as the camera's pace tells it.
  void MeasureProgress(Step& step);
  // A wall step's lead taken up as time passes (and a small step forward
  // while packets wait, taken as a lead behind).
  void TakeUpLead(Step& step);
  // The first tie of the source's clock, to its first arrival. True: done.
  bool TieFirst(Step& step);
  // A jump or a hole: tied anew at the camera's pace, or the packets after a
  // hole keep the tie.
  void TieAtJumpOrHole(Step& step, Placed& placed);
  // After a silence in which the source's clock leapt or was set back: tied
  // at its arrival.
  void TieAfterSilence(Step& step);
  // Following: sound goes by the pictures' clock until its own arrivals
  // contradict it.
  void FollowPictures(Step& step);
  // Ahead: stored ahead of its arrival, tied anew at the camera's pace.
  void TieAhead(Step& step, Placed& placed);
  // The slew: within a fifth of the time that passes; and the end of a wait.
  void Slew(Step& step);
  // The sound tied anew for a step of the camera's clock before the
  // pictures saw it: it stays where it was as the pictures follow.
  void NoteSoundTiedAnew(const Step& step, std::int64_t tieBeforeUs);
  // The cut at a forward step: a step forward of the wall clock is followed
  // at a key frame.
  void CutAtForwardStep(const Step& step, Placed& placed);

  // Stored less source time by the kind's least delayed arrival of the last
  // seconds, on the wall clock before a step forward that is not followed
  // yet.
  std::int64_t TargetUs(const KindTie& kind) const;
  // Moves the leading kind's tie by the wall clock's step or a fragment's
  // start.
  void MoveLead(std::int64_t moveUs);
  // The packets come late after a wait, from the monotonic instant.
  void StartWait(std::int64_t arrivalMonoUs);
  // The lead a step of the wall clock left, to be taken up from now on.
  void SetLead(std::int64_t leadUs);
  KindTie& KindOf(bool video) { return kinds_[video ? 1 : 0]; }
  KindTie& Leading() { return kinds_[videoLeads_ ? 1 : 0]; }
  const KindTie& Leading() const { return kinds_[videoLeads_ ? 1 : 0]; }

  bool videoLeads_ = true;
  KindTie kinds_[2];  // sound, pictures
  Doubt doubts_[2];
  // A packet that went back among those that went back, while a doubt is on.
  Doubt withins_[2];
  Silence silence_;
  Quiet quiet_;
  std::shared_ptr<const StoredTimeTie> beforeQuiet_;  // as it was before the first packet held
  std::int64_t quietUs_ = 0;  // nothing came of either kind for this long before the latest packet
  Wait wait_;
  Lead lead_;
  WallClock wall_;
  std::int64_t shiftUs_ = 0;           // the sum of the moves of the ties at the starts of fragments
  std::int64_t tiedAtUs_ = INT64_MIN;  // monotonic arrival at which the source's clock was first tied
  bool soundRetied_ = false;           // the sound was tied anew since the pictures' latest packet
  // Where sound that leapt since the pictures' latest packet was stored: a
  // loss that the pictures tell next began there at the latest.
  std::int64_t soundAfterLossUs_ = INT64_MAX;
};

}  // namespace vs_core
