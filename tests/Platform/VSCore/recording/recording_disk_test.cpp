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
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "mounted_disk.h"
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

// Other files fill the disk below the floor: nothing of the archive is
// removed for a floor its fragments cannot reach, the camera says disk full
// with the figures, and records again once the space is back.
TEST_F(RecordingOnASmallDisk, ACameraBelowTheFreeSpaceFloorSaysDiskFullUntilSpaceReturns) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  test_support::LogCapture log;
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  CMainApp::Params params;
  params.recording = true;
  params.recorder = [] { return vs_core::MakeArchiveRecording(std::string()); };
  CMainApp core(params);
  VideoServer::Settings settings;
  VideoServer::ArchiveSettings archive;
  archive.id = utils::EntityId::FromInt(1);
  archive.path = mount_ + "/archive";
  archive.criticalAvailDiskSpace = 4;  // MiB, half the disk, which other files fill
  archive.cameras = {{camera, kStreamQualityHigh}};
  settings.archives = {archive};
  const std::string filler = mount_ + "/filler";
  {
    std::uint64_t total = 0, free = 0, available = 0;
    ASSERT_TRUE(utils::GetDiskSpaceInfo(mount_, &total, &free, &available));
    std::ofstream(filler) << std::string(static_cast<std::size_t>(available - (2u << 20)), 'f');
  }
  ASSERT_TRUE(core.Configure(settings, nullptr));
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
  vs_stream::MediaSourceSettings source;
  source.video.url = rtsp.Url();
  ASSERT_TRUE(core.AddVideoInputDevice(stream, source));
  ASSERT_TRUE(core.StartVideoServer(0, ""));
  ASSERT_TRUE(core.SetRecordStateContinuous(utils::StreamId(camera)));

  const std::regex full("disk full: [0-3] MiB free, 4 MiB kept free");
  std::string state;
  EXPECT_TRUE(test_support::SpinUntil(
      [&] {
        state = core.RecordingStates()[camera];
        return std::regex_match(state, full);
      },
      std::chrono::seconds(60)))
      << state;
  EXPECT_TRUE(log.Contains(" MiB kept free: other files fill the disk, recording stops"))
      << ::testing::PrintToString(log.Messages());

  // The other files go: the camera records again.
  ASSERT_EQ(::unlink(filler.c_str()), 0);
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

// The archive's disk, a tmpfs of its own shown at the archive's folder, and
// the recording of one camera into it, with the archives' memory in the
// test's folder. Root only.
class RecordingOnAMountedDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.emplace(dir_.File("disk"), dir_.File("archive"));
    if (!disk_->Usable()) GTEST_SKIP() << disk_->Why();
    folder_ = disk_->Folder();
    memory_ = dir_.File("data/archive-identities.json");
  }
  void TearDown() override {
    other_.reset();
    disk_.reset();
  }

  // The settings of one camera recorded into the archive folder, the
  // archive configured with the uuid.
  VideoServer::Settings Settings(const std::string& uuid = "", std::int32_t floorMiB = -1) const {
    VideoServer::Settings settings;
    VideoServer::ArchiveSettings archive;
    archive.id = utils::EntityId::FromInt(1);
    archive.path = folder_;
    archive.uuid = uuid;
    archive.criticalAvailDiskSpace = floorMiB;
    archive.maxFragmentDuration = 1;
    archive.cameras = {{camera_, kStreamQualityHigh}};
    settings.archives = {archive};
    return settings;
  }
  // A recording of one camera into the archive folder, started; the
  // archive configured with the uuid.
  std::unique_ptr<vs_core::RecordingEngine> Record(const std::string& url, const std::string& uuid = "",
                                                   std::int32_t floorMiB = -1) {
    vs_core::RecordingEngine::Options options;
    options.clock = clock_;
    options.ticker = false;
    options.identities = memory_;
    auto engine = std::make_unique<vs_core::RecordingEngine>(std::move(options));
    engine->Configure(Settings(uuid, floorMiB));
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
  // Waits for the camera to record into the folder beyond what it holds.
  bool RecordsBeyond(const vs_core::RecordingEngine& engine, std::size_t fragments) {
    return test_support::SpinUntil(
        [&] { return State(engine) == "recording" && CountFragments(Tree(folder_)) > fragments; },
        std::chrono::seconds(60));
  }
  // Brings the retries of every 10 s (and the folder checks) at once.
  void NextTry(vs_core::RecordingEngine& engine) {
    clock_->Step(10'000'000);
    engine.Tick();
  }

  // Every entry below the folder, directories included, with the size of
  // each file.
  static std::map<std::string, std::int64_t> Tree(const std::string& folder) {
    std::map<std::string, std::int64_t> tree;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      const std::string path = entry->path().string().substr(folder.size() + 1);
      // A file may go between the listing and its size (the index's journal).
      std::error_code gone;
      const bool file = entry->is_regular_file();
      const std::uintmax_t size = file ? entry->file_size(gone) : 0;
      if (gone) continue;
      tree[path] = file ? static_cast<std::int64_t>(size) : -1;
    }
    return tree;
  }
  static bool IsFragment(const std::string& path) { return path.size() > 5 && path.substr(path.size() - 5) == ".daxo"; }
  static std::size_t CountFragments(const std::map<std::string, std::int64_t>& tree) {
    std::size_t fragments = 0;
    for (const auto& [path, size] : tree) fragments += IsFragment(path);
    return fragments;
  }
  // The rows of the camera in the archive at the folder, by path.
  std::map<std::string, local_arc::FragmentInfo> Rows(const std::string& folder) const {
    local_arc::ArchiveLimits readOnly;
    readOnly.readOnly = true;
    std::map<std::string, local_arc::FragmentInfo> rows;
    for (const local_arc::FragmentInfo& row :
         local_arc::Archive(folder, readOnly).Fragments(camera_.ToString(), 1, 0, INT64_MAX)) {
      rows[row.path] = row;
    }
    return rows;
  }
  // Every fragment that was on the disk is there still, as it was, and indexed.
  void ExpectKept(const std::map<std::string, std::int64_t>& recorded) const {
    const std::map<std::string, std::int64_t> after = Tree(disk_->Disk());
    const std::map<std::string, local_arc::FragmentInfo> rows = Rows(disk_->Disk());
    for (const auto& [path, size] : recorded) {
      if (!IsFragment(path)) continue;
      const auto found = after.find(path);
      ASSERT_NE(found, after.end()) << path;
      EXPECT_EQ(found->second, size) << path;
      EXPECT_EQ(rows.count(path), 1u) << path;
    }
  }

  test_support::TempDir dir_;
  std::optional<test_support::MountedDisk> disk_;
  std::optional<test_support::MountedDisk> other_;
  std::string folder_;
  std::string memory_;
  const utils::EntityId camera_ = utils::EntityId::FromInt(5);
  const std::shared_ptr<SteppedClock> clock_ = std::make_shared<SteppedClock>();
};

// Recorded, stopped, and started again while the folder is not the archive
// recorded there (its disk unmounted, its mount point gone, another disk
// mounted, its identity damaged): nothing is written into it, the camera's
// state and one log line say which case it is and what to do, however often
// it is tried, and once the right disk is back the next try of every 10 s
// records there again, beside all that was recorded before.
TEST_F(RecordingOnAMountedDisk, AFolderThatIsNotTheArchiveIsNeverWrittenAndTheDiskIsUsedOnceBack) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  {
    const auto engine = Record(rtsp.Url());
    EXPECT_TRUE(RecordsBeyond(*engine, 0)) << State(*engine);
  }
  const std::string goodId = test_support::ReadFile(disk_->Disk() + "/archive.id");
  ASSERT_EQ(goodId.size(), 33u);
  struct Case {
    const char* name;
    local_arc::NotTheArchive_t why;
    std::function<bool()> breakIt;
    std::function<bool()> repair;
  };
  const Case cases[] = {
      {"its disk unmounted", local_arc::kFolderEmpty, [&] { return disk_->Unmount(); }, [&] { return disk_->Mount(); }},
      {"its mount point gone", local_arc::kFolderMissing,
       [&] { return disk_->Unmount() && ::rmdir(folder_.c_str()) == 0; },
       [&] { return ::mkdir(folder_.c_str(), 0755) == 0 && disk_->Mount(); }},
      {"another disk mounted", local_arc::kAnotherArchive,
       [&] {
         if (!disk_->Unmount()) return false;
         other_.emplace(dir_.File("other disk"), folder_);
         return other_->Usable() && !local_arc::Archive(folder_, local_arc::ArchiveLimits()).Identity().empty();
       },
       [&] {
         other_.reset();
         return disk_->Mount();
       }},
      {"its identity damaged", local_arc::kIdentityDamaged,
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << "damaged\n"); },
       [&] { return static_cast<bool>(std::ofstream(disk_->Disk() + "/archive.id") << goodId); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::map<std::string, std::int64_t> recorded = Tree(disk_->Disk());
    ASSERT_GT(CountFragments(recorded), 0u);
    ASSERT_TRUE(test.breakIt()) << std::strerror(errno);
    const std::map<std::string, std::int64_t> before = Tree(folder_);
    test_support::LogCapture log;
    const auto engine = Record(rtsp.Url());
    const std::string expected = "archive unavailable: " + local_arc::NotTheArchiveText(test.why);
    EXPECT_EQ(State(*engine), expected);
    for (int retry = 0; retry < 2; ++retry) {
      NextTry(*engine);
      EXPECT_EQ(State(*engine), expected);
    }
    EXPECT_EQ(Tree(folder_), before);
    EXPECT_EQ(utils::IsFileExists(folder_), test.why != local_arc::kFolderMissing);
    std::size_t said = 0;
    for (const std::string& message : log.Messages()) {
      said += message.find("Archive 1 is unavailable: archive " + folder_ + ": " +
                           local_arc::NotTheArchiveText(test.why)) != std::string::npos;
    }
    EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.Messages());

    ASSERT_TRUE(test.repair()) << std::strerror(errno);
    NextTry(*engine);
    EXPECT_TRUE(RecordsBeyond(*engine, CountFragments(recorded))) << State(*engine);
    engine->Stop();
    ExpectKept(recorded);
    EXPECT_EQ(test_support::ReadFile(disk_->Disk() + "/archive.id"), goodId);
  }
}

// The disk goes while the camera records (umount -l): within the next
// folder check, 5 s of the clock, the camera says so and the fragment held
// is closed, and the archive is tried again every 10 s until the disk is
// back, where recording goes on beside what was there, every fragment whole
// and indexed.
TEST_F(RecordingOnAMountedDisk, ADiskThatGoesWhileRecordingIsNoticedAndUsedAgainOnceBack) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  const auto engine = Record(rtsp.Url());
  ASSERT_TRUE(RecordsBeyond(*engine, 1)) << State(*engine);
  test_support::LogCapture log;
  ASSERT_TRUE(disk_->UnmountLazily());
  clock_->Step(5'000'000);
  engine->Tick();
  const std::string expected = "archive unavailable: " + local_arc::NotTheArchiveText(local_arc::kFolderEmpty);
  EXPECT_EQ(State(*engine), expected);
  EXPECT_TRUE(log.Contains("Archive 1 is unavailable: archive " + folder_ + ": " +
                           local_arc::NotTheArchiveText(local_arc::kFolderEmpty)))
      << ::testing::PrintToString(log.Messages());
  // Nothing is written on the disk any more (the index of the fragment held
  // cannot be, its folder's path gone: the next opening indexes it), nor at
  // the bare mount point.
  const std::map<std::string, std::int64_t> recorded = Tree(disk_->Disk());
  EXPECT_TRUE(Tree(folder_).empty());
  NextTry(*engine);
  EXPECT_EQ(State(*engine), expected);
  EXPECT_TRUE(Tree(folder_).empty());
  EXPECT_EQ(Tree(disk_->Disk()), recorded);

  ASSERT_TRUE(disk_->Mount());
  NextTry(*engine);
  EXPECT_TRUE(RecordsBeyond(*engine, CountFragments(recorded))) << State(*engine);
  engine->Stop();
  ExpectKept(recorded);
}

// A link on the archive's path turned elsewhere while the camera records,
// to an empty folder or to another archive: the camera says where the path
// leads now and that the run records only into its own archive; nothing is
// written there however often it is tried, and once the path leads back the
// archive is recorded into again. The next start takes the folder by the
// start's rules: the archive removed and added again (another uuid) is
// made in the folder the path leads to.
TEST_F(RecordingOnAMountedDisk, ALinkTurnedElsewhereWhileRecordingIsNeverFollowed) {
  const std::string link = dir_.File("link");
  ASSERT_EQ(::symlink(disk_->Folder().c_str(), link.c_str()), 0);
  folder_ = link;
  const std::string empty = utils::CanonicalFolder(dir_.File("empty"));
  ASSERT_TRUE(utils::MakeDirectory(empty));
  const std::string another = utils::CanonicalFolder(dir_.File("another"));
  ASSERT_FALSE(local_arc::Archive(another, local_arc::ArchiveLimits()).Identity().empty());
  const auto pointTo = [&](const std::string& target) {
    return ::unlink(link.c_str()) == 0 && ::symlink(target.c_str(), link.c_str()) == 0;
  };
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  const auto engine = Record(rtsp.Url(), "{uuid}");
  ASSERT_TRUE(RecordsBeyond(*engine, 1)) << State(*engine);
  const struct {
    std::string target;
    local_arc::NotTheArchive_t why;
  } cases[] = {{empty, local_arc::kFolderEmpty}, {another, local_arc::kAnotherArchive}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.target);
    const std::map<std::string, std::int64_t> there = Tree(test.target);
    ASSERT_TRUE(pointTo(test.target));
    clock_->Step(5'000'000);
    engine->Tick();
    const std::string expected = "archive unavailable: " + local_arc::NotTheArchiveElsewhereText(test.why, test.target);
    EXPECT_EQ(State(*engine), expected);
    for (int retry = 0; retry < 2; ++retry) {
      NextTry(*engine);
      EXPECT_EQ(State(*engine), expected);
    }
    EXPECT_EQ(Tree(test.target), there);
    const std::map<std::string, std::int64_t> recorded = Tree(disk_->Disk());
    ASSERT_TRUE(pointTo(disk_->Folder()));
    NextTry(*engine);
    EXPECT_TRUE(RecordsBeyond(*engine, CountFragments(recorded))) << State(*engine);
    ExpectKept(recorded);
  }
  engine->Stop();
  ASSERT_TRUE(pointTo(empty));
  engine->Configure(Settings("{added again}"));
  engine->Start(nullptr);
  EXPECT_TRUE(RecordsBeyond(*engine, 0)) << State(*engine);
  EXPECT_FALSE(local_arc::FolderIdentity(empty).empty());
  engine->Stop();
}

// The recording of RecordingOnAMountedDisk into a plain folder of the test's
// own, for what needs no disk of its own.
class RecordingIntoAFolder : public RecordingOnAMountedDisk {
 protected:
  void SetUp() override {
    folder_ = dir_.File("archive");
    ASSERT_TRUE(utils::MakeDirectory(folder_));
    memory_ = dir_.File("data/archive-identities.json");
  }
};

// The archive's folder moved aside while the camera records and a new empty
// folder made at its path, on the same file system (by hand, or by a tool
// that restores folders): within the next folder check the camera says that
// the folder holds no archive, and nothing is written into the new folder
// however often it is tried, nor into the folder moved aside once its
// fragment is closed.
TEST_F(RecordingIntoAFolder, AFolderReplacedOnTheSameFileSystemIsNeverWritten) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  const auto engine = Record(rtsp.Url());
  ASSERT_TRUE(RecordsBeyond(*engine, 1)) << State(*engine);
  const std::string aside = dir_.File("archive aside");
  ASSERT_EQ(::rename(folder_.c_str(), aside.c_str()), 0) << std::strerror(errno);
  ASSERT_TRUE(utils::MakeDirectory(folder_)) << std::strerror(errno);
  clock_->Step(5'000'000);
  engine->Tick();
  const std::string expected = "archive unavailable: " + local_arc::NotTheArchiveText(local_arc::kFolderEmpty);
  EXPECT_EQ(State(*engine), expected);
  const std::map<std::string, std::int64_t> recorded = Tree(aside);
  EXPECT_GT(CountFragments(recorded), 1u);
  for (int retry = 0; retry < 2; ++retry) {
    NextTry(*engine);
    EXPECT_EQ(State(*engine), expected);
  }
  EXPECT_TRUE(Tree(folder_).empty()) << ::testing::PrintToString(Tree(folder_));
  EXPECT_EQ(Tree(aside), recorded);
  engine->Stop();
}

// The archives' memory on a disk that cannot be written (a read-only tmpfs):
// the camera records all the same, its state says that the archive is not
// protected and why, in one ERROR however often it is tried, and once the
// disk can be written the next folder check remembers the archive.
TEST_F(RecordingOnAMountedDisk, AnArchiveWhoseIdentityCannotBeRememberedRecordsUnprotected) {
  const std::string data = dir_.File("data");
  ASSERT_TRUE(utils::MakeDirectory(data));
  test_support::ReadOnlyDisk readOnly(data);
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  test_support::LogCapture log;
  const auto engine = Record(rtsp.Url(), "{uuid}");
  const std::string why = "cannot write " + memory_ + ": " + std::strerror(EROFS);
  // The log names the file; the state, which every viewer reads, says it in words.
  const std::string unprotected =
      "recording (unprotected: the archive's identity cannot be remembered: the memory file cannot be written (" +
      std::string(std::strerror(EROFS)) + "))";
  EXPECT_TRUE(test_support::SpinUntil(
      [&] { return State(*engine) == unprotected && CountFragments(Tree(folder_)) > 0; }, std::chrono::seconds(60)))
      << State(*engine);
  NextTry(*engine);
  NextTry(*engine);
  std::size_t said = 0;
  for (const test_support::CapturedRecord& record : log.Records()) {
    said += record.severity == ulxlog::kError && record.message.find(why) != std::string::npos;
  }
  EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.Messages());

  ASSERT_TRUE(readOnly.MakeWritable());
  NextTry(*engine);
  EXPECT_TRUE(test_support::SpinUntil([&] { return State(*engine) == "recording"; }, std::chrono::seconds(60)))
      << State(*engine);
  EXPECT_NE(test_support::ReadFile(memory_).find(folder_), std::string::npos);
}

// A free-space floor at or above the size of the archive's disk could never
// be kept: the archive is refused with the key and the value named, once,
// its camera reads why, and nothing recorded before is removed, however
// often it is tried.
TEST_F(RecordingOnAMountedDisk, AFloorTheDiskCanNeverGiveRemovesNothing) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  {
    const auto engine = Record(rtsp.Url());
    EXPECT_TRUE(RecordsBeyond(*engine, 3)) << State(*engine);
  }
  const std::map<std::string, std::int64_t> recorded = Tree(disk_->Disk());
  test_support::LogCapture log;
  const auto engine = Record(rtsp.Url(), "", 64);  // MiB: the whole disk
  const std::string why =
      "\"criticalAvailDiskSpace\": 64 (MiB) is not below the size of the archive's disk (64 MiB): no removal could "
      "keep that much free; nothing is removed, set a smaller floor";
  EXPECT_EQ(State(*engine), "archive unavailable: " + why);
  NextTry(*engine);
  NextTry(*engine);
  EXPECT_EQ(State(*engine), "archive unavailable: " + why);
  std::size_t said = 0;
  for (const test_support::CapturedRecord& record : log.Records()) {
    said += record.severity == ulxlog::kError && record.message == "Archive 1 is unavailable: " + why;
  }
  EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.Messages());
  engine->Stop();
  EXPECT_EQ(Tree(disk_->Disk()), recorded);
}

// A disk that cannot be written: the camera's state says so, not a bare
// "archive unavailable".
TEST_F(RecordingOnAMountedDisk, AReadOnlyDiskIsNamedInTheCamerasState) {
  ASSERT_EQ(::mount(nullptr, disk_->Disk().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  const auto engine = Record(rtsp.Url());
  const std::string state = State(*engine);
  EXPECT_EQ(state.rfind("archive unavailable: ", 0), 0u) << state;
  EXPECT_NE(state.find(std::strerror(EROFS)), std::string::npos) << state;
}

// The archive's identity removed while recording, its index and fragments
// there: the camera says that case, not that the folder holds no archive,
// and records again once it is put back.
TEST_F(RecordingOnAMountedDisk, AnIdentityRemovedWhileRecordingIsNamed) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  const auto engine = Record(rtsp.Url());
  ASSERT_TRUE(RecordsBeyond(*engine, 1)) << State(*engine);
  const std::string identity = test_support::ReadFile(disk_->Disk() + "/archive.id");
  ASSERT_EQ(::unlink((disk_->Disk() + "/archive.id").c_str()), 0);
  clock_->Step(5'000'000);
  engine->Tick();
  EXPECT_EQ(State(*engine), "archive unavailable: " + local_arc::NotTheArchiveText(local_arc::kIdentityMissing));
  const std::map<std::string, std::int64_t> recorded = Tree(disk_->Disk());
  std::ofstream(disk_->Disk() + "/archive.id") << identity;
  NextTry(*engine);
  EXPECT_TRUE(RecordsBeyond(*engine, CountFragments(recorded))) << State(*engine);
  engine->Stop();
  ExpectKept(recorded);
}

}  // namespace
