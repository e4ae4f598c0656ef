// The built videoserverd recording a camera (the loopback RTSP server) into
// an archive on a disk of the test's own (a tmpfs shown at the archive's
// folder; root only): where it keeps what it remembers of its archives,
// whatever folder it was started in, what it does when that cannot be
// written, and a disk that goes while it records. The camera's state is read
// in the local view, as users see it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loopback_rtsp_server.h"
#include "mounted_disk.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/utils/file.h"
#include "recorded_stream.h"
#include "server_process.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

constexpr std::chrono::seconds kBound{120};
constexpr char kMemoryName[] = "archive-identities.json";

class ArchiveIdentityRun : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.emplace(dir_.File("disk"), dir_.File("archive"));
    if (!disk_->Usable()) GTEST_SKIP() << disk_->Why();
    for (const char* folder : {"home", "state", "data", "a", "b"}) ::mkdir(dir_.File(folder).c_str(), 0755);
  }
  void TearDown() override {
    server_.reset();
    disk_.reset();
  }

  // The configuration: camera 1 recorded continuously into archive 1 (its
  // path the disk's folder unless given, on its entire disk when asked), in
  // fragments of 2 s; the data directory "cwd" when one is given.
  void Configure(const std::string& cwd = "", const std::string& floorMiB = "-1", std::string path = "",
                 bool entireDisk = false) {
    if (path.empty()) path = disk_->Folder();
    std::ofstream(config_) << R"({"system": {"cloudConfig": false, "timezone": "UTC")"
                           << (cwd.empty() ? "" : R"(, "cwd": ")" + cwd + "\"") << R"(},
      "logging": {"path": ")"
                           << log_ << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                           << path << R"(", "useArchive": true, "maxFragmentDuration": 2, "useEntireDisk": )"
                           << (entireDisk ? "true" : "false") << R"(,
                    "criticalAvailDiskSpace": )"
                           << floorMiB << R"(}],
      "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                           << camera_.Url() << R"("}],
      "localView": )" << view_.Json()
                           << "}";
  }
  // Starts the server in the folder with HOME and STATE_DIRECTORY as given
  // (an empty one set empty); false when it does not come up.
  bool Start(const std::string& startIn, const std::string& home, const std::string& stateDirectory) {
    ::truncate(log_.c_str(), 0);
    server_.emplace(
        VIDEOSERVERD_EXECUTABLE, config_, log_, view_, startIn,
        std::vector<std::string>{"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
                                 "HOME=" + home, "STATE_DIRECTORY=" + stateDirectory, "TZ=UTC"});
    if (server_->Up()) return true;
    ADD_FAILURE() << "the server did not come up:\n" << server_->LogText();
    return false;
  }
  void StopCleanly() {
    ASSERT_FALSE(server_->Ended()) << server_->LogText();
    EXPECT_EQ(server_->Stop(), 0);
  }
  std::string State() const { return server_->CameraState("1"); }
  // Waits for the camera's state.
  bool StateBecomes(const std::string& expected) const {
    std::string state;
    const bool reached = test_support::SpinUntil(
        [&] {
          state = State();
          return state == expected || server_->Ended();
        },
        kBound);
    EXPECT_EQ(state, expected) << server_->LogText();
    return reached && state == expected;
  }

  // The fragments on the disk, by path, with their sizes.
  std::map<std::string, std::int64_t> Fragments() const {
    std::map<std::string, std::int64_t> fragments;
    std::error_code error;
    const std::string root = disk_->Disk();
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      const std::string path = entry->path().string();
      if (path.size() > 5 && path.substr(path.size() - 5) == ".daxo") {
        fragments[path.substr(root.size() + 1)] = static_cast<std::int64_t>(entry->file_size());
      }
    }
    return fragments;
  }
  // Waits for more than `count` fragments on the disk.
  bool RecordsBeyond(std::size_t count) const {
    return test_support::SpinUntil([&] { return Fragments().size() > count || server_->Ended(); }, kBound) &&
           !server_->Ended();
  }
  // The memory files anywhere below the test's folder, the disk's excluded.
  std::vector<std::string> Memories() const {
    std::vector<std::string> found;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(dir_.Path(), error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      if (entry->path().filename() == kMemoryName) found.push_back(entry->path().string());
    }
    return found;
  }
  std::size_t LinesWith(const std::string& text) const {
    const std::string log = server_->LogText();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

  test_support::TempDir dir_;
  std::optional<test_support::MountedDisk> disk_;
  const std::string config_ = dir_.File("server.config");
  const std::string log_ = dir_.File("server.log");
  const test_support::ServerProcess::LocalView view_;
  const test_support::LoopbackRtspServer camera_{LOCAL_VIEW_CLIP, std::string(), std::string(),
                                                 test_support::LoopbackRtspServer::kTcpOnly};
  std::optional<test_support::ServerProcess> server_;
};

// The memory lives in one data directory: the configuration's "cwd", else
// the service's state directory, else ~/.KorvaneServer; never the folder the
// server was started in.
TEST_F(ArchiveIdentityRun, TheMemoryLivesInTheDataDirectoryNeverWhereTheServerStarted) {
  const struct {
    const char* name;
    bool cwd;
    const char* stateDirectory;  // below the test's folder; empty: set empty
    const char* expected;        // below the test's folder
  } cases[] = {
      {"the configuration's", true, "state", "data"},
      {"the service's", false, "state", "state"},
      {"the user's", false, "", "home/.KorvaneServer"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    for (const std::string& memory : Memories()) std::filesystem::remove(memory);
    Configure(test.cwd ? dir_.File("data") : "");
    const std::string state = *test.stateDirectory ? dir_.File(test.stateDirectory) : "";
    ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), state));
    const std::string memory = dir_.File(test.expected) + "/" + kMemoryName;
    EXPECT_TRUE(test_support::SpinUntil(
        [&] { return test_support::ReadFile(memory).find(disk_->Folder()) != std::string::npos; }, kBound))
        << server_->LogText();
    StopCleanly();
    EXPECT_EQ(Memories(), std::vector<std::string>{memory});
  }
}

// Started from two folders, the server has one memory: what the first run
// remembered keeps the second, started elsewhere, from writing the empty
// mount point of the unmounted disk, and the camera says which case it is
// and what to do until the disk is back.
TEST_F(ArchiveIdentityRun, ServersStartedFromTwoFoldersShareOneMemory) {
  Configure();
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(RecordsBeyond(0)) << server_->LogText();
  StopCleanly();
  const std::map<std::string, std::int64_t> recorded = Fragments();

  ASSERT_TRUE(disk_->Unmount());
  ASSERT_TRUE(Start(dir_.File("b"), dir_.File("home"), ""));
  const std::string why = local_arc::NotTheArchiveText(local_arc::kFolderEmpty);
  EXPECT_TRUE(StateBecomes("archive unavailable: " + why));
  EXPECT_EQ(LinesWith("Archive 1 is unavailable: archive " + disk_->Folder() + ": " + why), 1u) << server_->LogText();
  EXPECT_TRUE(std::filesystem::is_empty(disk_->Folder()));

  ASSERT_TRUE(disk_->Mount());
  EXPECT_TRUE(StateBecomes("recording"));
  EXPECT_TRUE(RecordsBeyond(recorded.size()));
  StopCleanly();
  EXPECT_EQ(Memories(), std::vector<std::string>{dir_.File("home/.KorvaneServer/") + kMemoryName});
}

// A data directory that cannot be written (HOME on a read-only tmpfs): the
// camera records all the same, its state says that its archive is not
// protected and why, and the log says it in one ERROR.
TEST_F(ArchiveIdentityRun, AnUnwritableDataDirectoryLeavesRecordingOnButUnprotected) {
  const std::string home = dir_.File("home");
  test_support::ReadOnlyDisk readOnly(home);
  if (!readOnly.Usable()) GTEST_SKIP() << readOnly.Why();
  Configure();
  ASSERT_TRUE(Start(dir_.File("a"), home, ""));
  const std::string why = "cannot make " + home + "/.KorvaneServer: " + std::strerror(EROFS);
  // The log names the folder; the state, which every viewer reads, says it in words.
  EXPECT_TRUE(
      StateBecomes("recording (unprotected: the archive's identity cannot be remembered: the memory file's "
                   "folder cannot be made (" +
                   std::string(std::strerror(EROFS)) + "))"));
  // Long enough for the folder checks, every 5 s, to have tried it again.
  EXPECT_TRUE(RecordsBeyond(4));
  EXPECT_EQ(LinesWith("The archives' identities cannot be remembered (" + why + ")"), 1u) << server_->LogText();
  StopCleanly();
  EXPECT_TRUE(Memories().empty());
}

// The disk goes while the camera records (umount -l): the camera says so,
// the fragment held is closed, and once the disk is mounted again recording
// goes on beside the earlier fragments, each whole and indexed.
TEST_F(ArchiveIdentityRun, ADiskLazilyUnmountedWhileRecordingIsNoticedAndUsedAgainOnceBack) {
  Configure();
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(StateBecomes("recording"));
  ASSERT_TRUE(RecordsBeyond(1)) << server_->LogText();
  ASSERT_TRUE(disk_->UnmountLazily());
  EXPECT_TRUE(StateBecomes("archive unavailable: " + local_arc::NotTheArchiveText(local_arc::kFolderEmpty)));
  EXPECT_EQ(LinesWith("Archive 1 is closed: its folder can no longer be recorded into"), 1u) << server_->LogText();
  const std::map<std::string, std::int64_t> recorded = Fragments();
  EXPECT_TRUE(std::filesystem::is_empty(disk_->Folder()));

  ASSERT_TRUE(disk_->Mount());
  EXPECT_TRUE(StateBecomes("recording"));
  EXPECT_TRUE(RecordsBeyond(recorded.size()));
  StopCleanly();
  const std::map<std::string, std::int64_t> after = Fragments();
  local_arc::ArchiveLimits readOnly;
  readOnly.readOnly = true;
  std::map<std::string, std::int64_t> indexed;
  for (const local_arc::FragmentInfo& row :
       local_arc::Archive(disk_->Disk(), readOnly).Fragments("1", 1, 0, INT64_MAX)) {
    indexed[row.path] = row.size;
  }
  for (const auto& [path, size] : recorded) {
    EXPECT_EQ(after.count(path) ? after.at(path) : -1, size) << path;
    EXPECT_EQ(indexed.count(path) ? indexed.at(path) : -1, size) << path;
  }
}

// Started again with a free-space floor beyond its disk (an extra digit, or
// MiB taken for KiB): the archive is refused with the key and the value in
// one ERROR and in the camera's state, and every fragment stays.
TEST_F(ArchiveIdentityRun, AFloorTheDiskCanNeverGiveRemovesNothing) {
  Configure();
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(RecordsBeyond(3)) << server_->LogText();
  StopCleanly();
  const std::map<std::string, std::int64_t> recorded = Fragments();

  Configure("", "100000000");
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  const std::string why =
      "\"criticalAvailDiskSpace\": 100000000 (MiB) is not below the size of the archive's disk (64 MiB): no removal "
      "could keep that much free; nothing is removed, set a smaller floor";
  EXPECT_TRUE(StateBecomes("archive unavailable: " + why));
  EXPECT_EQ(LinesWith("Archive 1 is unavailable: " + why), 1u) << server_->LogText();
  StopCleanly();
  EXPECT_EQ(Fragments(), recorded);
}

// Fragments of a camera of the test's own ("9"), a day old and `mib` MiB in
// all, written into the archive at the folder: what a disk that filled over
// time holds.
void FillWithOldFragments(const std::string& folder, int mib) {
  local_arc::ArchiveLimits limits;
  limits.maxFragmentDurationUs = 5'000'000;
  const auto archive = std::make_shared<local_arc::Archive>(folder, limits);
  const std::int64_t dayAgoUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      86'400'000'000;
  const local_arc::FragmentHead head = test_support::MakeRecordedHead("9", 1, dayAgoUs);
  local_arc::StreamWriter writer(archive, "9", 1);
  writer.Begin(head);
  const std::string picture(1 << 20, 'p');
  for (int second = 0; second < mib; ++second) {
    local_arc::Packet packet;
    packet.keyFrame = true;
    packet.decodeUs = head.originUs + second * std::int64_t{1'000'000};
    packet.presentUs = packet.decodeUs;
    packet.data = reinterpret_cast<const std::uint8_t*>(picture.data());
    packet.size = picture.size();
    writer.Write(packet, dayAgoUs + second * std::int64_t{1'000'000});
  }
}

// The archive's folder is its disk's mount point, on a smaller system disk,
// and takes its entire disk; the server starts before the disk is mounted
// (a USB disk mounted at login). The bare mount point is refused; once the
// disk is there the archive opens measured on its own disk: nothing of it
// goes for the size of the disk under the mount point.
TEST_F(ArchiveIdentityRun, AnEntireDiskMountedLateLosesNothing) {
  // The system disk: 100 MiB, of which an archive on it would keep 90.
  const test_support::MountedDisk system(dir_.File("system"), dir_.File("system shown"), "size=100m");
  if (!system.Usable()) GTEST_SKIP() << system.Why();
  const std::string mountPoint = dir_.File("system/usb");
  disk_.emplace(dir_.File("usb disk"), mountPoint, "size=1g");
  if (!disk_->Usable()) GTEST_SKIP() << disk_->Why();
  Configure("", "-1", mountPoint, true);
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(RecordsBeyond(0)) << server_->LogText();
  StopCleanly();
  FillWithOldFragments(disk_->Disk(), 95);
  const std::map<std::string, std::int64_t> before = Fragments();
  ASSERT_GT(before.size(), 15u);

  ASSERT_TRUE(disk_->Unmount());
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  EXPECT_TRUE(StateBecomes("archive unavailable: " + local_arc::NotTheArchiveText(local_arc::kFolderEmpty)));
  EXPECT_TRUE(std::filesystem::is_empty(mountPoint));
  ASSERT_TRUE(disk_->Mount());
  EXPECT_TRUE(StateBecomes("recording"));
  EXPECT_TRUE(RecordsBeyond(before.size()));
  StopCleanly();
  const std::map<std::string, std::int64_t> after = Fragments();
  std::size_t kept = 0;
  for (const auto& [path, size] : before) kept += after.count(path) > 0 && after.at(path) == size;
  std::cout << "fragments before the late mount: " << before.size() << ", kept after it: " << kept << std::endl;
  EXPECT_EQ(kept, before.size());
  EXPECT_EQ(LinesWith(" removed "), 0u) << server_->LogText();
}

// The archive's folder below the mount point of its disk, which is mounted
// after the start: its disk cannot be measured, said, and it is tried again
// like every archive not there, so that it records within a try of the
// mount; nothing is made at the bare mount point meanwhile.
TEST_F(ArchiveIdentityRun, AnEntireDiskBelowAMountPointRecordsOnceMounted) {
  disk_.emplace(dir_.File("usb disk"), dir_.File("usb"), "size=200m");
  if (!disk_->Usable()) GTEST_SKIP() << disk_->Why();
  ASSERT_TRUE(utils::MakeDirectory(disk_->Disk() + "/archive"));
  ASSERT_TRUE(disk_->Unmount());
  const std::string folder = dir_.File("usb/archive");
  Configure("", "-1", folder, true);
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  EXPECT_TRUE(StateBecomes("archive unavailable: \"useEntireDisk\": true, but the size of the disk of `" + folder +
                           "' cannot be read (No such file or directory)"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("usb")));
  ASSERT_TRUE(disk_->Mount());
  const auto mounted = std::chrono::steady_clock::now();
  EXPECT_TRUE(RecordsBeyond(0)) << server_->LogText();
  std::cout << "recording "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mounted).count()
            << " ms after the mount" << std::endl;
  StopCleanly();
}

// A link on the archive's path turned while the server records, to an
// empty folder or to another archive: the camera says where the path leads
// and nothing is written there; led back, the archive records again.
TEST_F(ArchiveIdentityRun, ALinkTurnedElsewhereWhileRecordingIsNeverFollowed) {
  const std::string link = dir_.File("link");
  ASSERT_EQ(::symlink(disk_->Folder().c_str(), link.c_str()), 0);
  const std::string empty = utils::CanonicalFolder(dir_.File("empty"));
  ASSERT_TRUE(utils::MakeDirectory(empty));
  const std::string another = utils::CanonicalFolder(dir_.File("another"));
  ASSERT_FALSE(local_arc::Archive(another, local_arc::ArchiveLimits()).Identity().empty());
  const auto pointTo = [&](const std::string& target) {
    return ::unlink(link.c_str()) == 0 && ::symlink(target.c_str(), link.c_str()) == 0;
  };
  Configure("", "-1", link);
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(StateBecomes("recording"));
  const struct {
    std::string target;
    local_arc::NotTheArchive_t why;
  } cases[] = {{empty, local_arc::kFolderEmpty}, {another, local_arc::kAnotherArchive}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.target);
    const std::string there = test_support::ReadFile(test.target + "/archive.id");
    ASSERT_TRUE(RecordsBeyond(Fragments().size())) << server_->LogText();
    ASSERT_TRUE(pointTo(test.target));
    EXPECT_TRUE(StateBecomes("archive unavailable: " + local_arc::NotTheArchiveElsewhereText(test.why, test.target)));
    const std::size_t recorded = Fragments().size();
    ASSERT_TRUE(pointTo(disk_->Folder()));
    EXPECT_TRUE(StateBecomes("recording"));
    EXPECT_TRUE(RecordsBeyond(recorded));
    EXPECT_EQ(test_support::ReadFile(test.target + "/archive.id"), there);
  }
  StopCleanly();
  EXPECT_TRUE(std::filesystem::is_empty(empty));
}

// The walk of a user whose disk is not mounted: the archive recorded, its
// folder left the bare mount point, and the server started with the
// archive's path written otherwise each time. The memory knows the folder
// every time: nothing is made or recorded in it, and it keeps one member.
TEST_F(ArchiveIdentityRun, EverySpellingOfAnUnmountedDisksFolderIsRefused) {
  Configure();
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(RecordsBeyond(0)) << server_->LogText();
  StopCleanly();
  const std::string memory = dir_.File("home/.KorvaneServer/") + kMemoryName;
  const std::string remembered = test_support::ReadFile(memory);
  ASSERT_NE(remembered.find("\"" + utils::CanonicalFolder(disk_->Folder()) + "\""), std::string::npos) << remembered;

  ASSERT_TRUE(disk_->Unmount());
  ASSERT_EQ(::symlink(disk_->Folder().c_str(), dir_.File("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Path().c_str(), dir_.File("on-the-way").c_str()), 0);
  const std::string spellings[] = {disk_->Folder() + "/",      dir_.Path() + "//archive",
                                   dir_.Path() + "/./archive", dir_.File("a/../archive"),
                                   dir_.File("link"),          dir_.File("on-the-way/archive")};
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    Configure("", "-1", spelling);
    ASSERT_TRUE(Start(dir_.File("b"), dir_.File("home"), ""));
    EXPECT_TRUE(StateBecomes("archive unavailable: " + local_arc::NotTheArchiveText(local_arc::kFolderEmpty)));
    StopCleanly();
    EXPECT_TRUE(std::filesystem::is_empty(disk_->Folder()));
    EXPECT_EQ(test_support::ReadFile(memory), remembered);
  }
}

// An error of the archive's disk turns its file system read-only while the
// camera records: its state says why, as at a start on such a disk, not a
// bare "archive unavailable".
TEST_F(ArchiveIdentityRun, ADiskTurnedReadOnlyWhileRecordingSaysWhy) {
  const test_support::Ext4Disk ext4(dir_.File("ext4.img"), dir_.File("ext4"), 32, 5);
  if (!ext4.Usable()) GTEST_SKIP() << ext4.Why();
  const std::string folder = ext4.Folder() + "/archive";
  Configure("", "-1", folder);
  ASSERT_TRUE(Start(dir_.File("a"), dir_.File("home"), ""));
  ASSERT_TRUE(StateBecomes("recording"));
  ASSERT_TRUE(ext4.FailWithAnError());
  const std::string why = "the archive folder " + folder + " cannot be written: " + std::strerror(EROFS);
  EXPECT_TRUE(StateBecomes("archive unavailable: " + why));
  EXPECT_EQ(LinesWith("Archive 1 is unavailable: " + why), 1u) << server_->LogText();
  StopCleanly();
}

}  // namespace
