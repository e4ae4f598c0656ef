// The muxer remuxes without changing a packet: the init segment and the
// media segments, concatenated, are a file ffprobe takes whose packets are
// the clip's, bit for bit.
#include "platform/vscore/streamer/fmp4_muxer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "media_check.h"
#include "test_paths.h"

namespace {

using streamer::Fmp4Muxer;
using streamer::MediaSegment;
using streamer_test::Clip;

class Fmp4MuxerTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(Fmp4MuxerTest, TheSegmentsHoldTheClipsPacketsAndStartAtKeyFrames) {
  const std::int64_t maxSegmentUs = GetParam();
  const auto& clip = Clip();
  Fmp4Muxer muxer(clip.head, Fmp4Muxer::Options{maxSegmentUs});
  ASSERT_TRUE(muxer.InitSegment());
  EXPECT_EQ(muxer.Codecs(), "avc1.64001f, mp4a.40.2");
  EXPECT_EQ(muxer.MimeType(), "video/mp4; codecs=\"avc1.64001f, mp4a.40.2\"");

  // Sound before the first picture is left out: the comparison starts there.
  std::size_t skippedSound = 0;
  while (!clip.packets[skippedSound].video) ++skippedSound;
  std::vector<MediaSegment> segments;
  for (const auto& packet : clip.packets) {
    local_arc::Packet view = packet.View();
    view.decodeUs -= clip.head.originUs;
    view.presentUs -= clip.head.originUs;
    muxer.Write(view, segments);
  }
  muxer.Flush(segments);

  std::vector<std::uint8_t> file;
  streamer_test::Append(file, muxer.InitSegment());
  int keySegments = 0;
  std::int64_t lastStartUs = -1;
  for (const MediaSegment& segment : segments) {
    streamer_test::Append(file, segment.bytes);
    keySegments += segment.keyFrame ? 1 : 0;
    EXPECT_GT(segment.startUs, lastStartUs);
    EXPECT_GT(segment.endUs, segment.startUs);
    if (maxSegmentUs > 0) {
      EXPECT_LE(segment.endUs - segment.startUs, maxSegmentUs + 80'000);
    }
    lastStartUs = segment.startUs;
  }
  EXPECT_EQ(keySegments, 6);  // a key frame every second
  EXPECT_TRUE(segments.front().keyFrame);
  if (maxSegmentUs == 0) {
    EXPECT_EQ(segments.size(), 6u);
  } else {
    EXPECT_GE(segments.size(), 6u * 4);
  }

  test_support::TempDir dir;
  const std::string path = streamer_test::WriteFile(dir.File("out.mp4"), file);
  std::string codecs;
  EXPECT_EQ(streamer_test::ProbeErrors(path, &codecs), "");
  EXPECT_EQ(codecs, "h264\naac\n");
  const test_support::PacketHashes made = test_support::FramePacketHashes(path);
  const test_support::PacketHashes& source = streamer_test::ClipHashes();
  EXPECT_EQ(made.errors, "");
  EXPECT_EQ(made.video, source.video);
  ASSERT_GE(source.audio.size(), skippedSound);
  EXPECT_EQ(made.audio, std::vector<std::string>(source.audio.begin() + static_cast<std::ptrdiff_t>(skippedSound),
                                                 source.audio.end()));
}

INSTANTIATE_TEST_SUITE_P(KeyFramesOnlyAndLowLatency, Fmp4MuxerTest, ::testing::Values(0, 200'000));

// Without parameter sets in the description, the first key frame's give the
// init segment; nothing comes before it. A muxer that starts later on the
// time line (a new one for a source opened anew) keeps its times.
TEST(Fmp4Muxer, ParameterSetsOfTheFirstKeyFrameMakeTheInitSegmentAndTimesStand) {
  constexpr std::int64_t kLaterUs = 30'000'000;
  const auto& clip = Clip();
  local_arc::FragmentHead head = clip.head;
  head.videoConfig.clear();
  Fmp4Muxer muxer(head, Fmp4Muxer::Options());
  EXPECT_FALSE(muxer.InitSegment());
  std::vector<MediaSegment> segments;
  bool first = true;
  for (const auto& packet : clip.packets) {
    if (!packet.video) continue;
    std::string data = packet.data;
    if (first) data.insert(0, std::string(clip.head.videoConfig.begin(), clip.head.videoConfig.end()));
    first = false;
    local_arc::Packet view = packet.View();
    view.data = reinterpret_cast<const std::uint8_t*>(data.data());
    view.size = data.size();
    view.decodeUs += kLaterUs - clip.head.originUs;
    view.presentUs += kLaterUs - clip.head.originUs;
    muxer.Write(view, segments);
    ASSERT_TRUE(muxer.InitSegment());
  }
  muxer.Flush(segments);
  std::vector<std::uint8_t> file;
  streamer_test::Append(file, muxer.InitSegment());
  for (const MediaSegment& segment : segments) streamer_test::Append(file, segment.bytes);
  test_support::TempDir dir;
  EXPECT_EQ(streamer_test::ProbeErrors(streamer_test::WriteFile(dir.File("out.mp4"), file)), "");
  std::size_t firstPicture = 0;
  while (!clip.packets[firstPicture].video) ++firstPicture;
  const std::int64_t firstUs = kLaterUs + clip.packets[firstPicture].decodeUs - clip.head.originUs;
  EXPECT_NEAR(streamer_test::FirstPictureSeconds(dir.File("out.mp4")), static_cast<double>(firstUs) / 1e6, 0.001);
  EXPECT_EQ(test_support::FramePacketHashes(dir.File("out.mp4")).video.size(),
            streamer_test::ClipHashes().video.size());
}

// A camera that gives only sound: segments of about a second, every one a
// place to start.
TEST(Fmp4Muxer, SoundWithoutPicturesIsCutIntoSegmentsOfItsOwn) {
  local_arc::FragmentHead head = Clip().head;
  head.codecs.videoCodec = "none";
  head.videoConfig.clear();
  Fmp4Muxer muxer(head, Fmp4Muxer::Options());
  EXPECT_EQ(muxer.Codecs(), "mp4a.40.2");
  std::vector<MediaSegment> segments;
  for (const auto& packet : Clip().packets) {
    if (packet.video) continue;
    local_arc::Packet view = packet.View();
    view.decodeUs -= Clip().head.originUs;
    view.presentUs -= Clip().head.originUs;
    muxer.Write(view, segments);
  }
  muxer.Flush(segments);
  std::vector<std::uint8_t> file;
  streamer_test::Append(file, muxer.InitSegment());
  for (const MediaSegment& segment : segments) {
    EXPECT_TRUE(segment.keyFrame);
    EXPECT_LE(segment.endUs - segment.startUs, 1'050'000);
    streamer_test::Append(file, segment.bytes);
  }
  EXPECT_GE(segments.size(), 6u);
  test_support::TempDir dir;
  const std::string path = streamer_test::WriteFile(dir.File("sound.mp4"), file);
  std::string codecs;
  EXPECT_EQ(streamer_test::ProbeErrors(path, &codecs), "");
  EXPECT_EQ(codecs, "aac\n");
  // The only stream of the file is stream 0.
  EXPECT_EQ(test_support::FramePacketHashes(path).video, streamer_test::ClipHashes().audio);
}

// Times as a recording after lost packets may hold them: a browser takes a
// segment only when no decode time repeats or goes back, so the file's
// times rise whatever the times given, across segments too (where the MP4
// muxer places a fragment where the durations before it end), and after a
// flush the stream goes on at its own time.
TEST(Fmp4Muxer, DecodeTimesRiseWhateverTimesTheStreamGives) {
  const auto& clip = Clip();
  // The clip's packets, their times from 0, the pictures numbered.
  std::vector<test_support::RecordedPacket> packets;
  std::vector<std::size_t> pictures;
  for (const auto& packet : clip.packets) {
    packets.push_back(packet);
    packets.back().decodeUs -= clip.head.originUs;
    packets.back().presentUs -= clip.head.originUs;
    if (packet.video) pictures.push_back(packets.size() - 1);
  }
  // Sets a picture's decode time, its presentation moved alike.
  const auto setDecode = [&packets](std::size_t at, std::int64_t us) {
    packets[at].presentUs += us - packets[at].decodeUs;
    packets[at].decodeUs = us;
  };
  const struct {
    const char* name;
    std::function<void()> distort;
    std::size_t flushBefore;    // a flush before this picture; 0: none
    std::int64_t afterFlushUs;  // added to every packet after the flush
  } cases[] = {
      {"each key frame at the time of the picture before it",
       [&] {
         for (std::size_t n = 1; n < pictures.size(); ++n) {
           if (packets[pictures[n]].keyFrame) setDecode(pictures[n - 1], packets[pictures[n]].decodeUs);
         }
       },
       0, 0},
      {"a key frame before the picture before it",
       [&] { setDecode(pictures[50], packets[pictures[49]].decodeUs - 10'000); }, 0, 0},
      {"pictures a microsecond apart, a key frame the last of them",
       [&] {
         ASSERT_TRUE(packets[pictures[50]].keyFrame);
         for (std::size_t n = 40; n <= 50; ++n) setDecode(pictures[n], packets[pictures[39]].decodeUs + (n - 39));
       },
       0, 0},
      {"a flush, then three seconds later", [] {}, 60, 3'000'000},
      {"a flush, then earlier than the flushed picture ends", [] {}, 60, -30'000},
  };
  const std::vector<test_support::RecordedPacket> plain = packets;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    packets = plain;
    c.distort();
    Fmp4Muxer muxer(clip.head, Fmp4Muxer::Options());
    std::vector<MediaSegment> segments;
    const std::size_t flushAt = c.flushBefore > 0 ? pictures[c.flushBefore] : packets.size();
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (i == flushAt) muxer.Flush(segments);
      local_arc::Packet view = packets[i].View();
      if (i >= flushAt) {
        view.decodeUs += c.afterFlushUs;
        view.presentUs += c.afterFlushUs;
      }
      muxer.Write(view, segments);
    }
    muxer.Flush(segments);
    std::vector<std::uint8_t> file;
    streamer_test::Append(file, muxer.InitSegment());
    for (const MediaSegment& segment : segments) streamer_test::Append(file, segment.bytes);
    test_support::TempDir dir;
    const std::string path = streamer_test::WriteFile(dir.File("out.mp4"), file);
    EXPECT_EQ(streamer_test::ProbeErrors(path), "");
    const auto times = streamer_test::FragmentDecodeTimes(file);
    ASSERT_EQ(times.size(), 2u);
    for (const auto& track : times) {
      ASSERT_GT(track.second.size(), 100u) << "track " << track.first;
      for (std::size_t n = 1; n < track.second.size(); ++n) {
        ASSERT_GT(track.second[n], track.second[n - 1]) << "track " << track.first << " sample " << n;
      }
    }
    const std::vector<double> shown = streamer_test::DecodeSeconds(path, "v");
    EXPECT_EQ(shown.size(), pictures.size());
    if (c.afterFlushUs > 0 && shown.size() == pictures.size()) {
      // At its own time, within a tick of the file's clock.
      EXPECT_NEAR(shown[c.flushBefore],
                  static_cast<double>(packets[pictures[c.flushBefore]].decodeUs + c.afterFlushUs) / 1e6, 0.00002);
    }
  }
}

TEST(Fmp4Muxer, StreamsABrowserCannotTakeAreRefusedWithAReason) {
  const struct {
    const char* video;
    const char* audio;
    bool config;
    const char* error;
  } cases[] = {
      {"mjpeg", "aac", true, "a browser cannot play the camera's mjpeg video without transcoding"},
      {"none", "pcmu", true, "the stream has neither video nor AAC sound to show"},
      {"none", "aac", false, "the stream has neither video nor AAC sound to show"},
  };
  for (const auto& c : cases) {
    local_arc::FragmentHead head = Clip().head;
    head.codecs.videoCodec = c.video;
    head.codecs.audioCodec = c.audio;
    if (!c.config) head.audioConfig.clear();
    try {
      Fmp4Muxer muxer(head, Fmp4Muxer::Options());
      ADD_FAILURE() << c.video << "/" << c.audio << " taken";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // H.264 that never gives its parameter sets.
  local_arc::FragmentHead head = Clip().head;
  head.videoConfig.clear();
  Fmp4Muxer muxer(head, Fmp4Muxer::Options());
  const std::uint8_t picture[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  local_arc::Packet packet;
  packet.keyFrame = true;
  packet.data = picture;
  packet.size = sizeof picture;
  std::vector<MediaSegment> segments;
  EXPECT_THROW(muxer.Write(packet, segments), std::runtime_error);
}

}  // namespace
