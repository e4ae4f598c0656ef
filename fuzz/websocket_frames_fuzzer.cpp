// Feeds arbitrary bytes to the local view's reader of a client's WebSocket
// frames, as a hostile client would send them.
//
// Input: one byte that picks the bound of a message (1 to 64 KiB, so that
// both small and large bounds are met), one byte that seeds the random
// split, then the bytes the client sends.
//
// Checks beyond "no crash":
// - Nothing is read past what was given: every piece is fed from a heap
//   copy of exactly its size, where AddressSanitizer sees a byte too far.
// - The same events and the same verdict (and close code) whether the bytes
//   come whole, a byte at a time or in random pieces.
// - A refused frame ends the stream: the feed that refuses it is the last
//   that adds events, and every later feed is refused and adds none.
// - What comes out is what may: no message over the bound, no control
//   payload over 125 bytes, a close only with a code that may be sent (or
//   none), a text message only as UTF-8 that an independent decoder takes
//   (shortest forms, no surrogates, at most U+10FFFF), and a refusal only
//   with 1002, 1007 or 1009.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "websocket_frames.h"

namespace {

namespace frames = local_view::websocket_frames;
using frames::Event;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  std::vector<Event> events;
  bool sound = true;
  std::uint16_t code = 0;
};

bool SameEvents(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].payload != b[i].payload || a[i].code != b[i].code)
      return false;
  }
  return true;
}

// One feed from a heap copy of exactly the piece's size.
bool FeedExactly(frames::FrameReader& reader, const std::uint8_t* data, std::size_t size, std::vector<Event>& events) {
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  return reader.Feed(copy.get(), size, events);
}

// The bytes in pieces of the sizes `next` gives; once a piece is refused,
// every later one must be refused too and add nothing.
template <class NextSize>
Outcome FeedInPieces(std::size_t maxMessage, const std::uint8_t* data, std::size_t size, NextSize next) {
  frames::FrameReader reader(maxMessage);
  Outcome outcome;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = std::min(next(), size - at);
    const bool sound = FeedExactly(reader, data + at, piece, outcome.events);
    at += piece;
    if (!sound) {
      outcome.sound = false;
      break;
    }
  }
  outcome.code = reader.FailCode();
  Check(outcome.sound == (outcome.code == 0));
  if (!outcome.sound) {
    // Whatever follows, and the same bytes again: nothing more is read.
    const std::size_t seen = outcome.events.size();
    Check(!FeedExactly(reader, data + at, size - at, outcome.events));
    Check(!FeedExactly(reader, data, size, outcome.events));
    Check(outcome.events.size() == seen);
    Check(reader.FailCode() == outcome.code);
  }
  return outcome;
}

// UTF-8 decoded character by character, by the numbers rather than by the
// ranges of each leading byte that the reader checks.
bool DecodesAsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      length = 1;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    const std::uint32_t shortest = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    if (length != shortest || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

bool SendableCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t maxMessage = std::size_t(1) << (data[0] % 17);
  std::uint32_t random = 0x9E3779B9u ^ data[1];
  data += 2;
  size -= 2;

  const Outcome whole = FeedInPieces(maxMessage, data, size, [size] { return size; });
  const Outcome byByte = FeedInPieces(maxMessage, data, size, [] { return std::size_t(1); });
  const Outcome pieces = FeedInPieces(maxMessage, data, size, [&random] {
    random = random * 1664525u + 1013904223u;
    return std::size_t(1) + (random >> 24) % 32;
  });
  for (const Outcome* other : {&byByte, &pieces}) {
    Check(other->sound == whole.sound);
    Check(other->code == whole.code);
    Check(SameEvents(other->events, whole.events));
  }

  if (!whole.sound) {
    Check(whole.code == frames::kCloseProtocolError || whole.code == frames::kCloseInvalidData ||
          whole.code == frames::kCloseTooBig);
  }
  for (const Event& event : whole.events) {
    switch (event.kind) {
      case Event::kMessage:
        Check(event.payload.size() <= maxMessage);
        Check(!event.text || DecodesAsUtf8(event.payload));
        break;
      case Event::kPing: Check(event.payload.size() <= 125); break;
      case Event::kPong: Check(event.payload.empty()); break;
      case Event::kClose:
        Check(event.code == frames::kCloseNoCode || SendableCode(event.code));
        Check(event.payload.empty());
        break;
    }
  }
  return 0;
}
