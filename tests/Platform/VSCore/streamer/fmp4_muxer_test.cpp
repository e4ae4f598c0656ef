// The muxer remuxes without changing a packet: the init segment and the
// media segments, concatenated, are a file ffprobe takes whose packets are
// the clip's, bit for bit.
#include "platform/vscore/streamer/fmp4_muxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "media_check.h"
#include "test_paths.h"

namespace {

using streamer::Fmp4Muxer;
using streamer::MediaSegment;
using streamer_test::Clip;

struct Segmenting {
  std::int64_t maxSegmentUs;
  bool atOnce;
};

class Fmp4MuxerTest : public ::testing::TestWithParam<Segmenting> {};

TEST_P(Fmp4MuxerTest, TheSegmentsHoldTheClipsPacketsAndStartAtKeyFrames) {
  const std::int64_t maxSegmentUs = GetParam().maxSegmentUs;
  const auto& clip = Clip();
  Fmp4Muxer muxer(clip.head, Fmp4Muxer::Options{maxSegmentUs, GetParam().atOnce});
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
    // At once, sound cut before a key frame may start with the picture before it.
    if (GetParam().atOnce) {
      EXPECT_GE(segment.startUs, lastStartUs);
    } else {
      EXPECT_GT(segment.startUs, lastStartUs);
    }
    EXPECT_GT(segment.endUs, segment.startUs);
    if (maxSegmentUs > 0) {
      EXPECT_LE(segment.endUs - segment.startUs, maxSegmentUs + 80'000);
    }
    lastStartUs = segment.startUs;
  }
  EXPECT_EQ(keySegments, 6);  // a key frame every second
  EXPECT_TRUE(segments.front().keyFrame);
  if (GetParam().atOnce) {
    EXPECT_GE(segments.size(), 150u) << "a segment per picture";
  } else if (maxSegmentUs == 0) {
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

INSTANTIATE_TEST_SUITE_P(Segmentings, Fmp4MuxerTest,
                         ::testing::Values(Segmenting{0, false}, Segmenting{200'000, false}, Segmenting{200'000, true}),
                         [](const ::testing::TestParamInfo<Segmenting>& param) {
                           return param.param.atOnce              ? std::string("AtOnce")
                                  : param.param.maxSegmentUs == 0 ? std::string("KeyFramesOnly")
                                                                  : std::string("LowLatency");
                         });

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
// muxer places a fragment where the durations before it end). Nor does a
// browser play across a hole: after a flush the stream goes on where the
// flushed packets end, sooner or later as the next comes; at once too, but
// for a hole (a step over 2 s and four of the stream's), after which it is
// at its own time.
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
  for (const bool atOnce : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (atOnce ? ", at once" : ""));
      packets = plain;
      c.distort();
      Fmp4Muxer muxer(clip.head, Fmp4Muxer::Options{0, atOnce});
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
      const auto samples = streamer_test::FragmentSamples(file);
      ASSERT_EQ(samples.size(), 2u);
      const bool hole = atOnce && c.afterFlushUs > 2'000'000;
      // What each segment says of its start (which playback tells the page
      // in whole milliseconds, to map media times to the wall clock) is
      // where the file puts it, after a flush too, however late the next
      // packet comes.
      for (std::size_t k = 0; k < segments.size(); ++k) {
        std::vector<std::uint8_t> alone;
        streamer_test::Append(alone, muxer.InitSegment());
        streamer_test::Append(alone, segments[k].bytes);
        const auto own = streamer_test::FragmentSamples(alone);
        const bool video = own.count(1) > 0;
        ASSERT_TRUE(video || own.count(2) > 0) << "segment " << k;
        const double perTick = video ? 1e6 / 90'000 : 1e6 / clip.head.codecs.sampleRate;
        EXPECT_NEAR(static_cast<double>(segments[k].startUs),
                    static_cast<double>(own.at(video ? 1 : 2).front().time) * perTick, 1000)
            << "segment " << k;
      }
      for (const auto& [track, got] : samples) {
        ASSERT_GT(got.size(), 100u) << "track " << track;
        for (std::size_t n = 1; n < got.size(); ++n) {
          ASSERT_GT(got[n].time, got[n - 1].time) << "track " << track << " sample " << n;
          if (!hole) {
            ASSERT_EQ(got[n].time, got[n - 1].time + got[n - 1].duration) << "track " << track << " sample " << n;
          }
        }
      }
      const std::vector<double> shown = streamer_test::DecodeSeconds(path, "v");
      ASSERT_EQ(shown.size(), pictures.size());
      if (hole) {
        // At its own time, within a tick of the file's clock.
        EXPECT_NEAR(shown[c.flushBefore],
                    static_cast<double>(packets[pictures[c.flushBefore]].decodeUs + c.afterFlushUs) / 1e6, 0.00002);
      }
    }
}

// Live, a picture goes into the segments with its own Write, whatever the
// camera's steps: none waits for the next to learn its duration. The file's
// time line then runs on without holes or overlaps per kind (what a browser
// plays through), each packet within the change of the step from its own
// time (at it while the steps stay), and after a hole at its own time again.
TEST(Fmp4Muxer, AtOnceEachPictureGoesOutAsItComesOnAnUnbrokenTimeLine) {
  const auto& clip = Clip();
  constexpr std::int64_t kSecond = 1'000'000;
  const struct {
    const char* name;
    bool sound;
    // Picture n's decode time (n = 0, 1, ...), from the clip's own.
    std::function<std::int64_t(int n, std::int64_t clipUs)> at;
    int holeBefore;   // pictures from this one on, and the sound after them, come 3 s later; 0: none
    int flushBefore;  // a flush before this picture; 0: none
  } cases[] = {
      {"the camera's steady pace", true, [](int, std::int64_t us) { return us; }, 0, 0},
      {"steps that vary from 25 to 55 ms", true, [](int n, std::int64_t us) { return us + (n * 7 % 11 - 5) * 3'000; },
       0, 0},
      {"a hole of three seconds", true, [](int, std::int64_t us) { return us; }, 60, 0},
      {"a group handed over, then on", true, [](int, std::int64_t us) { return us; }, 0, 30},
      {"a slow camera: 3 s, 3.4 s, 2.8 s", false,
       [](int n, std::int64_t) {
         const std::int64_t steps[] = {2'800'000, 3'000'000, 3'400'000};
         std::int64_t us = 0;
         for (int k = 1; k <= n; ++k) us += steps[k % 3];
         return us;
       },
       0, 0},
      {"a camera that slows from 25 to 1 picture a second and back", false,
       [](int n, std::int64_t us) { return n < 50   ? us
                                           : n < 60 ? us + (n - 49) * 960'000
                                                    : us + 10 * 960'000; }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    local_arc::FragmentHead head = clip.head;
    if (!c.sound) {
      head.codecs.audioCodec = "none";
      head.audioConfig.clear();
    }
    Fmp4Muxer muxer(head, Fmp4Muxer::Options{200'000, true});
    // Each kind's packets as written, their own times in microseconds from 0.
    std::vector<std::int64_t> own[2];
    std::vector<std::uint8_t> file;
    streamer_test::Append(file, muxer.InitSegment());
    std::vector<MediaSegment> segments;
    int picture = 0;
    bool holed = false;
    for (const auto& packet : clip.packets) {
      if (!packet.video && !c.sound) continue;
      local_arc::Packet view = packet.View();
      const std::int64_t clipUs = packet.decodeUs - clip.head.originUs;
      if (packet.video) {
        if (picture == c.flushBefore && picture > 0) muxer.Flush(segments);
        holed = holed || (c.holeBefore > 0 && picture == c.holeBefore);
        view.decodeUs = c.at(picture, clipUs);
      } else {
        view.decodeUs = clipUs;
      }
      if (holed) view.decodeUs += 3 * kSecond;
      view.presentUs = view.decodeUs + packet.presentUs - packet.decodeUs;
      muxer.Write(view, segments);
      // Sound before the first picture is left out.
      if (packet.video || !own[0].empty()) own[packet.video ? 0 : 1].push_back(view.decodeUs);
      for (const MediaSegment& segment : segments) streamer_test::Append(file, segment.bytes);
      segments.clear();
      if (!packet.video) continue;
      ++picture;
      ASSERT_EQ(streamer_test::FragmentSamples(file)[1].size(), static_cast<std::size_t>(picture))
          << "picture " << picture - 1 << " waits";
    }
    muxer.Flush(segments);
    for (const MediaSegment& segment : segments) streamer_test::Append(file, segment.bytes);

    const auto samples = streamer_test::FragmentSamples(file);
    for (const std::uint32_t track : {1u, 2u}) {
      const std::vector<std::int64_t>& times = own[track - 1];
      if (times.empty()) {
        EXPECT_EQ(samples.count(track), 0u);
        continue;
      }
      SCOPED_TRACE(track == 1 ? "pictures" : "sound");
      const double perTick = track == 1 ? 1e6 / 90'000 : 1e6 / head.codecs.sampleRate;
      const auto us = [perTick](std::int64_t ticks) { return static_cast<double>(ticks) * perTick; };
      const std::vector<streamer_test::FragmentSample>& got = samples.at(track);
      ASSERT_EQ(got.size(), times.size());
      // The step the muxer takes for the first packet's pace before it knows one.
      std::int64_t lastStep = track == 1 ? 40'000 : static_cast<std::int64_t>(1024 * 1e6 / head.codecs.sampleRate);
      std::int64_t mostChange = 0;
      EXPECT_NEAR(us(got[0].time), static_cast<double>(times[0]), perTick);
      for (std::size_t n = 1; n < got.size(); ++n) {
        const std::int64_t step = times[n] - times[n - 1];
        // A step over 2 s and four of the stream's, once it has one.
        const bool hole = n > 1 && step > std::max(2 * kSecond, 4 * lastStep);
        if (hole) {
          EXPECT_NEAR(us(got[n].time), static_cast<double>(times[n]), perTick) << "after the hole, sample " << n;
          continue;
        }
        ASSERT_EQ(got[n].time, got[n - 1].time + got[n - 1].duration) << "a hole or an overlap before sample " << n;
        mostChange = std::max(mostChange, std::abs(step - lastStep));
        lastStep = step;
        ASSERT_LE(std::abs(us(got[n].time) - static_cast<double>(times[n])), static_cast<double>(mostChange) + perTick)
            << "sample " << n;
      }
    }
    test_support::TempDir dir;
    const std::string path = streamer_test::WriteFile(dir.File("live.mp4"), file);
    EXPECT_EQ(streamer_test::ProbeErrors(path), "");
    EXPECT_EQ(test_support::FramePacketHashes(path).video, streamer_test::ClipHashes().video);
  }
}

// Sound that stops while the pictures go on (lost on the way, a camera that
// sends none for a while, or none yet): a browser plays only where both are
// buffered, and no frame of sound longer than it decodes to. Given out
// segment by segment, as playback gives them, the sound reaches every
// segment's pictures but for the last second, frame by frame, silence
// where there was none; the pictures are the clip's.
TEST(Fmp4Muxer, SoundThatStopsWhileThePicturesGoOnIsCoveredBySilence) {
  const auto& clip = Clip();
  constexpr std::int64_t kSecond = 1'000'000;
  const struct {
    const char* name;
    std::int64_t fromUs;  // no sound from here
    std::int64_t toUs;    // up to here
  } cases[] = {
      {"none from 2 s to 5 s", 2 * kSecond, 5 * kSecond},
      {"none before 3 s", 0, 3 * kSecond},
      {"none after 2 s", 2 * kSecond, 60 * kSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fmp4Muxer muxer(clip.head, Fmp4Muxer::Options());
    std::vector<std::uint8_t> file;
    streamer_test::Append(file, muxer.InitSegment());
    std::vector<MediaSegment> segments;
    // Where the sound first fell behind the pictures, if it did.
    std::string behind;
    const auto check = [&] {
      for (const MediaSegment& segment : segments) streamer_test::Append(file, segment.bytes);
      segments.clear();
      const auto samples = streamer_test::FragmentSamples(file);
      if (samples.count(1) == 0) return;
      const auto end = [](const std::vector<streamer_test::FragmentSample>& got, double perSecond) {
        return static_cast<double>(got.back().time + got.back().duration) / perSecond;
      };
      const double pictures = end(samples.at(1), 90'000);
      const double sound = samples.count(2) ? end(samples.at(2), clip.head.codecs.sampleRate) : 0;
      if (behind.empty() && sound < pictures - 1.05) {
        behind =
            "the sound stops at " + std::to_string(sound) + " s, the pictures go on to " + std::to_string(pictures);
      }
    };
    for (const auto& packet : clip.packets) {
      local_arc::Packet view = packet.View();
      view.decodeUs -= clip.head.originUs;
      view.presentUs -= clip.head.originUs;
      if (!packet.video && view.decodeUs >= c.fromUs && view.decodeUs < c.toUs) continue;
      muxer.Write(view, segments);
      check();
    }
    muxer.Flush(segments);
    check();
    EXPECT_EQ(behind, "");

    const auto samples = streamer_test::FragmentSamples(file);
    ASSERT_EQ(samples.count(2), 1u);
    const std::vector<streamer_test::FragmentSample>& sound = samples.at(2);
    for (std::size_t n = 0; n < sound.size(); ++n) {
      // A frame of 1024 samples, or the step to where the sound resumes.
      EXPECT_LE(sound[n].duration, 2048u) << "sound sample " << n << " at " << sound[n].time;
      if (n > 0) {
        ASSERT_EQ(sound[n].time, sound[n - 1].time + sound[n - 1].duration) << "sound sample " << n;
      }
    }
    test_support::TempDir dir;
    const std::string path = streamer_test::WriteFile(dir.File("out.mp4"), file);
    EXPECT_EQ(streamer_test::ProbeErrors(path), "");
    EXPECT_EQ(test_support::FramePacketHashes(path).video, streamer_test::ClipHashes().video);
    // The sound decodes, and to silence where there was none.
    const test_support::ProcessResult decoded =
        test_support::RunProcess("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
    ASSERT_TRUE(decoded.exited && decoded.exit_code == 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
    const std::size_t rate = clip.head.codecs.sampleRate;
    const std::size_t from = static_cast<std::size_t>(c.fromUs / 100'000 + 2) * rate / 10;
    const std::size_t to = std::min(
        decoded.out.size() / 2, static_cast<std::size_t>(std::max<std::int64_t>(c.toUs / 100'000 - 2, 0)) * rate / 10);
    ASSERT_LT(from, to);
    std::size_t loud = 0;
    for (std::size_t i = from; i < to; ++i) {
      std::int16_t sample = 0;
      std::memcpy(&sample, decoded.out.data() + 2 * i, sizeof sample);
      loud += sample != 0 ? 1 : 0;
    }
    EXPECT_EQ(loud, 0u) << "samples not silent between " << from << " and " << to;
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
