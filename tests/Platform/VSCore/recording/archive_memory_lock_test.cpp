// The memory of archives that two servers share, against a writer coming in
// at the moments that count: the file replaced right after it was written,
// and a damaged file set aside while another server writes. The rename
// between them is where the other writer is let in.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "file_calls.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/utils/file.h"
#include "recording_engine.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

constexpr char kIdentity[] = "0123456789abcdef0123456789abcdef";

// Whether a process waits for the flock of the file (/proc/locks lists a
// waiter with "->" and the file's device and inode).
bool AnotherWaitsForTheLock(const std::string& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long>(status.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(id) != std::string::npos) return true;
  }
  return false;
}

class ArchiveMemoryLock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(utils::MakeDirectories(dir_.File("data"))); }
  std::string Folder(const std::string& name) const { return utils::CanonicalFolder(dir_.File(name)); }

  test_support::TempDir dir_;
  const std::string file_ = dir_.File("data/archive-identities.json");
};

// A writer that takes no lock (an older server) replaces the memory between
// the write and its check: the entry is missing, and that is given back and
// said in an ERROR, never taken for remembered.
TEST_F(ArchiveMemoryLock, AnEntryReplacedRightAfterItsWriteIsSaidToBeMissing) {
  const std::string folder = Folder("archive");
  vs_core::ArchiveMemory memory(file_);
  test_support::FileCallRecorder calls;
  calls.AfterRename(file_, [this] { std::ofstream(file_) << "{}\n"; });
  test_support::LogCapture log;
  const std::string why = memory.Remember(folder, kIdentity, "{u}");
  EXPECT_EQ(why, "the entry of " + folder + " is missing from " + file_ + " after it was written");
  EXPECT_TRUE(log.Contains("The archives' identities cannot be remembered (" + why + ")"))
      << ::testing::PrintToString(log.Messages());
  // Written again, undisturbed: remembered.
  EXPECT_EQ(memory.Remember(folder, kIdentity, "{u}"), "");
  EXPECT_EQ(test_support::ParseJson(test_support::ReadFile(file_))[folder]["identity"], kIdentity);
}

// A server finds the memory damaged and sets it aside while another server
// writes its own archive into it: the other waits for the lock, so what it
// wrote is never what is set aside, and both archives are remembered.
TEST_F(ArchiveMemoryLock, ADamagedMemoryIsSetAsideWhileAnotherServerWrites) {
  const std::string damaged = "{\"/a\": ";
  std::ofstream(file_) << damaged;
  const std::string ours = Folder("ours");
  const std::string identity = local_arc::Archive(ours, local_arc::ArchiveLimits()).Identity();
  const std::string theirs = Folder("theirs");
  vs_core::ArchiveMemory first(file_);
  vs_core::ArchiveMemory second(file_);
  std::thread other;
  std::atomic<bool> written{false};
  std::string why = "not written";
  test_support::FileCallRecorder calls;
  calls.BeforeRename(file_ + ".damaged", [&] {
    other = std::thread([&] {
      why = second.Remember(theirs, kIdentity, "{theirs}");
      written = true;
    });
    // It has written, or it waits for the lock: under way either way.
    EXPECT_TRUE(test_support::SpinUntil([&] { return written || AnotherWaitsForTheLock(file_ + ".lock"); }));
  });
  std::string unprotected;
  EXPECT_EQ(first.Open(ours, "{ours}", local_arc::ArchiveLimits(), &unprotected)->Identity(), identity);
  ASSERT_TRUE(other.joinable());
  other.join();
  EXPECT_EQ(unprotected, "");
  EXPECT_EQ(why, "");
  const Json::Value memory = test_support::ParseJson(test_support::ReadFile(file_));
  EXPECT_EQ(memory[ours]["identity"], identity) << memory.toStyledString();
  EXPECT_EQ(memory[theirs]["identity"], kIdentity) << memory.toStyledString();
  EXPECT_EQ(test_support::ReadFile(file_ + ".damaged"), damaged);
}

}  // namespace
