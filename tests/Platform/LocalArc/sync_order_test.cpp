// What reaches the disk before a fragment is indexed, and a disk turned
// read-only behind access(). A program of its own: it replaces the system's
// fsync and openat.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_calls.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/utils/file.h"
#include "recorded_stream.h"
#include "spin_until.h"
#include "store.h"
#include "test_paths.h"

namespace {

constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

void Record(local_arc::StreamWriter& writer, const std::string& camera) {
  const std::vector<test_support::RecordedPacket> packets = test_support::MakeRecordedStream(2);
  writer.Begin(test_support::MakeRecordedHead(camera, 1, kStartUs));
  for (const test_support::RecordedPacket& packet : packets) {
    writer.Write(packet.View(), kStartUs + packet.decodeUs + 50'000);
  }
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  const auto found = std::find(calls.begin(), calls.end(), call);
  return found == calls.end() ? -1 : found - calls.begin();
}

// The fragment, then its folder, reach the disk before the index is written;
// a fragment whose last sync fails keeps the row of its open time, which
// claims what an earlier sync put on the disk, until the next start reads
// the rest.
TEST(FragmentSync, AFragmentAndItsFolderAreSyncedBeforeItsRow) {
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  auto archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
  std::vector<local_arc::FragmentInfo> openRows;
  {
    local_arc::StreamWriter writer(archive, "cam", 1);
    Record(writer, "cam");
    const test_support::FileCallRecorder recorder;
    writer.End();
    const std::vector<local_arc::FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
    ASSERT_EQ(rows.size(), 1u);
    const std::string fragment = RealPath(folder + "/" + rows[0].path);
    const std::vector<std::string> calls = recorder.Calls();
    const std::ptrdiff_t file = IndexOf(calls, "fsync " + fragment);
    const std::ptrdiff_t directory = IndexOf(calls, "fsync " + fragment.substr(0, fragment.rfind('/')));
    ASSERT_GE(file, 0) << ::testing::PrintToString(calls);
    EXPECT_GT(directory, file) << ::testing::PrintToString(calls);
    for (std::ptrdiff_t i = 0; i < directory; ++i) {
      EXPECT_EQ(calls[static_cast<std::size_t>(i)].find("archive.db"), std::string::npos) << calls[i];
    }
  }
  {
    local_arc::StreamWriter writer(archive, "other", 1);
    Record(writer, "other");
    openRows = archive->Fragments("other", 1, 0, kAll);
    test_support::FileCallRecorder recorder;
    recorder.FailNextFsync(EIO);
    try {
      writer.End();
      ADD_FAILURE() << "a failed sync was taken for a success";
    } catch (const local_arc::ArchiveError& e) {
      EXPECT_EQ(e.Error(), EIO) << e.what();
    }
    EXPECT_FALSE(writer.IsOpen());
  }
  ASSERT_EQ(openRows.size(), 1u);
  const std::vector<local_arc::FragmentInfo> rows = archive->Fragments("other", 1, 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size, openRows[0].size);
  archive.reset();
  archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
  const std::vector<local_arc::FragmentInfo> after = archive->Fragments("other", 1, 0, kAll);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GT(after[0].size, openRows[0].size);
  EXPECT_GT(after[0].endUs, openRows[0].endUs);
}

// While a fragment is open, it reaches the disk once a second of the
// writer's clock, and its row, which readers follow, claims only what such
// a sync put there.
TEST(FragmentSync, TheOpenFragmentIsSyncedEverySecondBeforeItsRowClaimsIt) {
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const auto archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
  const std::vector<test_support::RecordedPacket> packets = test_support::MakeRecordedStream(6);
  local_arc::StreamWriter writer(archive, "cam", 1);
  writer.Begin(test_support::MakeRecordedHead("cam", 1, kStartUs));
  const test_support::FileCallRecorder recorder;
  std::string fragment;
  std::int64_t syncedBytes = 0;  // the file's size at its latest sync
  std::size_t syncs = 0;
  for (const test_support::RecordedPacket& packet : packets) {
    writer.Write(packet.View(), kStartUs + packet.decodeUs + 50'000);
    const std::vector<std::string> calls = recorder.Calls();
    const std::vector<local_arc::FragmentInfo> rows = archive->Fragments("cam", 1, 0, kAll);
    if (fragment.empty() && !rows.empty()) fragment = RealPath(folder + "/" + rows[0].path);
    if (fragment.empty()) continue;
    const std::size_t now =
        static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
          return call == "fdatasync " + fragment || call == "fsync " + fragment;
        }));
    if (now > syncs) syncedBytes = static_cast<std::int64_t>(test_support::ReadFile(fragment).size());
    syncs = now;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LE(rows[0].size, syncedBytes) << "the row claims more than was synced";
  }
  // Six seconds of the clock: a sync in each but the first.
  EXPECT_GE(syncs, 5u);
}

// Fragments that close together are indexed in one commit of the index,
// each synced before it: the writers that close while the index is busy
// queue their rows, and the next commit takes them all.
TEST(FragmentSync, FragmentsThatCloseTogetherAreCommittedTogether) {
  constexpr int kStreams = 6;
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const auto archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
  std::vector<std::unique_ptr<local_arc::StreamWriter>> writers;
  for (int i = 0; i < kStreams; ++i) {
    const std::string camera = "cam" + std::to_string(i);
    writers.push_back(std::make_unique<local_arc::StreamWriter>(archive, camera, 1));
    Record(*writers.back(), camera);
  }
  local_arc::Store& store = local_arc::ArchiveAccess::StoreOf(*archive);
  const test_support::FileCallRecorder recorder;
  std::vector<std::thread> closes;
  {
    // As a commit in progress would: every close queues meanwhile.
    const std::unique_lock<std::mutex> busy = store.HoldWriters();
    for (auto& writer : writers) closes.emplace_back([&writer] { writer->End(); });
    EXPECT_TRUE(test_support::SpinUntil([&] { return store.QueuedRows() == kStreams; }));
  }
  for (std::thread& close : closes) close.join();

  const std::vector<std::string> calls = recorder.Calls();
  const std::string database = RealPath(folder) + "/archive.db";
  std::vector<std::ptrdiff_t> commits;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "fsync " + database || calls[i] == "fdatasync " + database) {
      commits.push_back(static_cast<std::ptrdiff_t>(i));
    }
  }
  EXPECT_EQ(commits.size(), 1u) << ::testing::PrintToString(calls);
  ASSERT_FALSE(commits.empty());
  for (int i = 0; i < kStreams; ++i) {
    const std::vector<local_arc::FragmentInfo> rows = archive->Fragments("cam" + std::to_string(i), 1, 0, kAll);
    ASSERT_EQ(rows.size(), 1u) << i;
    const std::ptrdiff_t synced = IndexOf(calls, "fsync " + RealPath(folder + "/" + rows[0].path));
    EXPECT_GE(synced, 0) << i;
    EXPECT_LT(synced, commits.front()) << i;
  }
}

// A disk that an error turned read-only, whose file system still answers
// access() as writable (ext4's errors=remount-ro on newer kernels): the
// archive's write probe finds it, the opening refuses the folder and the
// check of an open archive says it, each with the errno, where access()
// alone would pass it.
TEST(WriteProbe, ADiskTurnedReadOnlyBehindAccessIsFound) {
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const auto archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
  {
    local_arc::StreamWriter writer(archive, "cam", 1);
    Record(writer, "cam");
  }
  test_support::FileCallRecorder calls;
  calls.RefuseUnnamedFiles(EROFS);
  ASSERT_EQ(::access(folder.c_str(), W_OK), 0);
  const std::string why = "the archive folder " + folder + " cannot be written: " + std::strerror(EROFS);
  try {
    archive->CheckFolder();
    ADD_FAILURE() << "not found";
  } catch (const local_arc::ArchiveError& e) {
    EXPECT_EQ(e.Error(), EROFS);
    EXPECT_EQ(std::string(e.what()), why);
  }
  const std::string other = dir.File("other");
  try {
    local_arc::Archive(other, local_arc::ArchiveLimits());
    ADD_FAILURE() << "opened";
  } catch (const local_arc::ArchiveError& e) {
    EXPECT_EQ(e.Error(), EROFS);
  }
  EXPECT_FALSE(utils::IsFileExists(other + "/archive.id"));
  calls.RefuseUnnamedFiles(0);
  EXPECT_NO_THROW(archive->CheckFolder());
}

}  // namespace
