// The daxo sink of the adapter's stream sniffers, fed as the core feeds it and
// read back from its file.
#include "video_server_lite/daxo_sniffer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "daxo_file.h"
#include "json_text.h"
#include "platform/vscore/utils/file.h"
#include "run_isolated.h"
#include "test_paths.h"

namespace {

namespace daxo = utils::daxo;
using video_server_lite::DaxoFileSink;

vs_stream::MediaPacket Packet(const std::string& bytes, std::int64_t timestampUs, bool keyFrame = false,
                              std::int64_t decodeUs = vs_stream::MediaPacket::kNoTime) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), timestampUs, keyFrame, decodeUs};
}

vs_stream::StreamDescription H264WithAac() {
  vs_stream::StreamDescription description;
  description.video = {vs_stream::kVideoCodecH264, 1280, 720};
  description.audio = {vs_stream::kAudioCodecAac, 48000, 1, 256};
  description.videoConfig = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce};
  description.audioConfig = {0x11, 0x88};
  return description;
}

// What the test reads back of one packet.
struct Seen {
  std::uint16_t type;
  std::uint16_t flags;
  std::int64_t timestamp;
  std::string payload;
  bool operator==(const Seen& o) const {
    return type == o.type && flags == o.flags && timestamp == o.timestamp && payload == o.payload;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.type << ", " << s.flags << ", " << s.timestamp << ", " << s.payload.size() << " bytes}";
}

std::vector<Seen> Packets(const test_support::DaxoFile& file) {
  std::vector<Seen> seen;
  for (const auto& p : file.packets) seen.push_back({p.GetTypeId(), p.GetFlags(), p.GetTimestamp(), p.GetPayload()});
  return seen;
}

TEST(DaxoFileSink, WritesFromTheFirstKeyFrameWithTheCodecConfigurationInFront) {
  test_support::TempDir dir;
  const std::string path = dir.File("out.daxo");
  const vs_stream::StreamDescription description = H264WithAac();
  const std::string config(description.videoConfig.begin(), description.videoConfig.end());
  {
    DaxoFileSink sink(path);
    EXPECT_TRUE(utils::IsFileExists(path));
    sink.OnStreamDescription(description);
    sink.OnAudioPacket(Packet("early sound", 900));
    sink.OnVideoPacket(Packet("tail of a picture", 960));
    sink.OnVideoPacket(Packet("key", 1000, true));
    sink.OnAudioPacket(Packet("sound", 1010));
    // Shown after the pictures decoded before it: the decoding time goes in.
    sink.OnVideoPacket(Packet("delta", 1120, false, 1040));
    // The source opened anew: a decoder starts over at its next key frame.
    sink.OnStreamDescription(description);
    sink.OnVideoPacket(Packet("delta again", 10));
    sink.OnVideoPacket(Packet("key again", 40, true));
  }
  const test_support::DaxoFile file = test_support::ReadDaxoFile(path);
  EXPECT_TRUE(file.endsWhole);
  const std::string desc =
      R"({"audio":{"channels":1,"codec":"aac","config":"1188","sample_format":"fltp","sample_rate":48000},)"
      R"("video":{"codec":"h264"}})"
      "\n";
  const std::vector<Seen> expected{
      {daxo::kStreamDescriptionPacket, 0, 0, desc}, {daxo::kVideoPacket, 1, 1000, config + "key"},
      {daxo::kAudioPacket, 0, 1010, "sound"},       {daxo::kVideoPacket, 0, 1040, "delta"},
      {daxo::kStreamDescriptionPacket, 0, 0, desc}, {daxo::kVideoPacket, 1, 40, config + "key again"},
  };
  EXPECT_EQ(Packets(file), expected);
  daxo::StreamDesc read;
  ASSERT_TRUE(daxo::GetStreamDescription(file.packets.front(), &read));
  EXPECT_EQ(read.videoCodec, "h264");
  EXPECT_EQ(read.audioCodec, "aac");
}

TEST(DaxoFileSink, SoundOnlyStreamsAreWrittenAtOnce) {
  test_support::TempDir dir;
  const std::string path = dir.File("sound.daxo");
  {
    DaxoFileSink sink(path);
    vs_stream::StreamDescription description;
    description.audio = {vs_stream::kAudioCodecPcma, 8000, 1, 2};
    sink.OnStreamDescription(description);
    sink.OnAudioPacket(Packet("alaw", 5));
  }
  const std::vector<Seen> expected{
      {daxo::kStreamDescriptionPacket, 0, 0,
       R"({"audio":{"channels":1,"codec":"pcma","sample_format":"s16","sample_rate":8000}})"
       "\n"},
      {daxo::kAudioPacket, 0, 5, "alaw"},
  };
  EXPECT_EQ(Packets(test_support::ReadDaxoFile(path)), expected);
}

// A write that fails half-way (here: the file-size limit) must not leave half
// a packet behind, and nothing is written after it.
TEST(DaxoFileSink, AFailedWriteLeavesTheFileOnItsLastWholePacket) {
  test_support::TempDir dir;
  const std::string path = dir.File("full.daxo");
  const int status = test_support::RunIsolated([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{240, 240};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    DaxoFileSink sink(path);
    sink.OnStreamDescription(H264WithAac());
    sink.OnVideoPacket(Packet(std::string(40, 'k'), 1, true));
    sink.OnVideoPacket(Packet(std::string(300, 'd'), 2));
    sink.OnVideoPacket(Packet("small", 3));
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const test_support::DaxoFile file = test_support::ReadDaxoFile(path);
  EXPECT_TRUE(file.endsWhole);
  ASSERT_EQ(file.packets.size(), 2u);
  EXPECT_EQ(file.packets[1].GetTimestamp(), 1);
}

TEST(DaxoFileSink, TheSnifferSettingsChooseTheSink) {
  test_support::TempDir dir;
  const utils::StreamId stream(utils::EntityId::FromInt(0));
  Json::Value named(Json::objectValue);
  named["daxoFile"] = dir.File("named.daxo");
  EXPECT_NE(video_server_lite::MakeSnifferSink(stream, named), nullptr);
  EXPECT_TRUE(utils::IsFileExists(dir.File("named.daxo")));

  for (const char* settings : {"null", "[]", "{}", R"({"daxoFile": ""})", R"({"daxoFile": 3})", R"({"other": "x"})"}) {
    EXPECT_EQ(video_server_lite::MakeSnifferSink(stream, test_support::ParseJson(settings)), nullptr) << settings;
  }

  Json::Value unwritable(Json::objectValue);
  unwritable["daxoFile"] = dir.File("missing/out.daxo");
  try {
    video_server_lite::MakeSnifferSink(stream, unwritable);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed to create daxo file `" + dir.File("missing/out.daxo") + "': No such file or directory");
  }
}

}  // namespace
