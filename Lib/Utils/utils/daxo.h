// Daxo: the program's framing of media streams. Every unit of a stream travels
// as one packet: a fixed 16-byte little-endian header and a payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/vscore/net/cancellable_client.h"
#include "utils/char_buffer.h"

namespace utils {
namespace daxo {

constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kMaxPayloadSize = 0xFFFFFFFFu;

// Packet kinds (the header's type id).
enum TypeId_t : std::uint16_t {
  kStreamDescriptionPacket = 1,
  kVideoPacket = 2,
  kAudioPacket = 3,
  kEventPacket = 4,
  kPluginRequestPacket = 5,
  kPluginReplyPacket = 6,
};

enum EventType : int {
  kUnknownEvent = 0,
  kMotionEvent = 1,
  kSoundEvent = 2,
  kAlarmEvent = 3,
};

// Carried in the flags of a plugin reply; its meaning belongs to the plugins.
using PluginFlags = std::uint16_t;

struct Header {
  std::uint16_t typeId = 0;
  std::uint16_t flags = 0;
  std::uint32_t payloadSize = 0;
  std::int64_t timestamp = 0;
};

using HeaderBuffer = CharBuffer<kHeaderSize>;

// Field by field, little-endian.
void PackHeader(const Header& header, HeaderBuffer* buffer);
Header UnpackHeader(const HeaderBuffer& buffer);

struct StreamDesc {
  std::string videoCodec;
  std::string audioCodec;
  std::string sampleFormat;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::set<std::string> eventTypes;
};

// A packet in memory. The header's payloadSize always equals the payload's
// length. A payload longer than the 32-bit size field throws
// std::overflow_error.
class DaxoPacket {
 public:
  DaxoPacket() = default;
  // A payload of payloadSize zero bytes.
  DaxoPacket(std::uint16_t typeId, std::uint16_t flags, std::uint32_t payloadSize, std::int64_t timestamp);
  explicit DaxoPacket(const Header& header);
  // The payload is copied from data; null data or length 0 give an empty one.
  DaxoPacket(std::uint16_t typeId, const void* data, std::size_t length, std::uint16_t flags, std::int64_t timestamp);

  std::uint16_t GetTypeId() const { return header_.typeId; }
  void SetTypeId(std::uint16_t typeId) { header_.typeId = typeId; }
  std::uint16_t GetFlags() const { return header_.flags; }
  void SetFlags(std::uint16_t flags) { header_.flags = flags; }
  void AddFlags(std::uint16_t flags) { header_.flags = static_cast<std::uint16_t>(header_.flags | flags); }
  std::int64_t GetTimestamp() const { return header_.timestamp; }
  void SetTimestamp(std::int64_t timestamp) { header_.timestamp = timestamp; }

  std::uint32_t GetPayloadSize() const;
  // Resizes the payload; new bytes are zero.
  void SetPayloadSize(std::uint32_t size);

  const Header& GetHeader() const;
  // Copies all four fields and resizes the payload to the new payloadSize.
  void SetHeader(const Header& header);

  const std::string& GetPayload() const;
  // Null when the payload is empty.
  char* GetMutablePayloadData();
  // Replaces the payload; null data or length 0 leave it unchanged.
  void SetPayload(const void* data, std::size_t length);
  void SwapPayload(std::string& payload);

  void Reset();
  void Swap(DaxoPacket& other) noexcept;

 private:
  void CheckInvariant() const;

  Header header_;
  std::string payload_;
};

void swap(DaxoPacket& a, DaxoPacket& b) noexcept;

// Makers. The timestamp is stored as given.
DaxoPacket MakeAudioPacket(const void* data, std::size_t length, std::int64_t timestamp);
Header MakeAudioHeader(std::size_t length, std::int64_t timestamp);
// The flag becomes the packet flags 1 (true) or 0 (false).
DaxoPacket MakeVideoPacket(const void* data, std::size_t length, bool flag, std::int64_t timestamp);
Header MakeVideoHeader(std::size_t length, bool flag, std::int64_t timestamp);
DaxoPacket MakePluginRequestPacket(const std::string& request, std::int64_t timestamp);
DaxoPacket MakePluginReplyPacket(PluginFlags flags, const std::string& reply, std::int64_t timestamp);
// Throws std::runtime_error for anything but motion, sound and alarm.
DaxoPacket MakeEventPacket(EventType type, std::int64_t timestamp);
std::string SerializeStreamDescription(const StreamDesc& desc, bool compact);
DaxoPacket MakeStreamDescriptionPacket(const std::string& json, std::int64_t timestamp);
DaxoPacket MakeStreamDescriptionPacket(const StreamDesc& desc, std::int64_t timestamp);

// Readers. ParseHeaderExtractPayload answers the payload's address inside the
// block (16 bytes after its start), or null when the block holds no valid
// header or too few payload bytes.
const char* ParseHeaderExtractPayload(const char* src, std::size_t size, Header* header);
char* ParseHeaderExtractPayload(char* src, std::size_t size, Header* header);
// Leaves the packet unchanged on failure.
bool ParseFullPacket(const char* src, std::size_t size, DaxoPacket* packet);
EventType GetEventType(const std::string& payload);
EventType GetEventType(const DaxoPacket& packet);
// Replaces *desc on success only.
bool GetStreamDescription(const std::string& json, StreamDesc* desc);
bool GetStreamDescription(const DaxoPacket& packet, StreamDesc* desc);

// Transfers. A time limit of 1 ms or more bounds the whole call; 0 or below is
// handed to every transfer step unchanged. They never throw for transfer
// problems; after a false result the connection may be out of step.
bool SendDaxoPacket(AbstractCancellableClient* client, const DaxoPacket& packet, int timeLimitMs);
bool SendDaxoPacket(AbstractCancellableClient* client, const Header& header, const void* payload, int timeLimitMs);
// A header claiming more than payloadLimit bytes is refused before anything is
// allocated for it; its payload stays unread on the connection. On failure the
// packet is left as it was.
bool RecvDaxoPacket(AbstractCancellableClient* client, DaxoPacket* packet, std::uint32_t payloadLimit, int timeLimitMs);
// Without a payload buffer the payload is left on the connection.
bool RecvDaxoPacket(AbstractCancellableClient* client, Header* header, void* payloadBuffer, std::size_t bufferSize,
                    int timeLimitMs);

}  // namespace daxo
}  // namespace utils
