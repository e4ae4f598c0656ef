// The order in which a recorded stream's sound and pictures reach the
// writer. Only rules here, nothing written: the recorder stages its packets
// and asks which is due.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vs_core {

// A packet on its way to the archive: in the pre-record buffer, on the
// stage, at the writer.
struct HeldPacket {
  bool video = true;
  bool key = false;
  std::int64_t decodeUs = 0;
  std::int64_t presentUs = 0;
  std::int64_t monoUs = 0;
  std::int64_t storedUs = 0;  // the wall clock it is stored at, by the tie at its arrival
  std::int64_t shiftUs = 0;   // the tie's moves at its arrival (StoredTimeTie::ShiftUs)
  bool young = false;         // came while the tie was being learnt: stored by the tie it is written with
  bool cuts = false;          // the first key frame since the source's time went back or pictures were lost
  std::vector<std::uint8_t> data;

  // Its stored time, comparable across kinds and moves of the tie.
  std::int64_t StageKeyUs() const { return storedUs - shiftUs; }
};

// Packets reach the writer in the order of their stored times, held back
// briefly for the other kind (sound that a camera sends ahead of its
// pictures, or behind them), so that a fragment cut at a key frame holds
// nothing stored after that frame and the next holds nothing before it.
class PacketStage {
 public:
  // The kinds the stream carries.
  void SetKinds(bool hasVideo, bool hasAudio);
  // A new source: nothing of the other kind is waited for until it sends.
  // What is staged must have gone first.
  void Restart();

  // A packet on its way (at its arrival, or from the pre-record buffer):
  // whether it may go to the writer at once, ahead of what is staged,
  // since nothing of the other kind can still come before it. Sound waits
  // for the key frame that opens a fragment, to go after it; a young packet
  // waits for the tie.
  bool Arrive(const HeldPacket& held, bool fragmentOpen);
  void Push(HeldPacket held);
  bool Empty() const { return staged_[0].empty() && staged_[1].empty(); }
  bool Holds(bool video) const { return !staged_[video ? 1 : 0].empty(); }
  std::size_t Bytes() const { return bytes_; }
  // The kind (0 sound, 1 pictures) of the staged packet due at the writer
  // by the monotonic instant, all: whatever is staged; -1: none is due yet.
  // With more than boundBytes staged, nothing is waited for.
  int Due(std::int64_t nowMonoUs, bool all, bool fragmentOpen, std::size_t boundBytes) const;
  // The kind whose first staged packet is stored first, pictures before
  // sound of the same time; something is staged.
  int Earliest() const;
  HeldPacket Pop(int kind);

 private:
  // Whether nothing of the other kind can still come stored before keyUs:
  // it streams none, sent none yet, has passed that time, or sent nothing
  // for as long as a packet is held for it.
  bool NoneCanComeBefore(int kind, std::int64_t keyUs, std::int64_t nowMonoUs) const;

  bool hasVideo_ = false;
  bool hasAudio_ = false;
  std::deque<HeldPacket> staged_[2];  // sound, pictures
  std::size_t bytes_ = 0;
  std::int64_t lastKeyUs_[2] = {INT64_MIN, INT64_MIN};   // the latest stage key of each kind
  std::int64_t lastMonoUs_[2] = {INT64_MIN, INT64_MIN};  // its arrival, monotonic
};

}  // namespace vs_core
