// Where the export mode and the running server's local view read a camera's
// recording: its archive's folder and the best stream it records; and the
// times of what the export writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip_fragments.h"
#include "headless/archive_export.h"
#include "platform/local_arc/archive.h"
#include "process.h"
#include "test_paths.h"

namespace {

using utils::EntityId;
using video_server_lite::CameraArchive;
using video_server_lite::FindCameraArchive;
using video_server_lite::Settings;

// The qualities are a bit mask of the streams recorded: 1 | 4 records the high and the low one,
// and 0 records none.
Settings::Camera Camera(long long id, long long archive, int qualities) {
  Settings::Camera camera;
  camera.id = EntityId::FromInt(id);
  camera.archiveId = EntityId::FromInt(archive);
  camera.recordQuality = qualities;
  return camera;
}

// A smaller bit is a better stream, so the lowest one set wins: 1 | 4 gives 1 and 2 | 4 gives 2.
// With no bit set the answer is 1.
TEST(CameraArchive, TheBestStreamTheCameraRecordsInItsArchivesFolder) {
  Settings settings;
  settings.archives[EntityId::FromInt(1)].path = "/srv/main";
  settings.archives[EntityId::FromInt(2)].path = "/srv/second";
  settings.archives[EntityId::FromInt(3)];  // no folder
  const struct {
    Settings::Camera camera;
    std::string folder;
    int quality;
  } cases[] = {
      {Camera(1, 1, 1 | 4), "/srv/main", 1},  // high and low
      {Camera(2, 2, 2 | 4), "/srv/second", 2},
      {Camera(3, 1, 4), "/srv/main", 4},
      {Camera(4, 1, 0), "/srv/main", 1},  // records nothing: what was recorded is the main stream's
  };
  for (const auto& c : cases) settings.cameras.push_back(c.camera);
  // Archive 3 exists but has no path, and archive 7 of the next camera does not exist. Both have
  // to be refused with the same words.
  settings.cameras.push_back(Camera(5, 3, 1));
  settings.cameras.push_back(Camera(6, 7, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera.id.ToString());
    // The file name serves the error messages, and no such file is made for this test.
    const CameraArchive archive = FindCameraArchive(settings, c.camera.id, "server.config");
    EXPECT_EQ(archive.folder, c.folder);
    EXPECT_EQ(archive.quality, c.quality);
  }
  // Camera 9 was never added to the settings, so it gets a message of its own, apart from the two
  // whose archive is at fault.
  const struct {
    long long camera;
    const char* message;
  } refused[] = {
      {5, "camera 5 has no archive folder in server.config"},
      {6, "camera 6 has no archive folder in server.config"},
      {9, "camera 9 is not in the configuration file server.config"},
  };
  for (const auto& r : refused) {
    try {
      FindCameraArchive(settings, EntityId::FromInt(r.camera), "server.config");
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cameras are still tried.
      ADD_FAILURE() << "camera " << r.camera << " found";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

// Packets closer together than one tick of the file's time base (400 us
// apart, where Matroska counts milliseconds) still get times of their own:
// each stream's decoding times rise strictly in the file, every packet there.
TEST(ArchiveExport, PacketsCloserThanATickStillRiseStrictly) {
  test_support::TempDir dir;
  const std::string clipPath = dir.File("clip.mp4");
  // One second of video at 25 pictures a second, with AAC sound. "-bf 0" rules out B-frames, so
  // decoding and presentation order agree and each packet can later be given one time for both.
  const test_support::ProcessResult made = test_support::RunProcess("ffmpeg", {"-nostdin",
                                                                               "-v",
                                                                               "error",
                                                                               "-f",
                                                                               "lavfi",
                                                                               "-i",
                                                                               "testsrc2=s=160x120:r=25",
                                                                               "-f",
                                                                               "lavfi",
                                                                               "-i",
                                                                               "sine=frequency=300:sample_rate=8000",
                                                                               "-t",
                                                                               "1",
                                                                               "-c:v",
                                                                               "libx264",
                                                                               "-preset",
                                                                               "veryfast",
                                                                               "-pix_fmt",
                                                                               "yuv420p",
                                                                               "-g",
                                                                               "25",
                                                                               "-bf",
                                                                               "0",
                                                                               "-c:a",
                                                                               "aac",
                                                                               clipPath});
  // Covers a missing or failing ffmpeg too, and shows its error output.
  ASSERT_TRUE(made.exited && made.exit_code == 0) << made.err;
  test_support::SourceClip clip = test_support::ReadSourceClip(clipPath);
  // Each stream's packets 400 us apart, in the order of their new times.
  constexpr std::int64_t kStepUs = 400;
  // Counts the packets of each stream, with true for video. A missing key starts at 0, and after
  // the loop the values are the packet totals checked against the export.
  std::map<bool, std::int64_t> next;
  for (test_support::SourcePacket& packet : clip.packets) {
    // The first packet serves as the base while it is itself rewritten, which works because its
    // own count is 0 and its time stays the same. The packets of a stream then lie at 0, 400, 800
    // and 1200 us from it, so the first three fall within one millisecond.
    packet.decodeUs = packet.presentUs = clip.packets.front().decodeUs + kStepUs * next[packet.video]++;
  }
  // Packet n of the video and packet n of the sound now have equal times. The stable sort leaves
  // such pairs in the clip's order, and the packets of each stream too.
  std::stable_sort(
      clip.packets.begin(), clip.packets.end(),
      [](const test_support::SourcePacket& a, const test_support::SourcePacket& b) { return a.decodeUs < b.decodeUs; });
  // Guards the test itself: with only a few packets the times might never collide within a tick,
  // and the checks below would prove little.
  ASSERT_GE(next[true], 20);
  ASSERT_GE(next[false], 5);
  constexpr std::int64_t kWallStartUs = 1'800'000'000'000'000;
  const std::string archive = dir.File("archive");
  // The camera "5", the quality 1 and the start time have to match the export request below, which
  // finds the recording by them.
  test_support::RecordClip(std::make_shared<local_arc::Archive>(archive, local_arc::ArchiveLimits()), "5", 1, clip,
                           kWallStartUs);

  for (const char* name : {"out.mkv", "out.mp4"}) {
    SCOPED_TRACE(name);
    const std::string out = dir.File(name);
    // The window of one second is ample, since some 25 packets at 400 us take about 10 ms. No
    // packet is left out for lying beyond its end.
    video_server_lite::ExportArchive({archive, "5", 1, kWallStartUs, kWallStartUs + 1'000'000, out}, nullptr);
    const test_support::AnnexBClip exported = test_support::ReadAnnexBClip(out);
    // Kept apart by stream, because packets of video and sound may share a time and only the order
    // within a stream is promised.
    std::map<bool, std::vector<std::int64_t>> times;
    for (const test_support::RecordedPacket& packet : exported.packets) times[packet.video].push_back(packet.decodeUs);
    for (const bool video : {true, false}) {
      SCOPED_TRACE(video ? "video" : "sound");
      const std::vector<std::int64_t>& stream = times[video];
      // Without the count, an export that dropped the colliding packets would pass the check for
      // rising times.
      EXPECT_EQ(static_cast<std::int64_t>(stream.size()), next[video]);
      for (std::size_t i = 1; i < stream.size(); ++i) {
        // Equal times fail as well, which is what plain rounding to milliseconds would give for
        // packets at 0 and 400 us.
        EXPECT_GT(stream[i], stream[i - 1]) << "packet " << i;
      }
    }
  }
}

}  // namespace
