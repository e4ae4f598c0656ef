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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loopback_rtsp_server.h"
#include "mounted_disk.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/utils/file.h"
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
  // path the disk's folder unless given), in fragments of 2 s; the data
  // directory "cwd" when one is given.
  void Configure(const std::string& cwd = "", const std::string& floorMiB = "-1", std::string path = "") {
    if (path.empty()) path = disk_->Folder();
    std::ofstream(config_) << R"({"system": {"cloudConfig": false, "timezone": "UTC")"
                           << (cwd.empty() ? "" : R"(, "cwd": ")" + cwd + "\"") << R"(},
      "logging": {"path": ")"
                           << log_ << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                           << path << R"(", "useArchive": true, "maxFragmentDuration": 2,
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
