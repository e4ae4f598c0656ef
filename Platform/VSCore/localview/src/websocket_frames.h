// The WebSocket's frames after the handshake, as the service speaks them.
// The service writes its frames itself: a camera's segment goes to a viewer
// as a header and the segment in one system call, where a general WebSocket
// library's write costs a few calls and a chain of handlers per message, for
// every viewer, several times a second. What a client sends is small (the
// playback's pace, pings, the close) and is read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace local_view {

namespace websocket_frames {

enum Opcode_t : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close codes the service sends.
constexpr std::uint16_t kCloseNormal = 1000;
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseInvalidData = 1007;
constexpr std::uint16_t kCloseTooBig = 1009;
// A close frame without a code.
constexpr std::uint16_t kCloseNoCode = 1005;

constexpr std::size_t kMaxHeader = 10;

// The header of a whole, unmasked frame (a server's) of `size` bytes of
// payload, written to `header`; its length.
std::size_t WriteHeader(Opcode_t opcode, std::uint64_t size, std::uint8_t (&header)[kMaxHeader]);

// A close frame's payload: its code, none for kCloseNoCode.
std::string ClosePayload(std::uint16_t code);

// UTF-8 checked as it comes, piece by piece, as a strict reader checks it:
// shortest forms only, no surrogates, nothing past U+10FFFF.
class Utf8Check {
 public:
  // False at the first byte that cannot stand where it does.
  bool Take(const char* data, std::size_t size);
  // No character is left waiting for its continuation bytes.
  bool Complete() const { return need_ == 0; }

 private:
  std::uint8_t need_ = 0;    // continuation bytes still due
  std::uint8_t low_ = 0x80;  // the range of the next one
  std::uint8_t high_ = 0xBF;
};

// What a client's frames amount to.
struct Event {
  enum Kind_t { kMessage, kPing, kPong, kClose };
  Kind_t kind = kMessage;
  bool text = false;       // a message's
  std::string payload;     // a message's, a ping's (to be echoed in the pong)
  std::uint16_t code = 0;  // a close's
};

// Reads a client's frames from the bytes as they come: whole messages (a
// fragmented one put together), pings, pongs and the close. A client must
// mask its frames and may use no extension; a message over `maxMessage`
// bytes is refused before its payload is taken in. A close carries no code
// that only names a state (1005, 1006, 1015) or that nobody may use, and a
// text (a message's, a close's reason) is UTF-8 in its shortest form:
// a text message is checked frame by frame as its fragments come, so that
// it fails at the frame that breaks it.
class FrameReader {
 public:
  explicit FrameReader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

  // Adds the events of the frames these bytes complete. False when the
  // client broke the protocol, sent text that is no UTF-8 or sent too much:
  // FailCode() says which (1002, 1007, 1009), and nothing more is read.
  bool Feed(const char* data, std::size_t size, std::vector<Event>& events);
  std::uint16_t FailCode() const { return failCode_; }

 private:
  bool Fail(std::uint16_t code) {
    failCode_ = code;
    return false;
  }

  const std::size_t maxMessage_;
  std::string pending_;
  std::string message_;
  bool inMessage_ = false;
  bool messageText_ = false;
  Utf8Check text_;  // the text message's, over its frames so far
  std::uint16_t failCode_ = 0;
};

}  // namespace websocket_frames

}  // namespace local_view
