// The core recording onto a disk with less free space than its archive
// keeps free: the camera says so, with the figures, and records again once
// the disk has room. A small file system of its own, mounted for the test
// (root only).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/utils/file.h"
#include "recording_engine.h"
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

// The recorder's clocks: the system's, with a monotonic clock that the test
// may move ahead, to bring the archives' retry of every 10 s at once.
class SteppedClock : public vs_core::RecorderClock {
 public:
  std::int64_t WallUs() const override { return vs_core::SystemRecorderClock()->WallUs(); }
  std::int64_t MonotonicUs() const override { return vs_core::SystemRecorderClock()->MonotonicUs() + stepUs_; }
  void Step(std::int64_t us) { stepUs_ += us; }

 private:
  std::atomic<std::int64_t> stepUs_{0};
};

// The archive's disk, a tmpfs of its own, mounted at the archive's folder (a
// bind mount of it, so that unmounting keeps what it holds, as a disk does).
// Root only.
class RecordingOnAnUnmountedDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = dir_.File("disk");
    folder_ = dir_.File("archive");
    ASSERT_TRUE(utils::MakeDirectory(disk_));
    ASSERT_TRUE(utils::MakeDirectory(folder_));
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64m") != 0) {
      GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    diskMounted_ = true;
    ASSERT_TRUE(Mount());
  }
  void TearDown() override {
    if (folderMounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    if (diskMounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  bool Mount() {
    folderMounted_ = ::mount(disk_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return folderMounted_;
  }
  bool Unmount() {
    folderMounted_ = ::umount2(folder_.c_str(), 0) != 0;
    return !folderMounted_;
  }

  // A recording of one camera into the archive folder, started.
  std::unique_ptr<vs_core::RecordingEngine> Record(const std::string& url) {
    vs_core::RecordingEngine::Options options;
    options.clock = clock_;
    options.ticker = false;
    options.identities = dir_.File("data/archive-identities.json");
    auto engine = std::make_unique<vs_core::RecordingEngine>(std::move(options));
    VideoServer::Settings settings;
    VideoServer::ArchiveSettings archive;
    archive.id = utils::EntityId::FromInt(1);
    archive.path = folder_;
    archive.cameras = {{camera_, kStreamQualityHigh}};
    settings.archives = {archive};
    engine->Configure(settings);
    vs_stream::MediaStreamSettings stream;
    stream.id = utils::StreamId(camera_, kStreamQualityHigh, false);
    vs_stream::MediaSourceSettings source;
    source.video.url = url;
    engine->AddSource(stream, source);
    engine->SetMode(camera_, vs_core::kRecordContinuous);
    engine->Start(nullptr);
    return engine;
  }
  std::string State(const vs_core::RecordingEngine& engine) const { return engine.StateTexts().at(camera_); }

  // Every entry below the folder, directories included, with the size of
  // each file.
  static std::map<std::string, std::int64_t> Tree(const std::string& folder) {
    std::map<std::string, std::int64_t> tree;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      const std::string path = entry->path().string().substr(folder.size() + 1);
      tree[path] = entry->is_regular_file() ? static_cast<std::int64_t>(entry->file_size()) : -1;
    }
    return tree;
  }
  static std::size_t CountFragments(const std::map<std::string, std::int64_t>& tree) {
    std::size_t fragments = 0;
    for (const auto& [path, size] : tree) fragments += path.size() > 5 && path.substr(path.size() - 5) == ".daxo";
    return fragments;
  }

  test_support::TempDir dir_;
  std::string disk_;
  std::string folder_;
  bool diskMounted_ = false;
  bool folderMounted_ = false;
  const utils::EntityId camera_ = utils::EntityId::FromInt(5);
  const std::shared_ptr<SteppedClock> clock_ = std::make_shared<SteppedClock>();
};

// Recorded, stopped, and started again while the disk is not mounted: the
// empty mount point is not the archive recorded there. Nothing is written
// into it, the camera says why (logged once, however often it is tried),
// and once the disk is back the next try of every 10 s records there again,
// beside all that was recorded before.
TEST_F(RecordingOnAnUnmountedDisk, AnEmptyMountPointIsNeverWrittenAndTheDiskIsUsedOnceMounted) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  ASSERT_TRUE(utils::MakeDirectory(dir_.File("data")));
  {
    const auto engine = Record(rtsp.Url());
    EXPECT_TRUE(test_support::SpinUntil(
        [&] { return State(*engine) == "recording" && CountFragments(Tree(folder_)) > 0; }, std::chrono::seconds(60)))
        << State(*engine);
  }
  const std::map<std::string, std::int64_t> recorded = Tree(disk_);
  ASSERT_GT(CountFragments(recorded), 0u);
  EXPECT_EQ(recorded.count("archive.id"), 1u);

  ASSERT_TRUE(Unmount());
  ASSERT_TRUE(Tree(folder_).empty());
  test_support::LogCapture log;
  const auto engine = Record(rtsp.Url());
  const std::string expected = std::string("archive unavailable: ") + local_arc::NotTheArchiveError::Detail();
  EXPECT_EQ(State(*engine), expected);
  for (int retry = 0; retry < 2; ++retry) {
    clock_->Step(10'000'000);
    engine->Tick();
    EXPECT_EQ(State(*engine), expected);
  }
  EXPECT_TRUE(Tree(folder_).empty()) << ::testing::PrintToString(Tree(folder_));
  std::size_t said = 0;
  for (const std::string& message : log.Messages()) {
    said += message.find("is unavailable: archive " + folder_ + ": " + local_arc::NotTheArchiveError::Detail()) !=
            std::string::npos;
  }
  EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.Messages());

  ASSERT_TRUE(Mount());
  clock_->Step(10'000'000);
  engine->Tick();
  EXPECT_TRUE(test_support::SpinUntil(
      [&] { return State(*engine) == "recording" && CountFragments(Tree(folder_)) > CountFragments(recorded); },
      std::chrono::seconds(60)))
      << State(*engine);
  engine->Stop();
  const std::map<std::string, std::int64_t> after = Tree(folder_);
  for (const auto& [path, size] : recorded) {
    if (path.size() <= 5 || path.substr(path.size() - 5) != ".daxo") continue;
    const auto found = after.find(path);
    ASSERT_NE(found, after.end()) << path;
    EXPECT_EQ(found->second, size) << path;
  }
  local_arc::ArchiveLimits readOnly;
  readOnly.readOnly = true;
  std::set<std::string> indexed;
  for (const local_arc::FragmentInfo& row : local_arc::Archive(folder_, readOnly).Fragments("5", 1, 0, INT64_MAX)) {
    indexed.insert(row.path);
  }
  for (const auto& [path, size] : recorded) {
    if (path.size() > 5 && path.substr(path.size() - 5) == ".daxo") {
      EXPECT_EQ(indexed.count(path), 1u) << path;
    }
  }
  EXPECT_EQ(after.at("archive.id"), recorded.at("archive.id"));
  EXPECT_EQ(test_support::ReadFile(folder_ + "/archive.id"), test_support::ReadFile(disk_ + "/archive.id"));
}

}  // namespace
