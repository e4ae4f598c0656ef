/*
 * Pins down the wire form of packets, the rules that keep a packet's header and payload in step,
 * and the JSON carried by event and stream description packets. Packets come from the makers, are
 * turned into bytes by the helpers below and are compared with bytes written out by hand, or go
 * back in as raw blocks through the parsing functions. Reading tests also capture the log, because
 * the return value alone does not tell why an input was refused. Failed reads must leave the
 * caller's output object as it was.
 */
#include "utils/daxo.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"

namespace {

using namespace utils::daxo;

// The explicit length keeps zero bytes, at which a plain C string would end.
std::string HeaderBytes(const Header& header) {
  HeaderBuffer buffer;
  PackHeader(header, &buffer);
  return std::string(reinterpret_cast<const char*>(buffer.Data()), kHeaderSize);
}

// Takes int so that values above 127, such as 0xEF, can be listed without a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Whole wire image of a packet: header then payload.
std::string Wire(const DaxoPacket& packet) { return HeaderBytes(packet.GetHeader()) + packet.GetPayload(); }

// All eight bytes differ, so a wrong byte order or a shifted field shows up; on the wire the
// lowest byte, 8, comes first.
const std::int64_t kStamp = 0x0102030405060708;

// The header is 16 little-endian bytes: type id (2), flags (2), payload size (4) and timestamp
// (8).
TEST(DaxoHeader, WireBytesOfEachPacketKind) {
  const std::string five = "abcde";
  const std::string stamp = Bytes({8, 7, 6, 5, 4, 3, 2, 1});
  struct Case {
    const char* name;
    DaxoPacket packet;
    std::string head;  // the first eight bytes
    std::string timestamp;
  };
  StreamDesc desc;
  desc.videoCodec = "h264";
  // Byte 2 is 1 for a key frame, and a reply carries its 0xBEEF in the flags as EF BE. The size 27
  // is the description's JSON with its closing newline, 17 is {"type": "sound"}, and the timestamp
  // -1 becomes eight 0xFF bytes.
  const std::vector<Case> cases = {
      {"description", MakeStreamDescriptionPacket(desc, kStamp), Bytes({1, 0, 0, 0, 27, 0, 0, 0}), stamp},
      {"video key", MakeVideoPacket(five.data(), 5, true, kStamp), Bytes({2, 0, 1, 0, 5, 0, 0, 0}), stamp},
      {"video", MakeVideoPacket(five.data(), 5, false, kStamp), Bytes({2, 0, 0, 0, 5, 0, 0, 0}), stamp},
      {"audio", MakeAudioPacket(five.data(), 5, -1), Bytes({3, 0, 0, 0, 5, 0, 0, 0}), std::string(8, '\xff')},
      {"event", MakeEventPacket(kSoundEvent, kStamp), Bytes({4, 0, 0, 0, 17, 0, 0, 0}), stamp},
      {"request", MakePluginRequestPacket("req", 0), Bytes({5, 0, 0, 0, 3, 0, 0, 0}), std::string(8, '\0')},
      {"reply", MakePluginReplyPacket(0xBEEF, "reply!", kStamp), Bytes({6, 0, 0xEF, 0xBE, 6, 0, 0, 0}), stamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload here is taken from the packet itself, so this line proves only the header; the
    // two checks after the loop compare payloads with fixed text.
    EXPECT_EQ(Wire(c.packet), c.head + c.timestamp + c.packet.GetPayload());
  }
  EXPECT_EQ(Wire(cases[1].packet), Bytes({2, 0, 1, 0, 5, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}) + "abcde");
  EXPECT_EQ(cases[0].packet.GetPayload(), "{\"video\":{\"codec\":\"h264\"}}\n");
}

// Extreme values fill each field, and the negative timestamp must keep its sign. Type id 0xABCD
// belongs to no packet kind used here, yet it comes back: unpacking does not judge the type,
// unlike ParseHeaderExtractPayload.
TEST(DaxoHeader, PackAndUnpackAreInverse) {
  Header header;
  header.typeId = 0xABCD;
  header.flags = 0x1234;
  header.payloadSize = 0xFFFFFFFF;
  header.timestamp = INT64_MIN + 5;
  HeaderBuffer buffer;
  PackHeader(header, &buffer);
  const Header back = UnpackHeader(buffer);
  EXPECT_EQ(back.typeId, header.typeId);
  EXPECT_EQ(back.flags, header.flags);
  EXPECT_EQ(back.payloadSize, header.payloadSize);
  EXPECT_EQ(back.timestamp, header.timestamp);
}

// A header made on its own lets a sender write the payload separately, so it must match byte for
// byte the one inside a full packet.
TEST(DaxoHeader, HeaderMakersMatchThePacketMakers) {
  const char data[7] = {};
  for (bool flag : {false, true}) {
    const Header h = MakeVideoHeader(7, flag, kStamp);
    EXPECT_EQ(HeaderBytes(h), HeaderBytes(MakeVideoPacket(data, 7, flag, kStamp).GetHeader()));
  }
  EXPECT_EQ(HeaderBytes(MakeAudioHeader(7, 9)), HeaderBytes(MakeAudioPacket(data, 7, 9).GetHeader()));
  // The size field has 32 bits, so 4294967296 is the first size that does not fit. It has to
  // throw, since cutting it down would announce 0 bytes.
  EXPECT_THROW(MakeAudioHeader(std::size_t{1} << 32, 0), std::overflow_error);
}

TEST(DaxoPacket, ConstructorsKeepSizeAndPayloadTogether) {
  const DaxoPacket empty;
  EXPECT_EQ(empty.GetTypeId(), 0);
  EXPECT_EQ(empty.GetPayloadSize(), 0u);
  EXPECT_EQ(empty.GetPayload(), "");

  // With no data given, the payload is filled with zero bytes up to the stated size, here 4; 77 is
  // the timestamp.
  const DaxoPacket zeros(3, 1, 4, 77);
  EXPECT_EQ(zeros.GetPayload(), std::string(4, '\0'));
  EXPECT_EQ(zeros.GetTimestamp(), 77);

  Header header;
  header.typeId = 2;
  header.payloadSize = 3;
  // A packet built from a header alone gets a payload of the announced length, so the size field
  // is true from the start.
  EXPECT_EQ(DaxoPacket(header).GetPayload(), std::string(3, '\0'));

  // Null data or a zero size gives an empty packet, and the size field says 0 rather than the 10
  // asked for.
  EXPECT_EQ(DaxoPacket(5, nullptr, 10, 0, 0).GetPayloadSize(), 0u);
  EXPECT_EQ(DaxoPacket(5, "abc", 0, 0, 0).GetPayloadSize(), 0u);
  EXPECT_EQ(DaxoPacket(5, "abc", 3, 0, 0).GetPayload(), "abc");
}

TEST(DaxoPacket, PayloadOperations) {
  DaxoPacket packet(5, "abc", 3, 0, 0);
  // Unlike in the constructor, null data or a zero size is ignored here and the old payload stays,
  // so SetPayload cannot be used to empty a packet.
  packet.SetPayload(nullptr, 5);
  packet.SetPayload("xyz", 0);
  EXPECT_EQ(packet.GetPayload(), "abc");
  packet.SetPayload("hello", 5);
  EXPECT_EQ(packet.GetPayloadSize(), 5u);

  // Growing keeps the old bytes and pads with zeros; shrinking cuts the tail.
  packet.SetPayloadSize(7);
  EXPECT_EQ(packet.GetPayload(), std::string("hello\0\0", 7));
  packet.SetPayloadSize(2);
  EXPECT_EQ(packet.GetPayload(), "he");

  std::string other = "longer text";
  // The strings are exchanged and the size field follows: 2 becomes 11, the length of "longer
  // text". Swapping in an empty string does empty the packet.
  packet.SwapPayload(other);
  EXPECT_EQ(other, "he");
  EXPECT_EQ(packet.GetPayloadSize(), 11u);
  std::string nothing;
  packet.SwapPayload(nothing);
  EXPECT_EQ(packet.GetPayloadSize(), 0u);
  // An empty payload gives a null pointer, so callers must check the size or the pointer before
  // writing through it.
  EXPECT_EQ(packet.GetMutablePayloadData(), nullptr);
  EXPECT_EQ(nothing, "longer text");

  Header header;
  header.typeId = 6;
  header.flags = 2;
  header.payloadSize = 4;
  header.timestamp = -3;
  // Setting a header resizes the payload to its payloadSize, here from 0 to 4 zero bytes.
  packet.SetHeader(header);
  EXPECT_EQ(packet.GetPayload(), std::string(4, '\0'));
  packet.GetMutablePayloadData()[0] = 'Q';
  // The flags already set are kept: 2 and 5 share no bit and together give 7.
  packet.AddFlags(5);
  EXPECT_EQ(packet.GetFlags(), 7);
  EXPECT_EQ(packet.GetTimestamp(), -3);

  DaxoPacket swapped(1, "s", 1, 0, 9);
  // Header fields and payload change places together; the 'Q' written above shows that the
  // contents move too.
  swap(packet, swapped);
  EXPECT_EQ(packet.GetPayload(), "s");
  EXPECT_EQ(swapped.GetPayload(), std::string("Q\0\0\0", 4));
  EXPECT_EQ(swapped.GetTypeId(), 6);

  swapped.Reset();
  EXPECT_EQ(swapped.GetTypeId(), 0);
  EXPECT_EQ(swapped.GetFlags(), 0);
  EXPECT_EQ(swapped.GetTimestamp(), 0);
  EXPECT_EQ(swapped.GetPayload(), "");
}

// The exact text matters, down to the space after the colon that sound and alarm have and motion
// lacks. Each payload must read back as the type it was made from.
TEST(DaxoEvent, PayloadsAndTheirReading) {
  EXPECT_EQ(MakeEventPacket(kMotionEvent, 0).GetPayload(), "{\"type\":\"motion\"}");
  EXPECT_EQ(MakeEventPacket(kSoundEvent, 0).GetPayload(), "{\"type\": \"sound\"}");
  EXPECT_EQ(MakeEventPacket(kAlarmEvent, 0).GetPayload(), "{\"type\": \"alarm\"}");
  for (EventType type : {kMotionEvent, kSoundEvent, kAlarmEvent})
    EXPECT_EQ(GetEventType(MakeEventPacket(type, 0)), type);

  // Caught by hand rather than with EXPECT_THROW, so that the message with the offending number
  // can be checked.
  try {
    MakeEventPacket(static_cast<EventType>(7), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "DAXO::MakeEventPacket: invalid event type: 7");
  }
  // The value that GetEventType returns for an unreadable payload cannot itself be sent.
  EXPECT_THROW(MakeEventPacket(kUnknownEvent, 0), std::runtime_error);
}

// A root that is no object, or a type that is absent, null or not a string, gives kUnknownEvent
// silently. An error is logged only for an unknown name or for text that does not parse.
TEST(DaxoEvent, UnreadablePayloadsGiveZero) {
  struct Case {
    const char* payload;
    const char* log;  // expected error text, or null for none
  };
  const Case cases[] = {
      {"{\"type\": 1}", nullptr},
      {"[\"motion\"]", nullptr},
      {"{\"kind\": \"motion\"}", nullptr},
      {"{\"type\": null}", nullptr},
      {"{\"type\": \"smoke\"}", "<DAXO> Unrecognized event type: smoke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // A new capture for each case keeps one case's records out of the next one's count.
    test_support::LogCapture log;
    EXPECT_EQ(GetEventType(std::string(c.payload)), kUnknownEvent);
    const auto records = log.Records();
    if (c.log == nullptr) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].message, c.log);
      EXPECT_EQ(records[0].channel, "utils");
      EXPECT_EQ(records[0].severity, ulxlog::kError);
    }
  }
  test_support::LogCapture log;
  EXPECT_EQ(GetEventType(std::string("{\"type\":")), kUnknownEvent);
  ASSERT_EQ(log.Records().size(), 1u);
  // rfind with position 0 tests for a prefix; what follows is the JSON library's own wording.
  EXPECT_EQ(log.Records()[0].message.rfind("<DAXO> Error parsing event packet payload: * Line 1", 0), 0u)
      << log.Records()[0].message;
}

TEST(DaxoStreamDescription, Serialisation) {
  StreamDesc desc;
  // With nothing to describe, the text is "null" and not "{}".
  EXPECT_EQ(SerializeStreamDescription(desc, true), "null\n");
  EXPECT_EQ(SerializeStreamDescription(desc, false), "null\n");

  desc.audioCodec = "aac";
  desc.sampleRate = 8000;
  // A codec and a sample rate are not enough: with 0 channels the audio section is left out.
  EXPECT_EQ(SerializeStreamDescription(desc, true), "null\n");  // no channels: no audio
  desc.channels = 2;
  desc.videoCodec = "h264";
  desc.eventTypes = {"motion", "", "alarm"};
  // Empty event names are dropped, and the names come out sorted, as do the JSON members. An empty
  // sample_format is still written.
  EXPECT_EQ(SerializeStreamDescription(desc, true),
            "{\"audio\":{\"channels\":2,\"codec\":\"aac\",\"sample_format\":\"\",\"sample_rate\":8000},"
            "\"events\":{\"types\":[\"alarm\",\"motion\"]},\"video\":{\"codec\":\"h264\"}}\n");
  const std::string styled = SerializeStreamDescription(desc, false);
  EXPECT_NE(styled.find("\n   \"audio\" : {"), std::string::npos) << styled;

  StreamDesc back;
  // The styled form must read back to the same description, less the empty event name.
  ASSERT_TRUE(GetStreamDescription(styled, &back));
  EXPECT_EQ(back.videoCodec, "h264");
  EXPECT_EQ(back.audioCodec, "aac");
  EXPECT_EQ(back.sampleFormat, "");
  EXPECT_EQ(back.channels, 2u);
  EXPECT_EQ(back.sampleRate, 8000u);
  EXPECT_EQ(back.eventTypes, (std::set<std::string>{"alarm", "motion"}));
}

TEST(DaxoStreamDescription, ReadingTolerantly) {
  {
    test_support::LogCapture log;
    StreamDesc desc;
    desc.videoCodec = "old";
    ASSERT_TRUE(GetStreamDescription("{}", &desc));
    // A successful read replaces the whole description, so "old" does not survive a text without a
    // video section.
    EXPECT_EQ(desc.videoCodec, "");
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"<DAXO> No video stream description", "<DAXO> No audio stream description",
                                        "<DAXO> No event types list"}));
    // Missing sections are normal and are noted at debug level only.
    for (const auto& r : log.Records()) EXPECT_EQ(r.severity, ulxlog::kDebug);
  }
  {
    StreamDesc desc;
    // Members of the wrong type do not fail the read: the codec 5 becomes "", while -2 channels
    // and the quoted "8000" become 0. In the types list, 3 and null are skipped and the second
    // "motion" is merged with the first.
    ASSERT_TRUE(GetStreamDescription(
        "{\"audio\":{\"codec\":5,\"sample_format\":\"s16\",\"channels\":-2,\"sample_rate\":\"8000\"},"
        "\"events\":{\"types\":[\"motion\",3,\"motion\",null,\"sound\"]}}",
        &desc));
    EXPECT_EQ(desc.audioCodec, "");
    EXPECT_EQ(desc.sampleFormat, "s16");
    EXPECT_EQ(desc.channels, 0u);
    EXPECT_EQ(desc.sampleRate, 0u);
    EXPECT_EQ(desc.eventTypes, (std::set<std::string>{"motion", "sound"}));
  }
  {
    test_support::LogCapture log;
    StreamDesc desc;
    EXPECT_TRUE(GetStreamDescription("{\"video\":{\"codec\":7}}", &desc));
    // A video codec that is not a string is reported in the log, but the read still succeeds.
    EXPECT_TRUE(log.Contains("<DAXO> Invalid codec name in stream description!"));
    EXPECT_EQ(desc.videoCodec, "");
  }
}

TEST(DaxoStreamDescription, FailuresLeaveTheDescriptionAlone) {
  struct Case {
    std::string json;
    const char* log;
  };
  // "null" is refused, although SerializeStreamDescription writes just that for an empty
  // description, so such a text does not read back.
  const Case cases[] = {
      {"[1,2]", "<DAXO> No root object found in stream description"},
      {"null", "<DAXO> No root object found in stream description"},
      {"{\"video\":", "<DAXO> Failed to parse stream description: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    test_support::LogCapture log;
    StreamDesc desc;
    desc.videoCodec = "keep";
    EXPECT_FALSE(GetStreamDescription(c.json, &desc));
    EXPECT_EQ(desc.videoCodec, "keep");
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].message.rfind(c.log, 0), 0u);
    EXPECT_EQ(log.Records()[0].severity, ulxlog::kError);
  }
  EXPECT_FALSE(GetStreamDescription("{}", nullptr));
  StreamDesc desc;
  // The packet's kind is checked before its payload counts: the same "{}" is accepted on the next
  // line from a description packet.
  EXPECT_FALSE(GetStreamDescription(MakePluginRequestPacket("{}", 0), &desc));
  EXPECT_TRUE(GetStreamDescription(MakeStreamDescriptionPacket("{}", 0), &desc));
}

TEST(DaxoParse, HeaderAndPayloadFromABlock) {
  // The block may be longer than the packet; the header's payload size, not the block's end,
  // decides what belongs to it.
  const std::string audio = Wire(MakeAudioPacket("12345", 5, 3)) + "trailing";
  Header header;
  const char* payload = ParseHeaderExtractPayload(audio.data(), audio.size(), &header);
  // The result points into the caller's block, 16 bytes in, and is no copy, so it is valid only as
  // long as the block is.
  ASSERT_EQ(payload, audio.data() + 16);
  EXPECT_EQ(header.typeId, kAudioPacket);
  EXPECT_EQ(header.payloadSize, 5u);
  EXPECT_EQ(header.timestamp, 3);

  const std::string bare = Wire(MakePluginRequestPacket("", 0));
  ASSERT_EQ(bare.size(), 16u);
  // An empty payload gives the address just past the header, not null, so null always means a
  // refusal. There is nothing to read at that address.
  EXPECT_EQ(ParseHeaderExtractPayload(bare.data(), bare.size(), &header), bare.data() + 16);

  std::string writable = audio;
  // A writable block selects the overload that returns a writable pointer into it.
  char* mutablePayload = ParseHeaderExtractPayload(&writable[0], writable.size(), &header);
  ASSERT_EQ(mutablePayload, &writable[16]);

  DaxoPacket packet;
  ASSERT_TRUE(ParseFullPacket(audio.data(), audio.size(), &packet));
  EXPECT_EQ(packet.GetPayload(), "12345");
  EXPECT_EQ(packet.GetTimestamp(), 3);
}

TEST(DaxoParse, MalformedBlocksAreRefused) {
  std::string typeZero = Wire(MakeAudioPacket("1", 1, 0));
  // The type id's low byte comes first, so changing byte 0 is enough to turn it into 0 or 7, the
  // values on either side of the kinds 1 to 6.
  typeZero[0] = 0;
  std::string typeSeven = typeZero;
  typeSeven[0] = 7;
  // The full packet has 16 + 5 = 21 bytes; cut to 20, it leaves 4 of the 5 payload bytes.
  const std::string shortPayload = Wire(MakeAudioPacket("12345", 5, 0)).substr(0, 20);
  struct Case {
    const char* name;
    std::string block;
    std::string log;
  };
  const Case cases[] = {
      {"15 bytes", std::string(15, '\x01'),
       "<DAXO> ParseHeaderExtractPayload(): not enough bytes in src to parse packet header: 15"},
      {"type 0", typeZero, "<DAXO> ParseHeaderExtractPayload(): invalid TypeId 0"},
      {"type 7", typeSeven, "<DAXO> ParseHeaderExtractPayload(): invalid TypeId 7"},
      {"short payload", shortPayload,
       "<DAXO> ParseHeaderExtractPayload(): not enough bytes in src to parse payload, required: 5, left: 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    Header header;
    // 99 is a marker: if it is still there after the call, the header was not touched by the
    // refused block.
    header.typeId = 99;
    EXPECT_EQ(ParseHeaderExtractPayload(c.block.data(), c.block.size(), &header), nullptr);
    EXPECT_EQ(header.typeId, 99);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.log});
    EXPECT_EQ(log.Records()[0].severity, ulxlog::kWarn);

    DaxoPacket packet = MakePluginRequestPacket("unchanged", 4);
    EXPECT_FALSE(ParseFullPacket(c.block.data(), c.block.size(), &packet));
    EXPECT_EQ(packet.GetPayload(), "unchanged");
    EXPECT_EQ(packet.GetTimestamp(), 4);
  }
  test_support::LogCapture log;
  Header header;
  // A null source is refused before anything is read, whatever the size, and without a log record.
  // The cast picks the const overload, as a bare nullptr would fit both.
  EXPECT_EQ(ParseHeaderExtractPayload(static_cast<const char*>(nullptr), 100, &header), nullptr);
  EXPECT_TRUE(log.Records().empty());
}

}  // namespace
