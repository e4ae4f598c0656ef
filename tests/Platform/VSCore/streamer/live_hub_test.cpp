// One camera, many viewers: a viewer that joins late starts at a key frame
// with the group already made, a viewer that does not read loses what it
// has not taken and goes on at a key frame, and neither holds up the others.
#include "platform/vscore/streamer/live_hub.h"

#include <gtest/gtest.h>

#include <memory>

#include "media_check.h"
#include "platform/vscore/media/preview_stream.h"
#include "test_paths.h"

namespace {

using streamer::LiveChunk;
using streamer::LiveHub;
using streamer_test::Clip;

// Everything a viewer has waiting, as a file; the number of init segments
// and whether the first media segment starts at a key frame.
struct Taken {
  std::vector<std::uint8_t> file;
  int inits = 0;
  int media = 0;
  bool firstKey = false;
  std::string mimeType;
};

void TakeAll(LiveHub::Viewer& viewer, Taken& taken) {
  LiveChunk chunk;
  while (viewer.Take(chunk)) {
    if (chunk.kind == LiveChunk::kInit) {
      ++taken.inits;
      taken.mimeType = chunk.mimeType;
    } else if (taken.media++ == 0) {
      taken.firstKey = chunk.keyFrame;
    }
    streamer_test::Append(taken.file, chunk.bytes);
  }
}

// The clip's packets through the core's sink, as a camera's stream gives them.
class Camera {
 public:
  explicit Camera(std::shared_ptr<LiveHub> hub) : sink_(std::move(hub), "cam-1", 1) { Describe(); }
  // The source (again) open.
  void Describe() {
    vs_stream::StreamDescription description;
    description.video = {vs_stream::kVideoCodecH264, Clip().head.width, Clip().head.height};
    description.audio.codec = vs_stream::kAudioCodecAac;
    description.audio.sampleRate = static_cast<int>(Clip().head.codecs.sampleRate);
    description.audio.channels = static_cast<int>(Clip().head.codecs.channels);
    description.videoConfig = Clip().head.videoConfig;
    description.audioConfig = Clip().head.audioConfig;
    sink_.OnStreamDescription(description);
  }
  void Lose() { sink_.OnSourceLost(); }
  // The stream's hand-over of its current group is over.
  void CatchUp() { sink_.OnCaughtUp(); }
  void Send(const vs_stream::MediaPacket& packet, bool video) {
    video ? sink_.OnVideoPacket(packet) : sink_.OnAudioPacket(packet);
  }
  // Packets [from, to) of the clip, `round` clips later on the source's
  // clock; leftOver: handed on only because the source gave up.
  void Send(std::size_t from, std::size_t to, int round = 0, bool leftOver = false) {
    for (std::size_t i = from; i < to; ++i) {
      const auto& packet = Clip().packets[i];
      vs_stream::MediaPacket out;
      out.data = reinterpret_cast<const std::uint8_t*>(packet.data.data());
      out.size = packet.data.size();
      out.timestampUs = packet.presentUs + round * 6'000'000;
      out.keyFrame = packet.keyFrame;
      out.leftOver = leftOver;
      packet.video ? sink_.OnVideoPacket(out) : sink_.OnAudioPacket(out);
    }
  }

 private:
  streamer::LiveHubSink sink_;
};

// The index of the clip's packet that is the n-th video packet.
std::size_t VideoPacket(int n) {
  for (std::size_t i = 0; i < Clip().packets.size(); ++i) {
    if (Clip().packets[i].video && n-- == 0) return i;
  }
  return Clip().packets.size();
}

TEST(LiveHub, ALateViewerStartsAtTheCurrentGroupsKeyFrame) {
  auto hub = std::make_shared<LiveHub>();
  int earlyWakes = 0;
  const auto early = hub->Join([&earlyWakes] { ++earlyWakes; });
  Taken earlyTaken;
  Taken lateTaken;
  std::unique_ptr<LiveHub::Viewer> late;
  {
    Camera camera(hub);
    // Sixty pictures: the late one joins inside the third second, whose
    // group (from picture 50) is kept for it.
    camera.Send(0, VideoPacket(60));
    late = hub->Join();
    EXPECT_EQ(hub->Viewers(), 2u);
    EXPECT_GT(hub->KeptBytes(), 0u);
    TakeAll(*late, lateTaken);
    EXPECT_EQ(lateTaken.inits, 1);
    EXPECT_GT(lateTaken.media, 0) << "the group so far comes at once";
    EXPECT_TRUE(lateTaken.firstKey);
    camera.Send(VideoPacket(60), Clip().packets.size());
  }  // the sink goes: the hub writes what waits
  TakeAll(*early, earlyTaken);
  TakeAll(*late, lateTaken);
  EXPECT_GT(earlyWakes, 0);
  EXPECT_EQ(earlyTaken.mimeType, "video/mp4; codecs=\"avc1.64001f, mp4a.40.2\"");
  EXPECT_EQ(hub->Error(), "");

  test_support::TempDir dir;
  const auto& clipVideo = streamer_test::ClipHashes().video;
  for (const auto* taken : {&earlyTaken, &lateTaken}) {
    const std::string path =
        streamer_test::WriteFile(dir.File(taken == &earlyTaken ? "early.mp4" : "late.mp4"), taken->file);
    EXPECT_EQ(streamer_test::ProbeErrors(path), "");
    const auto made = test_support::FramePacketHashes(path);
    const std::size_t first = taken == &earlyTaken ? 0 : 50;
    // One time line for all: the hub's starts with the clip's first packet
    // (its sound, a little before the first picture).
    const double firstPicture = (Clip().packets[VideoPacket(0)].decodeUs - Clip().head.originUs) / 1e6;
    EXPECT_NEAR(streamer_test::FirstPictureSeconds(path), firstPicture + static_cast<double>(first) * 0.04, 0.001);
    EXPECT_EQ(made.video,
              std::vector<std::string>(clipVideo.begin() + static_cast<std::ptrdiff_t>(first), clipVideo.end()));
    EXPECT_FALSE(made.audio.empty());
  }
}

TEST(LiveHub, AViewerThatDoesNotReadSkipsToAKeyFrameAndHoldsNobodyUp) {
  LiveHub::Limits limits;
  limits.viewerBytes = 30 * 1024;  // the clip has about 11 KiB a second
  limits.groupBytes = 30 * 1024;
  auto hub = std::make_shared<LiveHub>(limits);
  const auto reader = hub->Join();
  const auto idle = hub->Join();
  Taken read;
  Taken idleRead;
  std::size_t mostKept = 0;
  std::size_t mostWaiting = 0;
  {
    Camera camera(hub);
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < Clip().packets.size(); i += 10) {
        camera.Send(i, std::min(i + 10, Clip().packets.size()), round);
        TakeAll(*reader, read);
        mostKept = std::max(mostKept, hub->KeptBytes());
        mostWaiting = std::max(mostWaiting, idle->WaitingBytes());
      }
    }
    EXPECT_GT(idle->Skips(), 0);
    EXPECT_EQ(reader->Skips(), 0);
    // Woken up, it reads what it kept and goes on from a key frame.
    TakeAll(*idle, idleRead);
    for (std::size_t i = 0; i < Clip().packets.size(); i += 10) {
      camera.Send(i, std::min(i + 10, Clip().packets.size()), 4);
      TakeAll(*reader, read);
      TakeAll(*idle, idleRead);
    }
  }
  TakeAll(*reader, read);
  TakeAll(*idle, idleRead);
  EXPECT_EQ(hub->Error(), "");
  EXPECT_LE(mostKept, limits.groupBytes);
  EXPECT_LE(mostWaiting, limits.viewerBytes);

  // The reader got every picture of the five rounds; the idle one a stream
  // from a key frame with at least the last round whole.
  test_support::TempDir dir;
  const std::size_t round = streamer_test::ClipHashes().video.size();
  const auto made = test_support::FramePacketHashes(streamer_test::WriteFile(dir.File("reader.mp4"), read.file));
  EXPECT_EQ(made.errors, "");
  EXPECT_EQ(made.video.size(), 5 * round);
  EXPECT_EQ(idleRead.inits, 1);
  EXPECT_TRUE(idleRead.firstKey);
  const std::string path = streamer_test::WriteFile(dir.File("idle.mp4"), idleRead.file);
  EXPECT_EQ(streamer_test::ProbeErrors(path), "");
  const auto idleMade = test_support::FramePacketHashes(path);
  EXPECT_GE(idleMade.video.size(), round);
  EXPECT_LT(idleMade.video.size(), 5 * round);
}

// A source that is lost ends the hub's stream: every picture reached the
// viewers as it came, and nothing comes after the loss (a picture sent then
// would be taken for a new one), one who joins meanwhile gets nothing of the
// lost source, and the source opened anew starts with a new init segment for
// everyone.
TEST(LiveHub, ALostSourceEndsTheStreamAndItsReturnBringsANewInit) {
  auto hub = std::make_shared<LiveHub>();
  const auto viewer = hub->Join();
  Camera camera(hub);
  camera.Send(0, VideoPacket(30));
  Taken before;
  TakeAll(*viewer, before);
  EXPECT_EQ(before.inits, 1);
  EXPECT_EQ(streamer_test::FragmentSamples(before.file)[1].size(), 30u);

  // The picture the source's reader kept, handed on as it gives up, is
  // seconds old by then: no news for a live viewer.
  camera.Send(VideoPacket(30), VideoPacket(31), 0, true);
  camera.Lose();
  Taken lost;
  TakeAll(*viewer, lost);
  EXPECT_EQ(lost.inits, 0);
  EXPECT_EQ(lost.media, 0) << "sent after the loss";
  const auto late = hub->Join();
  LiveChunk chunk;
  EXPECT_FALSE(late->Take(chunk));
  EXPECT_EQ(hub->KeptBytes(), 0u);

  camera.Describe();
  camera.Send(0, VideoPacket(30));
  for (LiveHub::Viewer* joined : {viewer.get(), late.get()}) {
    Taken after;
    TakeAll(*joined, after);
    EXPECT_EQ(after.inits, 1);
    EXPECT_GT(after.media, 0);
    EXPECT_TRUE(after.firstKey);
  }
  EXPECT_EQ(hub->Error(), "");
}

// A viewer that opens a camera nobody watched gets the group the stream
// handed the hub at once, and the pictures after it follow on the same time
// line without a gap.
TEST(LiveHub, AHandedOverGroupGoesOutAtOnceAndTheTimeLineGoesOn) {
  auto hub = std::make_shared<LiveHub>();
  Taken taken;
  std::unique_ptr<LiveHub::Viewer> viewer;
  {
    Camera camera(hub);
    // A key frame and one picture: 80 ms, less than a segment.
    camera.Send(0, VideoPacket(2));
    camera.CatchUp();
    viewer = hub->Join();
    TakeAll(*viewer, taken);
    EXPECT_EQ(taken.inits, 1);
    EXPECT_EQ(streamer_test::FragmentSamples(taken.file)[1].size(), 2u) << "the group waits for the camera";
    EXPECT_TRUE(taken.firstKey);
    camera.Send(VideoPacket(2), VideoPacket(60));
  }
  TakeAll(*viewer, taken);
  EXPECT_EQ(hub->Error(), "");

  test_support::TempDir dir;
  const std::string path = streamer_test::WriteFile(dir.File("joined.mp4"), taken.file);
  EXPECT_EQ(streamer_test::ProbeErrors(path), "");
  const auto& clipVideo = streamer_test::ClipHashes().video;
  EXPECT_EQ(test_support::FramePacketHashes(path).video,
            std::vector<std::string>(clipVideo.begin(), clipVideo.begin() + 60));
  const std::vector<double> seconds = streamer_test::PictureSeconds(path);
  ASSERT_EQ(seconds.size(), 60u);
  for (std::size_t i = 1; i < seconds.size(); ++i) EXPECT_NEAR(seconds[i] - seconds[i - 1], 0.04, 0.001) << i;
}

// A camera whose clock jumps mid-group, back or far ahead: the hub's time
// line goes on at the camera's pace, and each picture goes out the moment it
// is written, in a segment of its own, as before the jump. A
// source's input props up decode times that went back by a second or less
// (the disorder of its packets), so that only the presentation times show
// such a step (the case of held decode times); a step back further, and a
// camera given straight to the hub, show it in both.
TEST(LiveHub, ACameraClockThatJumpsKeepsTheSegmentsShortAndTheTimeLineUnbroken) {
  struct Jump {
    const char* what;
    std::int64_t stepUs;
    bool decodeHeld;  // decode times held rising as the input gives them
  };
  constexpr int kJumpAt = 37;  // a picture in the middle of the second group
  constexpr std::int64_t kFrameUs = 40'000;
  for (const Jump& jump : {Jump{"back 5 s", -5'000'000, false}, Jump{"back 5 s, decode times held", -5'000'000, true},
                           Jump{"ahead 15 s", 15'000'000, false}}) {
    SCOPED_TRACE(jump.what);
    auto hub = std::make_shared<LiveHub>();
    const auto viewer = hub->Join();
    // Per segment that holds a picture: the pictures written when it came
    // out, its start and the pictures it holds.
    struct Segment {
      int written;
      std::int64_t startUs;
      std::size_t pictures;
    };
    std::vector<Segment> segments;
    {
      Camera camera(hub);
      int pictures = 0;
      std::int64_t lastDecodeUs[2] = {INT64_MIN, INT64_MIN};
      bool jumped = false;
      for (const auto& packet : Clip().packets) {
        jumped = jumped || (packet.video && pictures == kJumpAt);
        const std::int64_t stepUs = jumped ? jump.stepUs : 0;
        vs_stream::MediaPacket out;
        out.data = reinterpret_cast<const std::uint8_t*>(packet.data.data());
        out.size = packet.data.size();
        out.timestampUs = packet.presentUs + stepUs;
        out.keyFrame = packet.keyFrame;
        if (jump.decodeHeld) {
          std::int64_t& last = lastDecodeUs[packet.video ? 0 : 1];
          out.decodeUs = last = std::max(packet.decodeUs + stepUs, last + 1);
        }
        camera.Send(out, packet.video);
        pictures += packet.video ? 1 : 0;
        LiveChunk chunk;
        while (viewer->Take(chunk)) {
          if (chunk.kind != LiveChunk::kMedia) continue;
          const std::size_t held = streamer_test::FragmentSamples(*chunk.bytes)[1].size();
          if (held > 0) segments.push_back({pictures, chunk.startUs, held});
        }
      }
    }
    // Picture n came out when it was written, at its place at the camera's pace.
    ASSERT_EQ(segments.size(), streamer_test::ClipHashes().video.size());
    for (std::size_t n = 0; n < segments.size(); ++n) {
      EXPECT_EQ(segments[n].written, static_cast<int>(n + 1)) << "picture " << n << " held back";
      EXPECT_EQ(segments[n].pictures, 1u) << "picture " << n;
      EXPECT_EQ(segments[n].startUs - segments.front().startUs, static_cast<std::int64_t>(n) * kFrameUs)
          << "picture " << n;
    }
  }
}

// A source hands on a picture only once the camera's next one begins, so a
// camera's sound reaches the hub ahead of its pictures by one of its
// intervals: seconds for a camera that sends a picture every few. Neither
// kind is taken for a jump of the other's clock: the pictures keep the
// camera's spacing on the viewer's time line, and the sound its own.
TEST(LiveHub, PicturesThatComeBehindTheirSoundKeepTheCamerasPace) {
  constexpr int kPictures = 8;
  const auto rate = static_cast<std::int64_t>(Clip().head.codecs.sampleRate);
  std::size_t soundPacket = 0;
  while (Clip().packets[soundPacket].video) ++soundPacket;
  const auto& sound = Clip().packets[soundPacket];
  // A camera's sound may begin a moment after its first picture: the
  // picture then lies before the hub's time line begins.
  struct Case {
    std::int64_t intervalUs;
    std::int64_t soundFromUs;
  };
  for (const Case& c : {Case{1'500'000, 0}, Case{5'000'000, 0}, Case{10'000'000, 0}, Case{5'000'000, 20'000}}) {
    const std::int64_t intervalUs = c.intervalUs;
    SCOPED_TRACE(testing::Message() << intervalUs << " us apart, sound from " << c.soundFromUs << " us");
    auto hub = std::make_shared<LiveHub>();
    const auto viewer = hub->Join();
    Taken taken;
    {
      Camera camera(hub);
      std::int64_t pieces = 0;
      for (int n = 0; n < kPictures; ++n) {
        // The sound up to the camera's next picture, then this one.
        for (; c.soundFromUs + pieces * 1024 * 1'000'000 / rate < (n + 1) * intervalUs; ++pieces) {
          vs_stream::MediaPacket out;
          out.data = reinterpret_cast<const std::uint8_t*>(sound.data.data());
          out.size = sound.data.size();
          out.timestampUs = c.soundFromUs + pieces * 1024 * 1'000'000 / rate;
          camera.Send(out, false);
        }
        const auto& picture = Clip().packets[VideoPacket(n)];
        vs_stream::MediaPacket out;
        out.data = reinterpret_cast<const std::uint8_t*>(picture.data.data());
        out.size = picture.data.size();
        out.timestampUs = n * intervalUs;
        out.keyFrame = picture.keyFrame;
        camera.Send(out, true);
      }
      TakeAll(*viewer, taken);
    }
    const auto times = streamer_test::FragmentDecodeTimes(taken.file);
    // Video in 90 kHz ticks; the first picture's length is not known when it
    // goes, and the second goes on from its end.
    const std::vector<std::int64_t>& pictures = times.at(1);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kPictures));
    // MP4 times are unsigned: one before the start would be read as a time
    // thousands of years ahead.
    EXPECT_GE(pictures[0], 0);
    for (int n = 2; n < kPictures; ++n) {
      EXPECT_EQ(pictures[n], (n * intervalUs - c.soundFromUs) * 90 / 1000) << "picture " << n;
    }
    const std::vector<std::int64_t>& sounds = times.at(2);
    ASSERT_GT(sounds.size(), 1u);
    std::size_t squeezed = 0;
    for (std::size_t i = 1; i < sounds.size(); ++i) squeezed += sounds[i] - sounds[i - 1] != 1024 ? 1 : 0;
    EXPECT_EQ(squeezed, 0u) << "of " << sounds.size() << " pieces of sound";
  }
}

TEST(LiveHub, AStreamABrowserCannotTakeIsReportedAndLeavesTheCameraGoing) {
  auto hub = std::make_shared<LiveHub>();
  const auto viewer = hub->Join();
  streamer::LiveHubSink sink(hub, "cam-1", 1);
  vs_stream::StreamDescription description;
  description.video = {vs_stream::kVideoCodecMjpeg, 640, 480};
  sink.OnStreamDescription(description);
  const std::uint8_t picture[] = {0xff, 0xd8, 0xff, 0xd9};
  vs_stream::MediaPacket packet;
  packet.data = picture;
  packet.size = sizeof picture;
  packet.timestampUs = 0;
  packet.keyFrame = true;
  sink.OnVideoPacket(packet);
  EXPECT_EQ(hub->Error(), "a browser cannot play the camera's mjpeg video without transcoding");
  LiveChunk chunk;
  EXPECT_FALSE(viewer->Take(chunk));
}

}  // namespace
