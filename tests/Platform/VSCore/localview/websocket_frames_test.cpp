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

}  // namespace
