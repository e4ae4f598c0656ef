// Playback from the archive: the clip recorded twice with a pause between,
// in fragments of two seconds, played from moments inside and between them.
#include "platform/vscore/streamer/archive_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "media_check.h"
#include "platform/vscore/streamer/timeline.h"
#include "test_paths.h"

namespace {

using streamer::ArchivePlayer;
using streamer::PlayerChunk;
using streamer_test::Clip;

// 2026-03-10 12:00:00 UTC.
constexpr std::int64_t kFirstUs = 1'773'144'000'000'000;
constexpr std::int64_t kSecondUs = kFirstUs + 20'000'000;
constexpr std::int64_t kSecond = 1'000'000;

class ArchivePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    local_arc::ArchiveLimits limits;
    limits.maxFragmentDurationUs = 2 * kSecond;
    archive_ = std::make_shared<local_arc::Archive>(dir_.File("archive"), limits);
    local_arc::StreamWriter writer(archive_, "cam-1", 1);
    for (const std::int64_t startUs : {kFirstUs, kSecondUs}) {
      local_arc::FragmentHead head = Clip().head;
      head.startUs = startUs;
      writer.Begin(head);
      for (const auto& packet : Clip().packets) {
        writer.Write(packet.View(), startUs + packet.decodeUs - Clip().head.originUs);
      }
      writer.End();
    }
  }

  std::shared_ptr<local_arc::Archive> archive_;
  test_support::TempDir dir_;
};

// The wall clock of the clip's n-th picture in a recording.
std::int64_t PictureUs(std::int64_t recordingUs, int n) {
  int seen = 0;
  for (const auto& packet : Clip().packets) {
    if (packet.video && seen++ == n) return recordingUs + packet.decodeUs - Clip().head.originUs;
  }
  return -1;
}

TEST_F(ArchivePlayerTest, PlaysFromTheKeyFrameBeforeTheMomentWithItsOffset) {
  const struct {
    std::int64_t momentUs;
    std::int64_t startUs;
  } cases[] = {
      {PictureUs(kFirstUs, 0), PictureUs(kFirstUs, 0)},           // the recording's first picture
      {PictureUs(kFirstUs, 62) + 1000, PictureUs(kFirstUs, 50)},  // inside a group, inside a fragment
      {PictureUs(kFirstUs, 75), PictureUs(kFirstUs, 75)},         // on a key frame
      {PictureUs(kSecondUs, 149), PictureUs(kSecondUs, 125)},     // the last picture
  };
  for (const auto& c : cases) {
    ArchivePlayer player(archive_, "cam-1", 1, c.momentUs);
    EXPECT_EQ(player.StartUs(), c.startUs);
    EXPECT_EQ(player.OffsetUs(), c.momentUs - c.startUs);
    PlayerChunk chunk;
    ASSERT_TRUE(player.Next(chunk));
    EXPECT_EQ(chunk.kind, PlayerChunk::kInit);
    EXPECT_EQ(chunk.mimeType, "video/mp4; codecs=\"avc1.64001f, mp4a.40.2\"");
    ASSERT_TRUE(player.Next(chunk));
    EXPECT_EQ(chunk.kind, PlayerChunk::kMedia);
    EXPECT_EQ(chunk.mediaUs, 0);
    EXPECT_EQ(chunk.wallUs, c.startUs);
  }
}

// A moment between the recordings plays the next one, and the time skipped
// is told as the first gap.
TEST_F(ArchivePlayerTest, AMomentBetweenRecordingsPlaysTheNextOneAndTellsTheTimeSkipped) {
  ArchivePlayer player(archive_, "cam-1", 1, kFirstUs + 10 * kSecond);
  EXPECT_EQ(player.StartUs(), PictureUs(kSecondUs, 0));
  EXPECT_EQ(player.OffsetUs(), 0);
  PlayerChunk chunk;
  ASSERT_TRUE(player.Next(chunk));
  EXPECT_EQ(chunk.kind, PlayerChunk::kGap);
  EXPECT_EQ(chunk.wallUs, kFirstUs + 10 * kSecond);
  EXPECT_EQ(chunk.gapEndUs, PictureUs(kSecondUs, 0));
  EXPECT_EQ(chunk.mediaUs, 0);
}

TEST_F(ArchivePlayerTest, GoesOnAcrossFragmentsAndReportsTheGap) {
  ASSERT_GT(archive_->Fragments("cam-1", 1, 0, kSecondUs + 60 * kSecond).size(), 4u);
  ArchivePlayer player(archive_, "cam-1", 1, PictureUs(kFirstUs, 30));
  std::vector<std::uint8_t> file;
  std::vector<PlayerChunk> gaps;
  int inits = 0;
  std::int64_t lastMediaUs = -1;
  std::int64_t secondStartMediaUs = -1;
  PlayerChunk chunk;
  while (player.Next(chunk)) {
    if (chunk.kind == PlayerChunk::kGap) {
      gaps.push_back(chunk);
      continue;
    }
    inits += chunk.kind == PlayerChunk::kInit ? 1 : 0;
    if (chunk.kind == PlayerChunk::kMedia) {
      EXPECT_GT(chunk.mediaUs, lastMediaUs);
      lastMediaUs = chunk.mediaUs;
      if (chunk.wallUs == PictureUs(kSecondUs, 0)) secondStartMediaUs = chunk.mediaUs;
    }
    streamer_test::Append(file, chunk.bytes);
  }
  EXPECT_EQ(inits, 1);
  ASSERT_EQ(gaps.size(), 1u);
  const std::int64_t firstEndUs = PictureUs(kFirstUs, 149) + 40'000;
  EXPECT_EQ(gaps[0].wallUs, firstEndUs);
  EXPECT_EQ(gaps[0].gapEndUs, PictureUs(kSecondUs, 0));
  // The media time line closes the gap: the second recording follows at once.
  EXPECT_EQ(gaps[0].mediaUs, firstEndUs - PictureUs(kFirstUs, 25));
  EXPECT_EQ(secondStartMediaUs, gaps[0].mediaUs);

  test_support::TempDir dir;
  const std::string path = streamer_test::WriteFile(dir.File("played.mp4"), file);
  EXPECT_EQ(streamer_test::ProbeErrors(path), "");
  EXPECT_EQ(streamer_test::FirstPictureSeconds(path), 0.0);
  const auto made = test_support::FramePacketHashes(path);
  const auto& clip = streamer_test::ClipHashes().video;
  std::vector<std::string> expected(clip.begin() + 25, clip.end());
  expected.insert(expected.end(), clip.begin(), clip.end());
  EXPECT_EQ(made.video, expected);
  EXPECT_FALSE(made.audio.empty());
}

TEST_F(ArchivePlayerTest, BadRequestsAndDamageGiveAClearError) {
  const std::string damaged = archive_->Fragments("cam-1", 1, kSecondUs, kSecondUs + kSecond).front().path;
  {
    // The head of the second recording's first fragment overwritten.
    std::fstream file(dir_.File("archive/" + damaged), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file.write("garbage garbage garbage", 23);
  }
  const struct {
    const char* camera;
    std::int64_t momentUs;
    std::string error;
  } cases[] = {
      {"cam-9", kFirstUs, "nothing of camera cam-9's high stream is recorded"},
      {"cam-1", kSecondUs + 25 * 3600 * kSecond,
       "nothing of camera cam-1's high stream was recorded at or after " +
           streamer::LocalTimeText(kSecondUs + 25 * 3600 * kSecond)},
      {"cam-1", kSecondUs + 500'000,
       "the recording of camera cam-1 at " + streamer::LocalTimeText(kSecondUs) + " cannot be read: "},
  };
  for (const auto& c : cases) {
    try {
      ArchivePlayer player(archive_, c.camera, 1, c.momentUs);
      ADD_FAILURE() << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
  }
  // Played into it from before: what came first is given, then the error.
  ArchivePlayer player(archive_, "cam-1", 1, kFirstUs);
  PlayerChunk chunk;
  int media = 0;
  try {
    while (player.Next(chunk)) media += chunk.kind == PlayerChunk::kMedia ? 1 : 0;
    ADD_FAILURE() << "the damage went unnoticed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos) << e.what();
  }
  EXPECT_GE(media, 5);
}

TEST_F(ArchivePlayerTest, AFragmentLinkedFromOutsideTheArchiveIsNotRead) {
  const std::string linked =
      archive_->Fragments("cam-1", 1, kFirstUs + 3 * kSecond, kFirstUs + 3 * kSecond).front().path;
  const std::string outside = dir_.File("outside.daxo");
  std::filesystem::rename(dir_.File("archive/" + linked), outside);
  std::filesystem::create_symlink(outside, dir_.File("archive/" + linked));
  ArchivePlayer player(archive_, "cam-1", 1, kFirstUs);
  PlayerChunk chunk;
  try {
    while (player.Next(chunk)) {
    }
    ADD_FAILURE() << "the link was followed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("lies outside the archive's folder: " + linked), std::string::npos)
        << e.what();
  }
}

// A recording whose codecs changed (here: the sound went) gets its own init
// segment, after the gap before it.
TEST_F(ArchivePlayerTest, ANewHeadWithOtherCodecsBringsANewInitSegment) {
  constexpr std::int64_t kThirdUs = kSecondUs + 20 * kSecond;
  {
    local_arc::StreamWriter writer(archive_, "cam-1", 1);
    local_arc::FragmentHead head = Clip().head;
    head.startUs = kThirdUs;
    head.codecs.audioCodec.clear();
    head.audioConfig.clear();
    writer.Begin(head);
    for (const auto& packet : Clip().packets) {
      if (packet.video) writer.Write(packet.View(), kThirdUs + packet.decodeUs - Clip().head.originUs);
    }
  }
  ArchivePlayer player(archive_, "cam-1", 1, PictureUs(kSecondUs, 140));
  std::vector<PlayerChunk> chunks;
  PlayerChunk chunk;
  while (player.Next(chunk)) chunks.push_back(chunk);
  std::vector<PlayerChunk::Kind_t> kinds;
  for (const PlayerChunk& c : chunks) {
    if (kinds.empty() || c.kind != PlayerChunk::kMedia || kinds.back() != PlayerChunk::kMedia) kinds.push_back(c.kind);
  }
  EXPECT_EQ(kinds, (std::vector<PlayerChunk::Kind_t>{PlayerChunk::kInit, PlayerChunk::kMedia, PlayerChunk::kGap,
                                                     PlayerChunk::kInit, PlayerChunk::kMedia}));
  const auto second =
      std::find_if(chunks.begin() + 1, chunks.end(), [](const PlayerChunk& c) { return c.kind == PlayerChunk::kInit; });
  ASSERT_NE(second, chunks.end());
  EXPECT_EQ(second->mimeType, "video/mp4; codecs=\"avc1.64001f\"");
  std::vector<std::uint8_t> file;
  for (auto it = second; it != chunks.end(); ++it) streamer_test::Append(file, it->bytes);
  test_support::TempDir dir;
  const std::string path = streamer_test::WriteFile(dir.File("third.mp4"), file);
  EXPECT_EQ(streamer_test::ProbeErrors(path), "");
  EXPECT_EQ(test_support::FramePacketHashes(path).video, streamer_test::ClipHashes().video);
}

TEST_F(ArchivePlayerTest, TheDaysTimelineShowsBothRecordingsAndTheGap) {
  const streamer::Timeline timeline = streamer::DayTimeline(*archive_, "cam-1", 1, "2026-03-10");
  ASSERT_EQ(timeline.spans.size(), 2u);
  EXPECT_EQ(timeline.spans[0].startUs, PictureUs(kFirstUs, 0));
  EXPECT_EQ(timeline.spans[1].startUs, PictureUs(kSecondUs, 0));
  EXPECT_GE(timeline.spans[0].endUs, PictureUs(kFirstUs, 149));
  EXPECT_LT(timeline.spans[0].endUs, kFirstUs + 6100 * 1000);
  EXPECT_EQ(timeline.toUs - timeline.fromUs, 24 * 3600 * kSecond);
  EXPECT_TRUE(streamer::DayTimeline(*archive_, "cam-1", 1, "2026-03-11").spans.empty());
  EXPECT_TRUE(streamer::DayTimeline(*archive_, "cam-2", 1, "2026-03-10").spans.empty());
}

// A recording whose packets were lost on the way for three seconds (the
// key frames among them too), inside a fragment or across a fragment's end:
// the hole is a gap like one between fragments, and the pictures after it
// up to the next key frame, which refer to lost ones, go with it, as does
// the picture before it, which the loss often cut short. Playback
// asked from a moment in the hole or among those pictures starts at that
// key frame, and a start more than a gap later than asked tells the time
// skipped as a gap.
TEST(ArchivePlayerHoles, PacketsLostOnTheWayAreAGapUpToTheNextKeyFrame) {
  constexpr std::int64_t kLostFromUs = 1'300'000;  // clip time
  constexpr std::int64_t kLostToUs = 4'500'000;
  // The last picture before the loss and the first key frame after it.
  int lastBefore = -1;
  int keyAfter = -1;
  int picture = 0;
  for (const auto& packet : Clip().packets) {
    if (!packet.video) continue;
    const std::int64_t atUs = packet.decodeUs - Clip().head.originUs;
    if (atUs < kLostFromUs) lastBefore = picture;
    if (atUs >= kLostToUs && packet.keyFrame && keyAfter < 0) keyAfter = picture;
    ++picture;
  }
  ASSERT_GT(keyAfter, lastBefore + 75);
  for (const std::int64_t fragmentUs : {std::int64_t{300} * kSecond, 2 * kSecond}) {
    SCOPED_TRACE(fragmentUs);
    test_support::TempDir dir;
    local_arc::ArchiveLimits limits;
    limits.maxFragmentDurationUs = fragmentUs;
    const auto archive = std::make_shared<local_arc::Archive>(dir.File("archive"), limits);
    {
      local_arc::StreamWriter writer(archive, "cam-1", 1);
      local_arc::FragmentHead head = Clip().head;
      head.startUs = kFirstUs;
      writer.Begin(head);
      for (const auto& packet : Clip().packets) {
        const std::int64_t atUs = packet.decodeUs - Clip().head.originUs;
        if (atUs >= kLostFromUs && atUs < kLostToUs) continue;
        writer.Write(packet.View(), kFirstUs + atUs);
      }
      writer.End();
    }
    ArchivePlayer player(archive, "cam-1", 1, PictureUs(kFirstUs, 10));
    std::vector<std::uint8_t> file;
    std::vector<PlayerChunk> gaps;
    std::int64_t afterGapMediaUs = -1;
    PlayerChunk chunk;
    while (player.Next(chunk)) {
      if (chunk.kind == PlayerChunk::kGap) {
        gaps.push_back(chunk);
        continue;
      }
      if (chunk.kind == PlayerChunk::kMedia && chunk.wallUs == PictureUs(kFirstUs, keyAfter)) {
        afterGapMediaUs = chunk.mediaUs;
      }
      streamer_test::Append(file, chunk.bytes);
    }
    ASSERT_EQ(gaps.size(), 1u);
    const std::int64_t gapFromUs = PictureUs(kFirstUs, lastBefore);
    EXPECT_EQ(gaps[0].wallUs, gapFromUs);
    EXPECT_EQ(gaps[0].gapEndUs, PictureUs(kFirstUs, keyAfter));
    EXPECT_EQ(gaps[0].mediaUs, gapFromUs - PictureUs(kFirstUs, 0));
    EXPECT_EQ(afterGapMediaUs, gaps[0].mediaUs) << "the key frame after the gap follows at once";

    const std::string path = streamer_test::WriteFile(dir.File("played.mp4"), file);
    EXPECT_EQ(streamer_test::ProbeErrors(path), "");
    const auto& clip = streamer_test::ClipHashes().video;
    std::vector<std::string> expected(clip.begin(), clip.begin() + lastBefore);
    expected.insert(expected.end(), clip.begin() + keyAfter, clip.end());
    EXPECT_EQ(test_support::FramePacketHashes(path).video, expected);
    const std::vector<double> sound = streamer_test::DecodeSeconds(path, "a");
    ASSERT_FALSE(sound.empty());
    for (std::size_t n = 1; n < sound.size(); ++n) ASSERT_GT(sound[n], sound[n - 1]) << n;
    // The media time line closes the hole in pictures and sound alike: a
    // browser stands still at a hole left in either.
    for (const auto& [track, samples] : streamer_test::FragmentSamples(file)) {
      for (std::size_t n = 1; n < samples.size(); ++n) {
        ASSERT_EQ(samples[n].time, samples[n - 1].time + samples[n - 1].duration) << "track " << track << " at " << n;
      }
    }

    // Asked from a moment in the hole, or among the pictures after it; the
    // time skipped told first, as any other gap, where it is one.
    const struct {
      std::int64_t momentUs;
      bool gap;
    } later[] = {{kFirstUs + 1500 * 1000, true}, {PictureUs(kFirstUs, keyAfter - 5), false}};
    for (const auto& asked : later) {
      SCOPED_TRACE(asked.momentUs - kFirstUs);
      ArchivePlayer from(archive, "cam-1", 1, asked.momentUs);
      EXPECT_EQ(from.StartUs(), PictureUs(kFirstUs, keyAfter));
      EXPECT_EQ(from.OffsetUs(), 0);
      ASSERT_TRUE(from.Next(chunk));
      if (asked.gap) {
        EXPECT_EQ(chunk.kind, PlayerChunk::kGap);
        EXPECT_EQ(chunk.wallUs, asked.momentUs);
        EXPECT_EQ(chunk.gapEndUs, PictureUs(kFirstUs, keyAfter));
        EXPECT_EQ(chunk.mediaUs, 0);
        ASSERT_TRUE(from.Next(chunk));
      }
      EXPECT_EQ(chunk.kind, PlayerChunk::kInit);
    }
  }
}

// A camera that sends a key frame every three seconds or so (3 s, 3.4 s,
// 2.8 s) and nothing between: its steps are its pace, not holes, however
// they vary.
TEST(ArchivePlayerHoles, AStreamOfAPictureEveryFewSecondsHasNoHoles) {
  test_support::TempDir dir;
  const auto archive = std::make_shared<local_arc::Archive>(dir.File("archive"), local_arc::ArchiveLimits());
  int keys = 0;
  {
    local_arc::StreamWriter writer(archive, "cam-1", 1);
    local_arc::FragmentHead head = Clip().head;
    head.startUs = kFirstUs;
    head.codecs.audioCodec = "none";
    head.audioConfig.clear();
    head.originUs = 0;
    writer.Begin(head);
    const std::int64_t steps[] = {3000 * 1000, 3400 * 1000, 2800 * 1000};
    std::int64_t atUs = 0;
    for (const auto& packet : Clip().packets) {
      if (!packet.video || !packet.keyFrame) continue;
      local_arc::Packet view = packet.View();
      view.decodeUs = atUs;
      view.presentUs = view.decodeUs;
      atUs += steps[keys % 3];
      writer.Write(view, kFirstUs + view.decodeUs);
      ++keys;
    }
    writer.End();
  }
  ASSERT_GE(keys, 5);
  ArchivePlayer player(archive, "cam-1", 1, kFirstUs);
  std::vector<std::uint8_t> file;
  PlayerChunk chunk;
  while (player.Next(chunk)) {
    EXPECT_NE(chunk.kind, PlayerChunk::kGap) << chunk.wallUs;
    streamer_test::Append(file, chunk.bytes);
  }
  const std::string path = streamer_test::WriteFile(dir.File("played.mp4"), file);
  EXPECT_EQ(test_support::FramePacketHashes(path).video.size(), static_cast<std::size_t>(keys));
}

// An archive being recorded into (the clip's head, begun at kFirstUs) and
// the read-only view of it that a player has.
struct BeingRecorded {
  explicit BeingRecorded(const local_arc::ArchiveLimits& limits = local_arc::ArchiveLimits())
      : writable(std::make_shared<local_arc::Archive>(dir.File("archive"), limits)),
        archive(std::make_shared<const local_arc::Archive>(dir.File("archive"), ReadOnly())),
        writer(writable, "cam-1", 1) {
    head.startUs = kFirstUs;
    writer.Begin(head);
  }
  static local_arc::ArchiveLimits ReadOnly() {
    local_arc::ArchiveLimits limits;
    limits.readOnly = true;
    return limits;
  }

  test_support::TempDir dir;
  const std::shared_ptr<local_arc::Archive> writable;
  const std::shared_ptr<const local_arc::Archive> archive;
  local_arc::StreamWriter writer;
  local_arc::FragmentHead head = Clip().head;
};

// Playback of a stream while the recorder writes it (the test appends, then
// asks for more): the player reads the open fragment on as its row grows
// and the next ones as they come, says when it has given all that is
// recorded now, and where the recording stands while the camera records
// nothing (unreachable: paused at its newest packet), however long. Once the
// camera is no longer recorded it still plays what the recorder wrote after
// that (up to the next key frame), and ends after the looks that find
// nothing more. Every picture is played once, in order, as though the
// recording had been complete from the start.
TEST(ArchivePlayerFollowing, FollowsTheRecordingWhileTheCameraIsRecordedAndEndsWhereItIsNot) {
  local_arc::ArchiveLimits limits;
  limits.maxFragmentDurationUs = 2 * kSecond;
  BeingRecorded recorded(limits);
  const auto& archive = recorded.archive;
  local_arc::StreamWriter& writer = recorded.writer;
  const local_arc::FragmentHead& head = recorded.head;
  const auto& packets = Clip().packets;
  std::size_t written = 0;
  // The clip's packets up to `untilUs` after its start, each written as it
  // arrives.
  const auto recordUntil = [&](std::int64_t untilUs) {
    for (; written < packets.size() && packets[written].decodeUs - head.originUs < untilUs; ++written) {
      writer.Write(packets[written].View(), kFirstUs + packets[written].decodeUs - head.originUs);
    }
  };
  streamer::CameraRecording_t state = streamer::kRecording;
  int asked = 0;

  recordUntil(3500 * 1000);
  ArchivePlayer player(archive, "cam-1", 1, PictureUs(kFirstUs, 0), [&] {
    ++asked;
    return state;
  });
  std::vector<std::uint8_t> file;
  std::int64_t newestUs = -1;
  PlayerChunk edge;
  // The chunks up to the live edge (kept in `edge`) or the end: whether it
  // was the edge.
  const auto playOn = [&] {
    PlayerChunk chunk;
    while (player.Next(chunk)) {
      if (chunk.kind == PlayerChunk::kLiveEdge) {
        edge = chunk;
        return true;
      }
      EXPECT_NE(chunk.kind, PlayerChunk::kGap);
      if (chunk.kind == PlayerChunk::kMedia) {
        EXPECT_GT(chunk.wallUs, newestUs);
        newestUs = chunk.wallUs;
      }
      streamer_test::Append(file, chunk.bytes);
    }
    return false;
  };
  ASSERT_TRUE(playOn()) << "played to the open fragment's end, then said it ended";
  EXPECT_FALSE(edge.paused);
  const std::int64_t firstEdgeUs = newestUs;
  EXPECT_GE(firstEdgeUs, PictureUs(kFirstUs, 25));
  // Asked again before the recorder added anything: nothing new, still the edge.
  ASSERT_TRUE(playOn());
  EXPECT_EQ(newestUs, firstEdgeUs);

  // The camera cannot be reached for as long as playback asks: the
  // recording is paused where its newest packet is, never ended.
  state = streamer::kRecordingPaused;
  ASSERT_TRUE(playOn());
  const std::int64_t pausedAtUs = edge.wallUs;
  // The newest packet read: not before the last segment's first, no later than
  // the last written.
  EXPECT_GE(pausedAtUs, firstEdgeUs);
  EXPECT_LE(pausedAtUs, kFirstUs + packets[written - 1].decodeUs - head.originUs);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(playOn()) << "ended while the camera is recorded, look " << i;
    ASSERT_TRUE(edge.paused);
    ASSERT_EQ(edge.wallUs, pausedAtUs);
  }
  EXPECT_EQ(newestUs, firstEdgeUs);

  // Back: it plays on from where it stood, two fragments on.
  state = streamer::kRecording;
  recordUntil(5500 * 1000);
  ASSERT_TRUE(playOn());
  EXPECT_FALSE(edge.paused);
  EXPECT_GE(newestUs, PictureUs(kFirstUs, 75)) << "the picture of 3 s";

  // The camera's recording is switched off: the recorder still writes up to
  // the next key frame, which shows a look or two later.
  state = streamer::kNotRecorded;
  for (int look = 0; look < 2; ++look) ASSERT_TRUE(playOn()) << "ended before the recorder's last writes";
  recordUntil(LLONG_MAX);
  writer.End();
  for (int look = 0; look < ArchivePlayer::kLooksAfterRecording; ++look) {
    ASSERT_TRUE(playOn()) << "look " << look << " after the recording stopped growing";
  }
  asked = 0;
  EXPECT_FALSE(playOn()) << "the camera is no longer recorded and its recording no longer grows";
  EXPECT_EQ(asked, 1);
  // The last group, given out as far as it was recorded at each edge.
  EXPECT_GE(newestUs, PictureUs(kFirstUs, 125));

  const std::string path = streamer_test::WriteFile(recorded.dir.File("followed.mp4"), file);
  EXPECT_EQ(streamer_test::ProbeErrors(path), "");
  EXPECT_EQ(test_support::FramePacketHashes(path).video, streamer_test::ClipHashes().video);
}

// Playback that follows the recording gives out what it holds at each edge
// of what is recorded, before the next picture tells its duration. When
// that picture comes later than the step before (pictures lost on the way,
// a short hole), the media time line still goes on without a hole, which a
// browser would stand still at for good with what follows buffered ahead.
TEST(ArchivePlayerFollowing, APictureThatComesLateAfterTheEdgeLeavesNoHole) {
  constexpr int kEdge = 40;  // the pictures recorded when playback first reaches the edge
  const auto& packets = Clip().packets;
  for (const int lost : {2, 25}) {
    SCOPED_TRACE(std::to_string(lost) + " pictures lost after the edge");
    BeingRecorded recorded;
    const auto& archive = recorded.archive;
    local_arc::StreamWriter& writer = recorded.writer;
    std::int64_t nowUs = kFirstUs;
    int pictures = 0;
    std::size_t next = 0;
    // The clip's packets as they arrive, up to the edge's picture, or past
    // it up to `written` more of them; the `lost` pictures after the edge
    // are lost on the way. Those after the edge arrive a second later, so
    // that the first of them makes all before it readable (the recorder
    // syncs once a second).
    const auto record = [&](std::size_t written) {
      for (; next < packets.size() && (pictures < kEdge || written > 0); ++next) {
        const auto& packet = packets[next];
        if (packet.video && ++pictures > kEdge && pictures <= kEdge + lost) continue;
        const bool after = pictures > kEdge || (pictures == kEdge && !packet.video);
        nowUs = kFirstUs + packet.decodeUs - Clip().head.originUs + (after ? 1'000'000 : 0);
        writer.Write(packet.View(), nowUs);
        if (after) --written;
      }
    };
    record(1);
    ArchivePlayer player(archive, "cam-1", 1, kFirstUs, [] { return streamer::kRecording; });
    std::vector<std::uint8_t> file;
    const auto playToEdge = [&] {
      PlayerChunk chunk;
      while (player.Next(chunk) && chunk.kind != PlayerChunk::kLiveEdge) {
        EXPECT_NE(chunk.kind, PlayerChunk::kGap);
        if (chunk.bytes) streamer_test::Append(file, chunk.bytes);
      }
    };
    playToEdge();
    ASSERT_EQ(streamer_test::FragmentSamples(file)[1].size(), static_cast<std::size_t>(kEdge));
    record(packets.size());
    writer.End();
    playToEdge();
    const auto samples = streamer_test::FragmentSamples(file);
    ASSERT_EQ(samples.count(1), 1u);
    const std::vector<streamer_test::FragmentSample>& got = samples.at(1);
    ASSERT_EQ(got.size(), streamer_test::ClipHashes().video.size() - static_cast<std::size_t>(lost));
    for (std::size_t n = 1; n < got.size(); ++n) {
      EXPECT_EQ(got[n].time, got[n - 1].time + got[n - 1].duration) << "a hole before picture " << n;
    }
  }
}

// Where playback reaches the end of what is recorded, what the recorder does
// with the camera then says whether it goes on, however old the newest
// packet: a camera recorded but unreachable, or one whose recorder stood
// still with the server, is followed (paused where its recording stands);
// one not recorded, or without a recorder to ask, ends there.
TEST(ArchivePlayerFollowing, TheCamerasRecordingNotTheNewestPacketsAgeSaysWhetherPlaybackGoesOn) {
  const struct {
    const char* name;
    std::optional<streamer::CameraRecording_t> state;
    bool follows;
    bool paused;
  } cases[] = {
      {"recorded", streamer::kRecording, true, false},
      {"recorded, nothing written now", streamer::kRecordingPaused, true, true},
      {"not recorded", streamer::kNotRecorded, false, false},
      {"no recorder to ask", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BeingRecorded recorded;
    const local_arc::FragmentHead& head = recorded.head;
    std::int64_t newestUs = 0;
    for (const auto& packet : Clip().packets) {
      if (packet.decodeUs - head.originUs >= 3 * kSecond) break;
      newestUs = kFirstUs + packet.decodeUs - head.originUs;
      recorded.writer.Write(packet.View(), newestUs);
    }
    // All of it readable.
    recorded.writer.End();
    ArchivePlayer::RecordingNow recordingNow;
    if (c.state) recordingNow = [state = *c.state] { return state; };
    ArchivePlayer player(recorded.archive, "cam-1", 1, kFirstUs, recordingNow);
    PlayerChunk chunk;
    int edges = 0;
    while (player.Next(chunk) && edges <= 100) {
      if (chunk.kind != PlayerChunk::kLiveEdge) continue;
      ++edges;
      EXPECT_EQ(chunk.paused, c.paused);
      EXPECT_EQ(chunk.wallUs, newestUs);
    }
    EXPECT_EQ(edges, c.follows ? 101 : 0);
  }
}

}  // namespace
