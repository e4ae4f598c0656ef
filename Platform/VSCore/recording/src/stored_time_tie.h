// The tie of a recorded stream's packets to the wall clock: the time each is
// stored at. Only rules and figures here, no clocks read and nothing written
// or logged: the recorder gives it the clock readings and the packets'
// arrivals, and its tests give it the same as a table.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <deque>

#include "platform/vscore/media/packet_time.h"

namespace vs_core {

// A packet is stored at the wall clock of its arrival, less its delay on the
// way: each kind of packet (pictures, sound) keeps the least delayed packet
// of the last seconds of the source's clock, and a packet's stored time is
// its source time plus that least delay ("the tie"). The tie follows the
// arrivals without cutting the fragment: a drift (a camera clock that runs
// fast or slow, a delay that grew) is slewed by at most a fifth of the time
// that passes; stored times that would run more than 100 ms ahead of the
// arrivals (a delay that shrank) are tied anew at once.
//
// Packets that waited are told from a jump of the source's clock by the
// source's times against their spacing, not by their delay. A wait (a
// frozen or starved server, a network that held the packets) shows as
// arrivals that stood still while the source's time went on by its usual
// spacing, then a burst: the tie from before stays until the packets come
// back to their delay, so that they keep the camera's spacing and no hole
// or squeeze is stored, however long they waited; a delay that has not come
// back once the packets come steadily again (or a minute after they
// resumed) is taken as theirs, at once. A jump
// shows as the source's time leaping ahead of its arrivals, and a step back
// as times that go back and stay back: both are tied anew at once, the
// packet stored one spacing of the camera's after the one before it (at its
// arrival at the latest), so that a packet that waited keeps its place
// however its clock stepped meanwhile. Times that go back for a few packets
// and then go on past where they were are the disorder of the source's
// packets: the tie before it stays. Where the packet that goes on tells
// neither (it came after a hole), times that went back onto times already
// seen were set back, and those that filled a gap were out of order. A jump while the packets still come late
// after a wait, no further ahead than they are late, tells of packets lost
// on the way: the tie stays, and the packets after the hole keep their
// times.
// Sound follows the pictures' clock, as the camera gives them together,
// until its own arrivals contradict it; where it saw a step of the camera's
// clock before the pictures did, it stays where it was as they follow (after
// a step back, the pictures take its new tie).
//
// A step of the wall clock is told from a delay by the monotonic clock (the
// wall clock less the monotonic one changes only on a step). A step forward
// ends the fragment at the next key frame, and the next starts on the new
// wall clock; a step back before it takes it back first. After a step back the stored times never go back: they go on
// from where they were, ahead of the wall clock by the step, and that lead
// shrinks by a tenth of the time that passes (by the monotonic clock or the
// packets' pace, whichever went on further; a silence is time that passes),
// though not where the packets are held at their arrival, unless a pause of
// the recording (a lost source, a detection's end, a restart of the server)
// lets the next fragment start nearer the wall clock without overlapping
// what the archive holds; a fragment that follows the last one at once
// keeps it. A small step forward (up to a second, what the tie may be
// behind the arrivals and slew) while packets wait is no cut: the packets
// that waited keep their spacing, and once the wait is over the stored times
// catch up with the wall clock by a tenth of the time that passes. Only a
// reading of both clocks without a pause between them is compared with the
// last: one held up between the clocks (across a freeze, or as the threads
// it woke compete) tells nothing of a step.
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
  std::int64_t StepLeadUs() const { return stepLeadUs_; }
  // A fragment starts with a packet stored at storedUs by the ties now,
  // after what is stored up to lastStoredUs (INT64_MIN: nothing): as near
  // the wall clock as that allows, so that a pause of the recording takes up
  // a lead as far as it lasted. How far the ties moved.
  std::int64_t StartFragment(std::int64_t storedUs, std::int64_t lastStoredUs);

 private:
  // Where one kind of packet stands against its arrivals.
  struct KindTie {
    struct Offset {
      std::int64_t decodeUs;
      std::int64_t monoUs;
      std::int64_t offsetUs;  // monotonic arrival less source time
    };
    std::deque<Offset> offsets;  // of the last seconds, rising offsets: the least first
    bool tied = false;
    std::int64_t tieUs = 0;  // stored wall clock less source time (of sound following the pictures: their tie's share)
    std::int64_t lastDecodeUs = 0;           // the latest source time so far
    std::int64_t prevDecodeUs = 0;           // of the kind's latest packet
    std::int64_t prevStoredUs = 0;           // where it was stored, as the ties moved since
    std::int64_t lastArrivalUs = INT64_MIN;  // monotonic, of the kind's latest packet
    static constexpr int kPaceSteps = 8;
    std::array<std::int64_t, kPaceSteps> steps{};  // the source's latest steps from one packet to the next, 0: none yet
    int nextStep = 0;
    static constexpr int kSeenTimes = 16;
    std::array<std::int64_t, kSeenTimes> seen{};  // the source times of the kind's latest packets
    int seenCount = 0;
    int nextSeen = 0;
    // The camera's spacing of the kind's packets: the middle of its latest
    // steps; 0 before there is one.
    std::int64_t PaceUs() const;
    // Whether a source time lies in a gap of those seen lately, where a
    // packet is missing: one out of order fills it; one set back lands
    // among times already seen.
    bool FillsAGap(std::int64_t decodeUs) const;
    // The times seen before a step back of the source's clock are of
    // another clock: only the latest count stay.
    void KeepLatestSeen(int count);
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
    bool waiting = false;     // and the wait
    std::int64_t waitSinceUs = 0;
    std::int64_t waitLowUs = INT64_MAX;
    std::int64_t waitLowSinceUs = 0;
    bool fillsAGap = false;  // the time that went back lies in a gap of those seen before
  };

  // Follows the packet: whether a fragment starts with it, whether the
  // source's time went back, whether packets were lost before it.
  void Tie(bool video, bool key, std::int64_t decodeUs, std::int64_t arrivalMonoUs, Placed& placed);
  // Whether the times that went back stayed back, told by the packet that
  // goes on past where they were; if not, the kind is as it was before.
  bool StayedBack(bool video, std::int64_t decodeUs) const;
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

  bool videoLeads_ = true;
  KindTie kinds_[2];  // sound, pictures
  Doubt doubts_[2];
  bool haveEpoch_ = false;
  std::int64_t epochUs_ = 0;            // the wall clock less the monotonic one, as last read
  std::int64_t stepLeadUs_ = 0;         // how far a step of the wall clock left the stored times ahead
  std::int64_t leadFromUs_ = 0;         // the lead as last set
  std::int64_t leadSinceUs_ = 0;        // monotonic; when
  std::int64_t leadPassedUs_ = 0;       // the source's time that passed since, at its pace
  std::int64_t nowMonoUs_ = 0;          // monotonic; the latest reading
  std::int64_t forwardStepUs_ = 0;      // a step forward not yet followed: at the next key frame
  std::int64_t cutStepUs_ = 0;          // a step forward followed since the last fragment started
  std::int64_t shiftUs_ = 0;            // the sum of the moves of the ties at the starts of fragments
  std::int64_t tiedAtUs_ = INT64_MIN;   // monotonic arrival at which the source's clock was first tied
  bool waiting_ = false;                // the packets come late after a wait: the tie stays until they are back
  bool soundRetied_ = false;            // the sound was tied anew since the pictures' latest packet
  std::int64_t waitSinceUs_ = 0;        // monotonic; when the wait was seen
  std::int64_t waitLowUs_ = INT64_MAX;  // the least offset of the leading kind since the wait, as it last shrank
  std::int64_t waitLowSinceUs_ = 0;     // source time at which it last shrank
};

}  // namespace vs_core
