// What reaches the disk before a fragment is indexed. A program of its own:
// it replaces the system's fsync.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "file_calls.h"
#include "platform/videoarchive/archive.h"
#include "recorded_stream.h"
#include "test_paths.h"

namespace {

// Checks in which order data is synced when a stream writer ends a fragment, and what remains when
// a sync fails. Record fills a writer but leaves it open, so the recorder, created afterwards,
// sees the calls of End and not those of the recording. The first block looks up the positions of
// the fragment and its folder in that list; the second makes a sync fail, and the archive is then
// opened anew on the same folder to find the fragment.
constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

// The calls are compared as text, so symbolic links in the temporary path are resolved first; a
// path that cannot be resolved is returned unchanged.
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
  // With -1 for a missing call, the checks on the file and on the folder both fail when their sync
  // never happened.
  return found == calls.end() ? -1 : found - calls.begin();
}

// The fragment, then its folder, reach the disk before the index is written;
// a fragment whose sync fails gets no row until the next start finds it.
TEST(FragmentSync, AFragmentAndItsFolderAreSyncedBeforeItsRow) {
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  auto archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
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
    // No call ahead of the folder's sync may touch the database, since a row could then outlive
    // the fragment it names.
    for (std::ptrdiff_t i = 0; i < directory; ++i) {
      EXPECT_EQ(calls[static_cast<std::size_t>(i)].find("archive.db"), std::string::npos) << calls[i];
    }
  }
  {
    local_arc::StreamWriter writer(archive, "other", 1);
    Record(writer, "other");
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
  EXPECT_TRUE(archive->Fragments("other", 1, 0, kAll).empty());
  // The old archive is let go before the new one opens the folder.
  archive.reset();
  archive = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
  EXPECT_EQ(archive->Fragments("other", 1, 0, kAll).size(), 1u);
}

}  // namespace
