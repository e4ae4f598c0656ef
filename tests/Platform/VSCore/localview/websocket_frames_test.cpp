// The WebSocket frames the local view writes and reads after the handshake.
#include "websocket_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using local_view::websocket_frames::Event;
using local_view::websocket_frames::FrameReader;
namespace frames = local_view::websocket_frames;

constexpr std::size_t kMax = 4096;

// A client's frame: masked, as a browser sends it.
std::string ClientFrame(std::uint8_t first, const std::string& payload, bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
  const char maskBit = masked ? static_cast<char>(0x80) : 0;
  if (payload.size() < 126) {
    frame += static_cast<char>(maskBit | static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    frame += static_cast<char>(maskBit | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(maskBit | 127);
    for (int i = 7; i >= 0; --i) frame += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  }
  if (masked) frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
  return frame;
}

TEST(WebSocketFrames, HeadersCarryTheLengthInTheShortestForm) {
  const struct {
    std::uint64_t size;
    std::vector<std::uint8_t> header;
  } cases[] = {
      {0, {0x82, 0}},
      {125, {0x82, 125}},
      {126, {0x82, 126, 0, 126}},
      {65535, {0x82, 126, 0xFF, 0xFF}},
      {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
      {100'000, {0x82, 127, 0, 0, 0, 0, 0, 0x01, 0x86, 0xA0}},
  };
  for (const auto& c : cases) {
    std::uint8_t header[frames::kMaxHeader];
    const std::size_t size = frames::WriteHeader(frames::kBinary, c.size, header);
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + size), c.header) << c.size;
  }
  std::uint8_t header[frames::kMaxHeader];
  ASSERT_EQ(frames::WriteHeader(frames::kClose, 2, header), 2u);
  EXPECT_EQ(header[0], 0x88);
  EXPECT_EQ(frames::ClosePayload(1009), std::string("\x03\xF1", 2));
  EXPECT_EQ(frames::ClosePayload(frames::kCloseNoCode), "");
}

// What a client sends, in one piece and a byte at a time: messages whole
// (fragmented ones put together, a ping between fragments answered on its
// own), pings with their payload, the close with its code.
TEST(WebSocketFrames, ClientFramesBecomeMessagesPingsAndTheClose) {
  const std::string big(3000, 'b');
  const std::string bytes = ClientFrame(0x81, "{\"want\": 5}") + ClientFrame(0x01, "{\"want\"") +
                            ClientFrame(0x89, "are you there") + ClientFrame(0x80, ": 7}") + ClientFrame(0x82, big) +
                            ClientFrame(0x8A, "") + ClientFrame(0x88, std::string("\x03\xE8", 2)) +
                            ClientFrame(0x88, "");
  for (const bool byByte : {false, true}) {
    FrameReader reader(kMax);
    std::vector<Event> events;
    if (byByte) {
      for (const char c : bytes) ASSERT_TRUE(reader.Feed(&c, 1, events));
    } else {
      ASSERT_TRUE(reader.Feed(bytes.data(), bytes.size(), events));
    }
    ASSERT_EQ(events.size(), 7u) << byByte;
    EXPECT_EQ(events[0].kind, Event::kMessage);
    EXPECT_TRUE(events[0].text);
    EXPECT_EQ(events[0].payload, "{\"want\": 5}");
    EXPECT_EQ(events[1].kind, Event::kPing);
    EXPECT_EQ(events[1].payload, "are you there");
    EXPECT_EQ(events[2].kind, Event::kMessage);
    EXPECT_EQ(events[2].payload, "{\"want\": 7}");
    EXPECT_TRUE(events[2].text);
    EXPECT_EQ(events[3].kind, Event::kMessage);
    EXPECT_FALSE(events[3].text);
    EXPECT_EQ(events[3].payload, big);
    EXPECT_EQ(events[4].kind, Event::kPong);
    EXPECT_EQ(events[5].kind, Event::kClose);
    EXPECT_EQ(events[5].code, 1000);
    EXPECT_EQ(events[6].kind, Event::kClose);
    EXPECT_EQ(events[6].code, frames::kCloseNoCode);
  }
}

// What breaks the protocol, or is more than the service takes: refused with
// the close code to send, before an oversized payload is taken in, and
// nothing after it is read.
TEST(WebSocketFrames, BrokenOrOversizedFramesAreRefusedWithTheirCode) {
  const struct {
    const char* what;
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {"unmasked", ClientFrame(0x81, "x", false), frames::kCloseProtocolError},
      {"reserved bit", ClientFrame(0xC1, "x"), frames::kCloseProtocolError},
      {"unknown data opcode", ClientFrame(0x83, "x"), frames::kCloseProtocolError},
      {"unknown control opcode", ClientFrame(0x8B, ""), frames::kCloseProtocolError},
      {"continuation first", ClientFrame(0x80, "x"), frames::kCloseProtocolError},
      {"new message inside one", ClientFrame(0x01, "a") + ClientFrame(0x81, "b"), frames::kCloseProtocolError},
      {"fragmented ping", ClientFrame(0x09, ""), frames::kCloseProtocolError},
      {"long ping", ClientFrame(0x89, std::string(126, 'p')), frames::kCloseProtocolError},
      {"close of one byte", ClientFrame(0x88, "x"), frames::kCloseProtocolError},
      {"message over the bound", ClientFrame(0x81, std::string(kMax + 1, 'x')), frames::kCloseTooBig},
      {"fragments over the bound", ClientFrame(0x01, std::string(kMax, 'x')) + ClientFrame(0x80, "x"),
       frames::kCloseTooBig},
      // Only the header of a frame over the bound: refused from it alone.
      {"header of a long frame", ClientFrame(0x82, std::string(70'000, 'x')).substr(0, 14), frames::kCloseTooBig},
      // A 64-bit length whose top bit is set, however small the rest.
      {"length with its top bit set", std::string("\x82\xFF\x80\0\0\0\0\0\0\x01\x12\x34\x56\x78x", 15),
       frames::kCloseProtocolError},
  };
  for (const auto& c : cases) {
    FrameReader reader(kMax);
    std::vector<Event> events;
    EXPECT_FALSE(reader.Feed(c.bytes.data(), c.bytes.size(), events)) << c.what;
    EXPECT_EQ(reader.FailCode(), c.code) << c.what;
    const std::string more = ClientFrame(0x81, "{}");
    EXPECT_FALSE(reader.Feed(more.data(), more.size(), events)) << c.what;
    for (const Event& event : events) EXPECT_NE(event.payload, "{}") << c.what;
  }
}

std::string Close(std::uint16_t code, const std::string& reason = "") {
  return ClientFrame(0x88, frames::ClosePayload(code) + reason);
}

// The close codes a client may send are answered as they come; those that
// only name a state (no code, no close, a failed TLS handshake), the
// reserved and unassigned ones and those out of range break the protocol.
TEST(WebSocketFrames, ACloseWithACodeNobodyMaySendIsAProtocolError) {
  const struct {
    std::uint16_t code;
    bool sendable;
  } cases[] = {
      {0, false},    {999, false},  {1000, true}, {1001, true},  {1002, true},   {1003, true},  {1004, false},
      {1005, false}, {1006, false}, {1007, true}, {1008, true},  {1009, true},   {1010, true},  {1011, true},
      {1012, true},  {1013, true},  {1014, true}, {1015, false}, {1016, false},  {2000, false}, {2999, false},
      {3000, true},  {4000, true},  {4999, true}, {5000, false}, {65535, false},
  };
  for (const auto& c : cases) {
    // The code's two bytes, whatever ClosePayload makes of 1005.
    const std::string bytes =
        ClientFrame(0x88, std::string{static_cast<char>(c.code >> 8), static_cast<char>(c.code & 0xFF)});
    FrameReader reader(kMax);
    std::vector<Event> events;
    EXPECT_EQ(reader.Feed(bytes.data(), bytes.size(), events), c.sendable) << c.code;
    if (c.sendable) {
      ASSERT_EQ(events.size(), 1u) << c.code;
      EXPECT_EQ(events[0].kind, Event::kClose);
      EXPECT_EQ(events[0].code, c.code);
    } else {
      EXPECT_EQ(reader.FailCode(), frames::kCloseProtocolError) << c.code;
      EXPECT_TRUE(events.empty()) << c.code;
    }
  }
}

// Text is UTF-8 in its shortest form, whole or in fragments split anywhere,
// a character across two of them too; what is not, a message's or a close's
// reason, is refused with 1007 at the frame that breaks it. Binary messages
// and pings carry any bytes.
TEST(WebSocketFrames, TextThatIsNotUtf8IsInvalidData) {
  constexpr std::uint16_t kTaken = 0;
  const struct {
    const char* what;
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {"ASCII, two, three and four bytes", ClientFrame(0x81, "a\xC3\xA9\xE2\x9C\x93\xF0\x9D\x84\x9E"), kTaken},
      {"the edges of each length",
       ClientFrame(0x81, std::string("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                                     "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")),
       kTaken},
      {"a character split over fragments",
       ClientFrame(0x01, "a\xF0\x9D") + ClientFrame(0x00, "\x84") + ClientFrame(0x80, "\x9E"), kTaken},
      {"an empty text", ClientFrame(0x81, ""), kTaken},
      {"binary", ClientFrame(0x82, "\xC0\xAF\xFF\xED\xA0\x80"), kTaken},
      {"a ping", ClientFrame(0x89, "\xC0\xAF\xFF"), kTaken},
      {"a close's reason", Close(1000, "bye \xE2\x9C\x93"), kTaken},
      {"overlong slash, two bytes", ClientFrame(0x81, "\xC0\xAF"), frames::kCloseInvalidData},
      {"overlong, C1", ClientFrame(0x81, "\xC1\xBF"), frames::kCloseInvalidData},
      {"overlong, three bytes", ClientFrame(0x81, "\xE0\x9F\xBF"), frames::kCloseInvalidData},
      {"overlong, four bytes", ClientFrame(0x81, "\xF0\x8F\xBF\xBF"), frames::kCloseInvalidData},
      {"first surrogate", ClientFrame(0x81, "\xED\xA0\x80"), frames::kCloseInvalidData},
      {"last surrogate", ClientFrame(0x81, "\xED\xBF\xBF"), frames::kCloseInvalidData},
      {"past U+10FFFF", ClientFrame(0x81, "\xF4\x90\x80\x80"), frames::kCloseInvalidData},
      {"F5", ClientFrame(0x81, "\xF5\x80\x80\x80"), frames::kCloseInvalidData},
      {"FF", ClientFrame(0x81, "a\xFF"), frames::kCloseInvalidData},
      {"a lone continuation byte", ClientFrame(0x81, "\x80"), frames::kCloseInvalidData},
      {"a character cut short", ClientFrame(0x81, "\xE2\x9C"), frames::kCloseInvalidData},
      {"a character cut by ASCII",
       ClientFrame(0x81,
                   "\xE2\x9C"
                   "a"),
       frames::kCloseInvalidData},
      {"cut short by the last fragment", ClientFrame(0x01, "ok") + ClientFrame(0x80, "\xE2\x9C"),
       frames::kCloseInvalidData},
      {"broken across fragments", ClientFrame(0x01, "\xE2") + ClientFrame(0x80, "a"), frames::kCloseInvalidData},
      // Refused before the rest of the message comes.
      {"a first fragment already broken", ClientFrame(0x01, "\xC0\xAF"), frames::kCloseInvalidData},
      {"a close's reason, overlong", Close(1000, "\xC0\xAF"), frames::kCloseInvalidData},
      {"a close's reason cut short", Close(1001, "\xE2\x9C"), frames::kCloseInvalidData},
      {"a close's reason, a surrogate", Close(4000, "\xED\xA0\x80"), frames::kCloseInvalidData},
  };
  for (const auto& c : cases) {
    for (const bool byByte : {false, true}) {
      FrameReader reader(kMax);
      std::vector<Event> events;
      bool sound = true;
      if (byByte) {
        for (std::size_t i = 0; i < c.bytes.size() && sound; ++i) sound = reader.Feed(&c.bytes[i], 1, events);
      } else {
        sound = reader.Feed(c.bytes.data(), c.bytes.size(), events);
      }
      EXPECT_EQ(sound, c.code == kTaken) << c.what << " " << byByte;
      EXPECT_EQ(reader.FailCode(), c.code) << c.what << " " << byByte;
      EXPECT_EQ(events.size(), c.code == kTaken ? 1u : 0u) << c.what << " " << byByte;
    }
  }
  // The message put together is what was sent.
  FrameReader reader(kMax);
  std::vector<Event> events;
  const std::string split = ClientFrame(0x01, "a\xF0\x9D") + ClientFrame(0x00, "\x84") + ClientFrame(0x80, "\x9E");
  ASSERT_TRUE(reader.Feed(split.data(), split.size(), events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "a\xF0\x9D\x84\x9E");
}

}  // namespace
