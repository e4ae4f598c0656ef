/*
 * Packs, parses, sends and receives packets made of a 16-byte header and a payload, and translates
 * the JSON carried by event and stream description packets. Outgoing data runs through PackHeader
 * into two SendAll steps, header first and payload second. Incoming data runs through
 * UnpackHeader, from a block in memory or from a connection, and the size in the header is checked
 * before a DaxoPacket is allocated for it. Results are built in local objects and handed over only
 * when complete, so a failed read leaves the caller's packet, header or description unchanged.
 */
#include "utils/daxo.h"

#include <endian.h>
#include <json/json.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/vscore/net/transfer.h"
#include "platform/vscore/utils/clock.h"
#include "ulxlog/log.h"

namespace utils {
namespace daxo {
namespace {

// Byte offsets of the header fields on the wire. The widths 2, 2, 4 and 8 fill the 16 bytes
// without gaps, the last field ending at 8 + 8 = 16, so no WriteAt or ReadAt at these offsets can
// be out of range.
constexpr std::size_t kTypeIdAt = 0;
constexpr std::size_t kFlagsAt = 2;
constexpr std::size_t kPayloadSizeAt = 4;
constexpr std::size_t kTimestampAt = 8;

// The three texts must have the same length, because MakeEventPacket takes the size of this one
// for all of them. Each has 17 characters; the space after the colon in the other two makes up for
// their shorter words.
const char kMotionPayload[] = "{\"type\":\"motion\"}";
const char kSoundPayload[] = "{\"type\": \"sound\"}";
const char kAlarmPayload[] = "{\"type\": \"alarm\"}";

// The time limit shared by the steps of one transfer.
class TimeLimit {
 public:
  explicit TimeLimit(int limitMs) : limit_(limitMs), deadline_(limitMs > 0 ? GetMonotonicTimeInMs() + limitMs : 0) {}
  // With a limit of 500 ms and 200 ms spent on the header, the payload step gets 300. A spent
  // limit gives 0, not a negative number, while a limit that was 0 or below from the start comes
  // back as it was given.
  int Remaining() const {
    if (limit_ <= 0) return limit_;
    const std::int64_t left = deadline_ - GetMonotonicTimeInMs();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  int limit_;
  std::int64_t deadline_;
};

// Guards the narrowing to the 32-bit size field; without it a longer payload would be announced
// with only the low 32 bits of its length.
std::uint32_t CheckedSize(std::size_t length) {
  if (length > kMaxPayloadSize) throw std::overflow_error("DaxoPacket: payload longer than 4294967295 bytes");
  return static_cast<std::uint32_t>(length);
}

// Success means only that the text is JSON; the root may still be an array or a plain value, so
// callers test isObject before they look up members. The reader from newCharReader belongs to the
// caller, hence the unique_ptr.
bool ParseJson(const std::string& text, Json::Value* root, std::string* errors) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), root, errors);
}

// Answers 0 for whatever cannot be a count: a missing member, a string, 2.5, -1 or 4294967296,
// which is one above the largest 32-bit value. 48000 comes back as 48000.
std::uint32_t ReadCount(const Json::Value& value) {
  if (!value.isIntegral() || !value.isInt64()) return 0;
  const Json::Int64 n = value.asInt64();
  if (n < 1 || n > static_cast<Json::Int64>(std::numeric_limits<std::uint32_t>::max())) return 0;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// Each field is converted on its own, so the bytes do not depend on the host's byte order or
// struct layout. A payloadSize of 258 (0x102) is stored as 02 01 00 00 from offset 4.
void PackHeader(const Header& header, HeaderBuffer* buffer) {
  assert(buffer != nullptr);
  buffer->WriteAt(kTypeIdAt, htole16(header.typeId));
  buffer->WriteAt(kFlagsAt, htole16(header.flags));
  buffer->WriteAt(kPayloadSizeAt, htole32(header.payloadSize));
  buffer->WriteAt(kTimestampAt, htole64(static_cast<std::uint64_t>(header.timestamp)));
  buffer->CheckBufferOverrunAssert();
}

// Reverses PackHeader and judges nothing: type id and payload size come out as they stood in the
// bytes, and the callers do the size checks.
Header UnpackHeader(const HeaderBuffer& buffer) {
  std::uint16_t typeId = 0;
  std::uint16_t flags = 0;
  std::uint32_t payloadSize = 0;
  std::uint64_t timestamp = 0;
  buffer.ReadAt(kTypeIdAt, &typeId);
  buffer.ReadAt(kFlagsAt, &flags);
  buffer.ReadAt(kPayloadSizeAt, &payloadSize);
  buffer.ReadAt(kTimestampAt, &timestamp);
  buffer.CheckBufferOverrunAssert();
  Header header;
  header.typeId = le16toh(typeId);
  header.flags = le16toh(flags);
  header.payloadSize = le32toh(payloadSize);
  // The timestamp travels as its unsigned bit pattern, so a negative one survives: -1 is sent as
  // eight FF bytes and read back as -1.
  header.timestamp = static_cast<std::int64_t>(le64toh(timestamp));
  return header;
}

// ---- DaxoPacket -------------------------------------------------------------

DaxoPacket::DaxoPacket(std::uint16_t typeId, std::uint16_t flags, std::uint32_t payloadSize, std::int64_t timestamp)
    : payload_(payloadSize, '\0') {
  header_.typeId = typeId;
  header_.flags = flags;
  header_.payloadSize = payloadSize;
  header_.timestamp = timestamp;
}

// Allocates as many bytes as the header claims. A header that came from outside must have its size
// checked first, as ParseFullPacket and RecvDaxoPacket do.
DaxoPacket::DaxoPacket(const Header& header) : header_(header), payload_(header.payloadSize, '\0') {}

DaxoPacket::DaxoPacket(std::uint16_t typeId, const void* data, std::size_t length, std::uint16_t flags,
                       std::int64_t timestamp) {
  header_.typeId = typeId;
  header_.flags = flags;
  header_.timestamp = timestamp;
  // For null data or length 0 both the size field and the payload keep their empty defaults, so
  // they still agree.
  if (data != nullptr && length != 0) {
    header_.payloadSize = CheckedSize(length);
    payload_.assign(static_cast<const char*>(data), length);
  }
}

// Active only in builds with assertions on; with NDEBUG defined the getters calling it do no
// check.
void DaxoPacket::CheckInvariant() const { assert(header_.payloadSize == payload_.size()); }

std::uint32_t DaxoPacket::GetPayloadSize() const {
  CheckInvariant();
  return header_.payloadSize;
}

void DaxoPacket::SetPayloadSize(std::uint32_t size) {
  // The resize comes first because it can throw when memory runs out; the size field then still
  // matches the old payload. SetHeader keeps the same order.
  payload_.resize(size, '\0');
  header_.payloadSize = size;
}

const Header& DaxoPacket::GetHeader() const {
  CheckInvariant();
  return header_;
}

void DaxoPacket::SetHeader(const Header& header) {
  payload_.resize(header.payloadSize, '\0');
  header_ = header;
}

const std::string& DaxoPacket::GetPayload() const {
  CheckInvariant();
  return payload_;
}

char* DaxoPacket::GetMutablePayloadData() {
  CheckInvariant();
  // The pointer covers GetPayloadSize bytes and must not be kept across calls that resize, replace
  // or swap the payload.
  return payload_.empty() ? nullptr : &payload_[0];
}

void DaxoPacket::SetPayload(const void* data, std::size_t length) {
  // Because empty input is ignored here, a payload is emptied with SetPayloadSize(0) or Reset, not
  // with this method.
  if (data == nullptr || length == 0) return;
  const std::uint32_t size = CheckedSize(length);
  payload_.assign(static_cast<const char*>(data), length);
  header_.payloadSize = size;
}

void DaxoPacket::SwapPayload(std::string& payload) {
  // The size is checked before the swap, so on an exception both strings are unchanged. Otherwise
  // the caller's string ends up with the old payload.
  const std::uint32_t size = CheckedSize(payload.size());
  payload_.swap(payload);
  header_.payloadSize = size;
}

void DaxoPacket::Reset() {
  header_ = Header();
  payload_.clear();
}

void DaxoPacket::Swap(DaxoPacket& other) noexcept {
  std::swap(header_, other.header_);
  payload_.swap(other.payload_);
}

void swap(DaxoPacket& a, DaxoPacket& b) noexcept { a.Swap(b); }

// ---- Makers -----------------------------------------------------------------

DaxoPacket MakeAudioPacket(const void* data, std::size_t length, std::int64_t timestamp) {
  return DaxoPacket(kAudioPacket, data, length, 0, timestamp);
}

// Gives the header alone, for the SendDaxoPacket overload that takes the payload separately and so
// spares copying the media bytes into a packet.
Header MakeAudioHeader(std::size_t length, std::int64_t timestamp) {
  Header header;
  header.typeId = kAudioPacket;
  header.payloadSize = CheckedSize(length);
  header.timestamp = timestamp;
  return header;
}

DaxoPacket MakeVideoPacket(const void* data, std::size_t length, bool flag, std::int64_t timestamp) {
  return DaxoPacket(kVideoPacket, data, length, flag ? 1 : 0, timestamp);
}

Header MakeVideoHeader(std::size_t length, bool flag, std::int64_t timestamp) {
  Header header;
  header.typeId = kVideoPacket;
  header.flags = flag ? 1 : 0;
  header.payloadSize = CheckedSize(length);
  header.timestamp = timestamp;
  return header;
}

DaxoPacket MakePluginRequestPacket(const std::string& request, std::int64_t timestamp) {
  return DaxoPacket(kPluginRequestPacket, request.data(), request.size(), 0, timestamp);
}

DaxoPacket MakePluginReplyPacket(PluginFlags flags, const std::string& reply, std::int64_t timestamp) {
  return DaxoPacket(kPluginReplyPacket, reply.data(), reply.size(), flags, timestamp);
}

DaxoPacket MakeEventPacket(EventType type, std::int64_t timestamp) {
  const char* payload = nullptr;
  switch (type) {
    case kMotionEvent: payload = kMotionPayload; break;
    case kSoundEvent: payload = kSoundPayload; break;
    case kAlarmEvent: payload = kAlarmPayload; break;
    default:
      throw std::runtime_error("DAXO::MakeEventPacket: invalid event type: " + std::to_string(static_cast<int>(type)));
  }
  // The array size counts the terminating zero, so 18 - 1 = 17 bytes are sent, whichever event was
  // chosen.
  return DaxoPacket(kEventPacket, payload, sizeof kMotionPayload - 1, 0, timestamp);
}

std::string SerializeStreamDescription(const StreamDesc& desc, bool compact) {
  Json::Value root;
  if (!desc.videoCodec.empty()) root["video"]["codec"] = desc.videoCodec;
  // Audio is written whole or not at all: a codec name with 0 channels or a sample rate of 0
  // leaves the section out. These zeros are also what ReadCount answers for unusable numbers.
  if (!desc.audioCodec.empty() && desc.channels != 0 && desc.sampleRate != 0) {
    Json::Value& audio = root["audio"];
    audio["codec"] = desc.audioCodec;
    audio["sample_format"] = desc.sampleFormat;
    audio["channels"] = Json::UInt(desc.channels);
    audio["sample_rate"] = Json::UInt(desc.sampleRate);
  }
  Json::Value types(Json::arrayValue);
  for (const std::string& type : desc.eventTypes)
    if (!type.empty()) types.append(type);
  // The events section appears only when at least one non-empty type was added. The types come
  // from a std::set, so they are sorted and free of duplicates.
  if (!types.empty()) root["events"]["types"] = types;
    // The fast and styled writers are what readers of these packets have always
    // been given; keep their exact output.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (compact) return Json::FastWriter().write(root);
  return Json::StyledWriter().write(root);
#pragma GCC diagnostic pop
}

DaxoPacket MakeStreamDescriptionPacket(const std::string& json, std::int64_t timestamp) {
  return DaxoPacket(kStreamDescriptionPacket, json.data(), json.size(), 0, timestamp);
}

DaxoPacket MakeStreamDescriptionPacket(const StreamDesc& desc, std::int64_t timestamp) {
  return MakeStreamDescriptionPacket(SerializeStreamDescription(desc, true), timestamp);
}

// ---- Readers ----------------------------------------------------------------

const char* ParseHeaderExtractPayload(const char* src, std::size_t size, Header* header) {
  if (src == nullptr || header == nullptr) return nullptr;
  if (size < kHeaderSize) {
    ULX_WARN(utils) << "<DAXO> ParseHeaderExtractPayload(): not enough bytes in src to parse packet header: " << size;
    return nullptr;
  }
  // The bytes are copied into a buffer of their own, so src needs no particular alignment.
  HeaderBuffer buffer;
  buffer.MemCopy(0, src, kHeaderSize);
  const Header parsed = UnpackHeader(buffer);
  // The test relies on the packet kinds being numbered without gaps from the first to the last
  // enumerator; a kind added after the last one is refused until this bound moves.
  if (parsed.typeId < kStreamDescriptionPacket || parsed.typeId > kPluginReplyPacket) {
    ULX_WARN(utils) << "<DAXO> ParseHeaderExtractPayload(): invalid TypeId " << parsed.typeId;
    return nullptr;
  }
  // Cannot wrap below zero, since size was found to be at least 16. A block of 20 bytes leaves 4:
  // a payload size of 4 passes, 5 is refused, and with 3 the extra byte is tolerated.
  const std::size_t left = size - kHeaderSize;
  if (left < parsed.payloadSize) {
    ULX_WARN(utils) << "<DAXO> ParseHeaderExtractPayload(): not enough bytes in src to parse payload, required: "
                    << parsed.payloadSize << ", left: " << left;
    return nullptr;
  }
  *header = parsed;
  // Not null even for an empty payload, so null always means failure. In a 16-byte block the
  // address is then the end of the block and must not be read.
  return src + kHeaderSize;
}

char* ParseHeaderExtractPayload(char* src, std::size_t size, Header* header) {
  // The cast to const char* selects the other overload; without it the function would call itself
  // forever. Casting the const away again is valid because the caller passed a writable block.
  return const_cast<char*>(ParseHeaderExtractPayload(static_cast<const char*>(src), size, header));
}

bool ParseFullPacket(const char* src, std::size_t size, DaxoPacket* packet) {
  if (packet == nullptr) return false;
  Header header;
  const char* payload = ParseHeaderExtractPayload(src, size, &header);
  if (payload == nullptr) return false;
  DaxoPacket parsed(header);
  // GetMutablePayloadData answers null for an empty payload, so the copy is skipped then.
  if (header.payloadSize != 0) std::copy(payload, payload + header.payloadSize, parsed.GetMutablePayloadData());
  packet->Swap(parsed);
  return true;
}

EventType GetEventType(const std::string& payload) {
  Json::Value root;
  std::string errors;
  if (!ParseJson(payload, &root, &errors)) {
    ULX_ERROR(utils) << "<DAXO> Error parsing event packet payload: " << errors;
    return kUnknownEvent;
  }
  // Looking up a member by name in an array or a plain value is an error in JsonCpp, so the root's
  // kind is tested first. A missing type member reads as null and ends in the isString test below.
  if (!root.isObject()) return kUnknownEvent;
  const Json::Value& type = root["type"];
  if (!type.isString()) return kUnknownEvent;
  const std::string text = type.asString();
  if (text == "motion") return kMotionEvent;
  if (text == "sound") return kSoundEvent;
  if (text == "alarm") return kAlarmEvent;
  ULX_ERROR(utils) << "<DAXO> Unrecognized event type: " << text;
  return kUnknownEvent;
}

EventType GetEventType(const DaxoPacket& packet) { return GetEventType(packet.GetPayload()); }

// Only text that is not JSON or has no object at its root makes this fail. Missing or unusable
// sections are logged or skipped, their fields keep the defaults, and the result is still true.
bool GetStreamDescription(const std::string& json, StreamDesc* desc) {
  if (desc == nullptr) return false;
  Json::Value root;
  std::string errors;
  if (!ParseJson(json, &root, &errors)) {
    ULX_ERROR(utils) << "<DAXO> Failed to parse stream description: " << errors;
    return false;
  }
  if (!root.isObject()) {
    ULX_ERROR(utils) << "<DAXO> No root object found in stream description";
    return false;
  }
  StreamDesc result;

  const Json::Value& video = root["video"];
  if (!video.isObject()) {
    ULX_DEBUG(utils) << "<DAXO> No video stream description";
  } else if (video["codec"].isString()) {
    result.videoCodec = video["codec"].asString();
  } else {
    ULX_ERROR(utils) << "<DAXO> Invalid codec name in stream description!";
  }

  const Json::Value& audio = root["audio"];
  if (!audio.isObject()) {
    ULX_DEBUG(utils) << "<DAXO> No audio stream description";
  } else {
    if (audio["codec"].isString()) result.audioCodec = audio["codec"].asString();
    if (audio["sample_format"].isString()) result.sampleFormat = audio["sample_format"].asString();
    result.channels = ReadCount(audio["channels"]);
    result.sampleRate = ReadCount(audio["sample_rate"]);
  }

  const Json::Value& events = root["events"];
  if (!events.isObject()) {
    ULX_DEBUG(utils) << "<DAXO> No event types list";
  } else {
    const Json::Value& types = events["types"];
    if (types.isArray()) {
      for (const Json::Value& type : types)
        if (type.isString()) result.eventTypes.insert(type.asString());
    }
  }

  *desc = std::move(result);
  return true;
}

bool GetStreamDescription(const DaxoPacket& packet, StreamDesc* desc) {
  // Other packet kinds are turned down before their payload is parsed, and nothing is logged for
  // them.
  if (packet.GetTypeId() != kStreamDescriptionPacket) return false;
  return GetStreamDescription(packet.GetPayload(), desc);
}

// ---- Transfers --------------------------------------------------------------

bool SendDaxoPacket(AbstractCancellableClient* client, const DaxoPacket& packet, int timeLimitMs) {
  // Started before the header goes out, so that header and payload draw on one time budget.
  const TimeLimit limit(timeLimitMs);
  HeaderBuffer buffer;
  PackHeader(packet.GetHeader(), &buffer);
  std::size_t sent = 0;
  SendAll(client, buffer.Data(), kHeaderSize, &sent, limit.Remaining());
  // The outcome is judged by the byte count, not by the result of SendAll. A partial header ends
  // the call, since payload bytes sent after it would be read as header.
  if (sent < kHeaderSize) {
    ULX_WARN(utils) << "<DAXO> Failed to send DaxoPacket header, only " << sent << " bytes have been sent";
    return false;
  }
  const std::string& payload = packet.GetPayload();
  if (payload.empty()) return true;
  sent = 0;
  SendAll(client, payload.data(), payload.size(), &sent, limit.Remaining());
  if (sent == payload.size()) return true;
  ULX_WARN(utils) << "<DAXO> Failed to send DaxoPacket payload, only " << sent << " of " << payload.size()
                  << " bytes have been sent";
  return false;
}

bool SendDaxoPacket(AbstractCancellableClient* client, const Header& header, const void* payload, int timeLimitMs) {
  const TimeLimit limit(timeLimitMs);
  HeaderBuffer buffer;
  PackHeader(header, &buffer);
  std::size_t sent = 0;
  SendAll(client, buffer.Data(), kHeaderSize, &sent, limit.Remaining());
  if (sent < kHeaderSize) return false;
  // With a null payload and a size above 0 the header alone is sent and the call succeeds; the
  // receiver still expects header.payloadSize bytes, which the caller has to send next.
  if (payload == nullptr || header.payloadSize == 0) return true;
  sent = 0;
  SendAll(client, payload, header.payloadSize, &sent, limit.Remaining());
  return sent == header.payloadSize;
}

bool RecvDaxoPacket(AbstractCancellableClient* client, DaxoPacket* packet, std::uint32_t payloadLimit,
                    int timeLimitMs) {
  if (packet == nullptr) return false;
  const TimeLimit limit(timeLimitMs);
  HeaderBuffer buffer;
  std::size_t received = 0;
  RecvAll(client, buffer.Data(), kHeaderSize, &received, limit.Remaining());
  // RecvAll wrote straight into the buffer's data, past the range checks of WriteAt, so the guard
  // bytes are examined before the header is used.
  buffer.CheckBufferOverrunAssert();
  if (received < kHeaderSize) {
    ULX_WARN(utils) << "<DAXO> Failed to read DaxoPacket header, only " << received << " bytes have been received";
    return false;
  }
  const Header header = UnpackHeader(buffer);
  // Checked before anything is allocated: the size comes from the peer.
  if (header.payloadSize > payloadLimit) {
    ULX_WARN(utils) << "<DAXO> Not reading payload, size too large:" << header.payloadSize
                    << ", limit: " << payloadLimit;
    return false;
  }
  if (header.payloadSize == 0) {
    // No second receive is needed; SetHeader also empties whatever payload the packet held before.
    packet->SetHeader(header);
    return true;
  }
  // The payload is received into a separate packet, so a connection that breaks off halfway does
  // not disturb the caller's one.
  DaxoPacket incoming(header);
  received = 0;
  RecvAll(client, incoming.GetMutablePayloadData(), header.payloadSize, &received, limit.Remaining());
  if (received != header.payloadSize) return false;
  packet->Swap(incoming);
  return true;
}

bool RecvDaxoPacket(AbstractCancellableClient* client, Header* header, void* payloadBuffer, std::size_t bufferSize,
                    int timeLimitMs) {
  if (header == nullptr) return false;
  const TimeLimit limit(timeLimitMs);
  HeaderBuffer buffer;
  if (RecvAll(client, buffer.Data(), kHeaderSize, nullptr, limit.Remaining()) != 0) return false;
  buffer.CheckBufferOverrunAssert();
  const Header parsed = UnpackHeader(buffer);
  if (payloadBuffer != nullptr && parsed.payloadSize != 0) {
    // By now the header has been taken off the connection, while the payload stays unread and
    // *header is not filled in.
    if (bufferSize < parsed.payloadSize) return false;
    std::size_t received = 0;
    RecvAll(client, payloadBuffer, parsed.payloadSize, &received, limit.Remaining());
    // The caller's buffer may already hold part of the payload at this point, though *header is
    // still unchanged.
    if (received != parsed.payloadSize) return false;
  }
  *header = parsed;
  return true;
}

}  // namespace daxo
}  // namespace utils
