// The core recording onto a disk with less free space than its archive
// keeps free: the camera says so, with the figures, and records again once
// the disk has room. A small file system of its own, mounted for the test
// (root only).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>

#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/utils/file.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

class RecordingOnASmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_ = dir_.File("disk");
    ASSERT_TRUE(utils::MakeDirectory(mount_));
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=8m") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }

  test_support::TempDir dir_;
  std::string mount_;
  bool mounted_ = false;
};

TEST_F(RecordingOnASmallDisk, ACameraBelowTheFreeSpaceFloorSaysDiskFullUntilSpaceReturns) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  test_support::LogCapture log;
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  CMainApp::Params params;
  params.recording = true;
  params.recorder = vs_core::MakeArchiveRecording;
  CMainApp core(params);
  VideoServer::Settings settings;
  VideoServer::ArchiveSettings archive;
  archive.id = utils::EntityId::FromInt(1);
  archive.path = mount_ + "/archive";
  archive.criticalAvailDiskSpace = 16;  // MiB, twice the disk
  archive.cameras = {{camera, kStreamQualityHigh}};
  settings.archives = {archive};
  ASSERT_TRUE(core.Configure(settings, nullptr));
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
  vs_stream::MediaSourceSettings source;
  source.video.url = rtsp.Url();
  ASSERT_TRUE(core.AddVideoInputDevice(stream, source));
  ASSERT_TRUE(core.StartVideoServer(0, ""));
  ASSERT_TRUE(core.SetRecordStateContinuous(utils::StreamId(camera)));

  const std::regex full("disk full: [0-7] MiB free, 16 MiB kept free");
  std::string state;
  EXPECT_TRUE(test_support::SpinUntil(
      [&] {
        state = core.RecordingStates()[camera];
        return std::regex_match(state, full);
      },
      std::chrono::seconds(60)))
      << state;
  EXPECT_TRUE(log.Contains(": no closed fragment is left to remove, recording stops"))
      << ::testing::PrintToString(log.Messages());

  // The disk grows past the floor: the camera records again.
  ASSERT_EQ(::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT, "size=64m"), 0);
  EXPECT_TRUE(test_support::SpinUntil(
      [&] {
        state = core.RecordingStates()[camera];
        return state == "recording";
      },
      std::chrono::seconds(60)))
      << state << "\n"
      << ::testing::PrintToString(log.Messages());
  EXPECT_TRUE(log.Contains("the free-space floor is met again"));
  ASSERT_TRUE(core.StopVideoServer());
}

}  // namespace
