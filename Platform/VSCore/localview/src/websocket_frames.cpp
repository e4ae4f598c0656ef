#include "websocket_frames.h"

namespace local_view {

namespace websocket_frames {

namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReserved = 0x70;
constexpr std::uint8_t kOpcodeBits = 0x0F;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint8_t kLengthBits = 0x7F;
constexpr std::size_t kMaxControlPayload = 125;

bool Control(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

// What an endpoint may put in a close frame: the codes in use up to 1014
// but those that only name a state (1004 is reserved, 1005 and 1006 say
// that no close or no code came), and the codes of libraries and
// applications, 3000 to 4999.
bool SendableCloseCode(std::uint16_t code) {
  if (code >= 3000) return code <= 4999;
  return code >= 1000 && code <= 1014 && code != 1004 && code != kCloseNoCode && code != 1006;
}

}  // namespace

bool Utf8Check::Take(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(data[i]);
    if (need_ != 0) {
      if (byte < low_ || byte > high_) return false;
      --need_;
      low_ = 0x80;
      high_ = 0xBF;
    } else if (byte < 0x80) {
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      need_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      need_ = 2;
      // E0 needs A0 and up to be no longer than it must; ED stays below the
      // surrogates D800-DFFF.
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      need_ = 3;
      // F0 needs 90 and up to be no longer than it must; F4 stays at or
      // below U+10FFFF.
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      // C0 and C1 start only overlong forms, F5 and up nothing at all, and
      // 80-BF only continue.
      return false;
    }
  }
  return true;
}

std::size_t WriteHeader(Opcode_t opcode, std::uint64_t size, std::uint8_t (&header)[kMaxHeader]) {
  header[0] = static_cast<std::uint8_t>(kFin | opcode);
  if (size < 126) {
    header[1] = static_cast<std::uint8_t>(size);
    return 2;
  }
  if (size <= 0xFFFF) {
    header[1] = 126;
    header[2] = static_cast<std::uint8_t>(size >> 8);
    header[3] = static_cast<std::uint8_t>(size);
    return 4;
  }
  header[1] = 127;
  for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<std::uint8_t>(size >> (8 * (7 - i)));
  return kMaxHeader;
}

std::string ClosePayload(std::uint16_t code) {
  if (code == kCloseNoCode) return std::string();
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

bool FrameReader::Feed(const char* data, std::size_t size, std::vector<Event>& events) {
  if (failCode_ != 0) return false;
  pending_.append(data, size);
  std::size_t at = 0;
  for (;;) {
    const std::size_t left = pending_.size() - at;
    if (left < 2) break;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pending_.data() + at);
    const bool fin = (bytes[0] & kFin) != 0;
    const std::uint8_t opcode = bytes[0] & kOpcodeBits;
    if ((bytes[0] & kReserved) != 0 || (bytes[1] & kMasked) == 0) return Fail(kCloseProtocolError);
    std::size_t headerSize = 2;
    std::uint64_t length = bytes[1] & kLengthBits;
    if (length == 126 || length == 127) {
      const std::size_t extra = length == 126 ? 2 : 8;
      if (left < 2 + extra) break;
      length = 0;
      // A 64-bit length has its top bit clear.
      if (extra == 8 && (bytes[2] & 0x80) != 0) return Fail(kCloseProtocolError);
      for (std::size_t i = 0; i < extra; ++i) length = length << 8 | bytes[2 + i];
      headerSize += extra;
    }
    if (Control(opcode)) {
      if (opcode > kPong || !fin || length > kMaxControlPayload) return Fail(kCloseProtocolError);
    } else if (opcode > kBinary || (opcode == kContinuation) != inMessage_) {
      return Fail(kCloseProtocolError);
    } else if (length > maxMessage_ - message_.size()) {
      return Fail(kCloseTooBig);
    }
    headerSize += 4;
    if (left < headerSize || left - headerSize < length) break;
    const std::uint8_t* mask = bytes + headerSize - 4;
    std::string payload(pending_, at + headerSize, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    at += headerSize + static_cast<std::size_t>(length);
    Event event;
    switch (opcode) {
      case kPing:
        event.kind = Event::kPing;
        event.payload = std::move(payload);
        events.push_back(std::move(event));
        break;
      case kPong:
        event.kind = Event::kPong;
        events.push_back(std::move(event));
        break;
      case kClose: {
        if (payload.size() == 1) return Fail(kCloseProtocolError);
        event.kind = Event::kClose;
        event.code = payload.empty() ? kCloseNoCode
                                     : static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[0]) << 8 |
                                                                  static_cast<std::uint8_t>(payload[1]));
        if (!payload.empty() && !SendableCloseCode(event.code)) return Fail(kCloseProtocolError);
        Utf8Check reason;
        if (payload.size() > 2 && !(reason.Take(payload.data() + 2, payload.size() - 2) && reason.Complete()))
          return Fail(kCloseInvalidData);
        events.push_back(std::move(event));
        break;
      }
      default:
        // A text message that ended left its check with no character open.
        if (opcode != kContinuation) messageText_ = opcode == kText;
        if (messageText_ && !(text_.Take(payload.data(), payload.size()) && (!fin || text_.Complete())))
          return Fail(kCloseInvalidData);
        message_ += payload;
        inMessage_ = !fin;
        if (fin) {
          event.kind = Event::kMessage;
          event.text = messageText_;
          event.payload.swap(message_);
          message_.clear();
          events.push_back(std::move(event));
        }
        break;
    }
  }
  pending_.erase(0, at);
  return true;
}

}  // namespace websocket_frames

}  // namespace local_view
