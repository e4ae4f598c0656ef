#include "packet_stage.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace vs_core {

namespace {
// How long a packet is held for the other kind to reach its stored time; a
// kind that sent nothing for as long is not waited for. Sound is stored at
// most this far behind its arrival against the pictures (the tie's bound
// behind the arrivals).
constexpr std::int64_t kStageHoldUs = 1'000'000;
}  // namespace

void PacketStage::SetKinds(bool hasVideo, bool hasAudio) {
  hasVideo_ = hasVideo;
  hasAudio_ = hasAudio;
}

void PacketStage::Restart() {
  lastKeyUs_[0] = lastKeyUs_[1] = INT64_MIN;
  lastMonoUs_[0] = lastMonoUs_[1] = INT64_MIN;
}

bool PacketStage::Arrive(const HeldPacket& held, bool fragmentOpen) {
  const int kind = held.video ? 1 : 0;
  const std::int64_t key = held.StageKeyUs();
  lastKeyUs_[kind] = std::max(lastKeyUs_[kind], key);
  lastMonoUs_[kind] = held.monoUs;
  const int other = 1 - kind;
  const bool beforeFragment = !fragmentOpen && !held.video && hasVideo_;
  bool first = false;
  if (staged_[kind].empty() && !staged_[other].empty()) {
    const std::int64_t otherUs = staged_[other].front().StageKeyUs();
    first = held.video ? key <= otherUs || !fragmentOpen : key < otherUs;
  } else if (staged_[kind].empty()) {
    first = NoneCanComeBefore(kind, key, held.monoUs);
  }
  return first && !beforeFragment && !held.young;
}

void PacketStage::Push(HeldPacket held) {
  bytes_ += held.data.size();
  staged_[held.video ? 1 : 0].push_back(std::move(held));
}

int PacketStage::Due(std::int64_t nowMonoUs, bool all, bool fragmentOpen, std::size_t boundBytes) const {
  if (Empty()) return -1;
  if (!fragmentOpen && hasVideo_) {
    // Before a fragment opens, pictures go first (a key frame opens one,
    // others cannot be written); sound waits for the key frame, to go
    // after it when it is stored at or after it.
    const int kind = staged_[1].empty() ? 0 : 1;
    if (kind == 0 && !all && nowMonoUs - staged_[0].front().monoUs < kStageHoldUs && bytes_ <= boundBytes) return -1;
    return kind;
  }
  if (!staged_[0].empty() && !staged_[1].empty()) return Earliest();
  const int kind = staged_[1].empty() ? 0 : 1;
  const HeldPacket& front = staged_[kind].front();
  const bool due = all || NoneCanComeBefore(kind, front.StageKeyUs(), nowMonoUs) ||
                   nowMonoUs - front.monoUs >= kStageHoldUs || bytes_ > boundBytes;
  return due ? kind : -1;
}

bool PacketStage::NoneCanComeBefore(int kind, std::int64_t keyUs, std::int64_t nowMonoUs) const {
  const int other = 1 - kind;
  const bool otherStreamed = kind == 1 ? hasAudio_ : hasVideo_;
  return !otherStreamed || lastMonoUs_[other] == INT64_MIN || lastKeyUs_[other] >= keyUs ||
         nowMonoUs - lastMonoUs_[other] >= kStageHoldUs;
}

int PacketStage::Earliest() const {
  if (staged_[0].empty()) return 1;
  if (staged_[1].empty()) return 0;
  return staged_[1].front().StageKeyUs() <= staged_[0].front().StageKeyUs() ? 1 : 0;
}

HeldPacket PacketStage::Pop(int kind) {
  HeldPacket held = std::move(staged_[kind].front());
  staged_[kind].pop_front();
  bytes_ -= held.data.size();
  return held;
}

}  // namespace vs_core
