// A stream's description as the head of an archive's fragment: what the
// recording writes and the local view's live stream starts from.
#include <gtest/gtest.h>

#include <string>

#include "platform/vscore/fragment_head/fragment_head.h"

namespace {

// One table holds three descriptions: both tracks, then each track taken away in turn. A missing
// track must show up as an empty codec name with zero numbers, so a reader can tell absence from
// the values alone.
TEST(FragmentHead, NamesTheCodecsAStreamHasAndNoOther) {
  vs_stream::StreamDescription both;
  both.video = {vs_stream::kVideoCodecH264, 1280, 720};
  both.audio = {vs_stream::kAudioCodecAac, 48000, 2, 256};  // planar float
  both.videoConfig = {0, 0, 0, 1, 0x67};
  both.audioConfig = {0x11, 0x90};
  // Codec fields and config bytes are cleared together. The last checks compare the head with the
  // description itself, so a config left over here would be expected in the head too.
  vs_stream::StreamDescription pictures = both;
  pictures.audio = {};
  pictures.audioConfig.clear();
  vs_stream::StreamDescription sound = both;
  sound.video = {};
  sound.videoConfig.clear();
  const struct {
    const char* name;
    vs_stream::StreamDescription description;
    const char* video;
    const char* audio;
    const char* sampleFormat;
    unsigned channels;
    unsigned sampleRate;
    int width;
  } cases[] = {
      {"pictures and sound", both, "h264", "aac", "fltp", 2, 48000, 1280},
      {"pictures only", pictures, "h264", "", "", 0, 0, 1280},
      {"sound only", sound, "", "aac", "fltp", 2, 48000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const local_arc::FragmentHead head = vs_core::MakeFragmentHead("12", 4, c.description);
    EXPECT_EQ(head.camera, "12");
    EXPECT_EQ(head.quality, 4);
    EXPECT_EQ(head.codecs.videoCodec, c.video);
    EXPECT_EQ(head.codecs.audioCodec, c.audio);
    EXPECT_EQ(head.codecs.sampleFormat, c.sampleFormat);
    EXPECT_EQ(head.codecs.channels, c.channels);
    EXPECT_EQ(head.codecs.sampleRate, c.sampleRate);
    EXPECT_EQ(head.width, c.width);
    // The config bytes pass through unchanged: 0, 0, 0, 1, 0x67 for pictures, 0x11, 0x90 for
    // sound, and empty for a missing track.
    EXPECT_EQ(head.videoConfig, c.description.videoConfig);
    EXPECT_EQ(head.audioConfig, c.description.audioConfig);
    // The writer ties the times.
    EXPECT_EQ(head.startUs, 0);
    EXPECT_EQ(head.originUs, 0);
  }
}

}  // namespace
