// Stand-ins for the system's fsync, fdatasync and rename that record each call, for
// tests of what reaches the disk and in which order, and that let another
// writer in at a rename; and for openat, to refuse files without a name as
// a disk turned read-only does. Linking file_calls.cpp
// (the FileCalls library) into a test program replaces these functions for
// the whole program: they pass every call on to the system, and record it
// while a recorder lives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

class FileCallRecorder {
 public:
  // One recorder at a time.
  FileCallRecorder();
  ~FileCallRecorder();
  FileCallRecorder(const FileCallRecorder&) = delete;
  FileCallRecorder& operator=(const FileCallRecorder&) = delete;

  // "fsync PATH", "fdatasync PATH" (the path of the descriptor) and
  // "rename FROM TO", in order.
  std::vector<std::string> Calls() const;
  // The next fsync fails with the error instead of reaching the system (it is
  // recorded all the same).
  void FailNextFsync(int error);
  // Calls `call` on the renaming thread once, right before or right after
  // the next rename onto `to` (exactly as the caller names it), for another
  // writer to come in there. Renames that `call` makes pass on.
  void BeforeRename(const std::string& to, std::function<void()> call);
  void AfterRename(const std::string& to, std::function<void()> call);
  // Files without a name (openat with O_TMPFILE) are refused with the error
  // from now on (0: made again), as a file system that an error turned
  // read-only refuses them, which access() still calls writable.
  void RefuseUnnamedFiles(int error);

  // Whether the file was replaced as a crash cannot tear it: a temporary file
  // beside it was flushed, then renamed over it, then the directory flushed.
  ::testing::AssertionResult ReplacedAtomically(const std::string& path) const;
};

}  // namespace test_support
