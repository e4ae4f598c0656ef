// How a fragment is laid out on disk, shared by the writer, the reader and
// the recovery of the index.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "platform/local_arc/archive.h"

namespace local_arc {
namespace fragment {

constexpr std::uint16_t kKeyFrameFlag = 1;
constexpr std::size_t kPresentTimeBytes = 8;

// The JSON of a fragment's stream-description packet.
std::string EncodeHead(const FragmentHead& head);
// False when the JSON is no fragment head (a stream description of another
// writer, or damaged).
bool DecodeHead(const std::string& json, FragmentHead* head);

// Appends a packet, header and payload, to the buffer.
void AppendHeadPacket(const FragmentHead& head, std::string* buffer);
void AppendPacket(const Packet& packet, std::string* buffer);
// The bytes a packet takes in a fragment.
std::size_t PacketBytes(const Packet& packet);

// Whether the header can be one of a media packet of a fragment.
bool IsPacketHeader(const utils::daxo::Header& header);

// a - b, held at the ends of the range: a file may carry any times.
inline std::int64_t SaturatedSub(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  return a < b ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

inline std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (!__builtin_add_overflow(a, b, &result)) return result;
  return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// What a walk over a fragment file's packet headers found.
struct Scan {
  bool ours = false;  // it starts with a fragment head
  FragmentHead head;
  std::int64_t fileBytes = 0;
  std::int64_t wholeBytes = 0;  // the end of the last whole packet
  std::int64_t endUs = 0;       // wall clock of the latest packet; the start when none
};

// Reads the head and walks the packet headers of the file open on fd. A head
// that cannot be read gives ours false; damage after it ends the walk there.
Scan ScanFragment(int fd);

}  // namespace fragment
}  // namespace local_arc
