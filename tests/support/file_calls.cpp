/*
 * Defines fsync, fdatasync, openat and rename itself, so that the program's calls land here before
 * the C library's versions. Each wrapper consults one shared Recording under its mutex, notes or
 * refuses the call while a recorder is active, and otherwise passes it on. FileCallRecorder
 * switches the recording on and off and arms failures and rename hooks; ReplacedAtomically then
 * judges the order of the recorded lines.
 */
#include "file_calls.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

struct Recording {
  std::mutex mutex;
  bool active = false;
  // An errno value, used up by one fsync; 0 means none.
  int failNextFsync = 0;
  // An errno value too, but it stays in force until it is set again or a new recorder starts.
  int refuseUnnamedFiles = 0;
  std::vector<std::string> calls;
  // By the rename's target: what to call before it, and after it.
  std::map<std::string, std::function<void()>> before;
  std::map<std::string, std::function<void()>> after;
};

// The call waiting for a rename onto `to`, taken out so that it runs once.
std::function<void()> TakeCall(std::map<std::string, std::function<void()>>& calls, const char* to) {
  const auto found = calls.find(to);
  if (found == calls.end()) return nullptr;
  // Moved out before the erase, which destroys the entry.
  std::function<void()> call = std::move(found->second);
  calls.erase(found);
  return call;
}

// Built at first use, so a wrapper called during static initialisation finds it ready.
Recording& TheRecording() {
  static Recording recording;
  return recording;
}

// RTLD_NEXT looks past this object; an ordinary lookup could return the wrapper itself and recurse
// without end.
template <class F>
F Next(const char* name) {
  void* function = ::dlsym(RTLD_NEXT, name);
  if (function == nullptr) std::abort();
  return reinterpret_cast<F>(function);
}

// The link gives the file's name at the moment of the call, so a flush before a rename is listed
// under the temporary name. readlink adds no terminating zero, hence the explicit size.
std::string PathOf(int fd) {
  char link[PATH_MAX];
  const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof(link));
  return size < 0 ? "fd " + std::to_string(fd) : std::string(link, static_cast<std::size_t>(size));
}

// The directory of a path as a descriptor's link names it: without symbolic
// links or dots.
std::string RealDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/tmp/a.txt" gives "/tmp".
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  return ::realpath(directory.c_str(), resolved) != nullptr ? resolved : directory;
}

// The path as a descriptor's link names it.
std::string RealPath(const std::string& path) {
  // Only the directory is resolved, since the file itself may be gone, as a temporary is once
  // renamed.
  const std::string directory = RealDirectory(path);
  const std::size_t slash = path.rfind('/');
  return (directory == "/" ? "" : directory) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto system = Next<int (*)(int)>("fsync");
  Recording& recording = TheRecording();
  {
    // The lock ends before the real call, so a slow flush does not hold up other threads'
    // wrappers.
    std::lock_guard<std::mutex> lock(recording.mutex);
    if (recording.active) {
      recording.calls.push_back("fsync " + PathOf(fd));
      if (recording.failNextFsync != 0) {
        errno = recording.failNextFsync;
        recording.failNextFsync = 0;
        return -1;
      }
    }
  }
  return system(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto system = Next<int (*)(int)>("fdatasync");
  Recording& recording = TheRecording();
  {
    std::lock_guard<std::mutex> lock(recording.mutex);
    if (recording.active) recording.calls.push_back("fdatasync " + PathOf(fd));
  }
  return system(fd);
}

extern "C" int openat(int at, const char* path, int flags, ...) {
  static const auto system = Next<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  // The mode argument is there to be read only with these flags. O_TMPFILE shares a bit with
  // O_DIRECTORY on Linux, so the whole value is compared; a plain bit test would also match
  // directory opens.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    Recording& recording = TheRecording();
    std::lock_guard<std::mutex> lock(recording.mutex);
    if (recording.active && recording.refuseUnnamedFiles != 0) {
      errno = recording.refuseUnnamedFiles;
      return -1;
    }
  }
  return system(at, path, flags, mode);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto system = Next<int (*)(const char*, const char*)>("rename");
  Recording& recording = TheRecording();
  std::function<void()> before;
  std::function<void()> after;
  {
    std::lock_guard<std::mutex> lock(recording.mutex);
    if (recording.active) {
      recording.calls.push_back(std::string("rename ") + from + " " + to);
      // Hooks are taken under the lock but run outside it: a hook that renames a file or uses the
      // recorder would otherwise lock the same mutex twice.
      before = TakeCall(recording.before, to);
      after = TakeCall(recording.after, to);
    }
  }
  if (before) before();
  const int result = system(from, to);
  // The hook may change errno, so the rename's own value is kept and put back. The hook runs even
  // if the rename failed.
  const int error = errno;
  if (after) after();
  errno = error;
  return result;
}

namespace test_support {

FileCallRecorder::FileCallRecorder() {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  if (recording.active) throw std::logic_error("one FileCallRecorder at a time");
  recording.active = true;
  recording.failNextFsync = 0;
  recording.refuseUnnamedFiles = 0;
  recording.calls.clear();
  recording.before.clear();
  recording.after.clear();
}

FileCallRecorder::~FileCallRecorder() {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  recording.active = false;
  // Hooks that were not used are dropped, as they may refer to locals of the test that is ending.
  recording.before.clear();
  recording.after.clear();
}

std::vector<std::string> FileCallRecorder::Calls() const {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  return recording.calls;
}

void FileCallRecorder::FailNextFsync(int error) {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  recording.failNextFsync = error;
}

void FileCallRecorder::RefuseUnnamedFiles(int error) {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  recording.refuseUnnamedFiles = error;
}

// The target must be spelled as the code under test passes it to rename; a second hook for the
// same target replaces the first.
void FileCallRecorder::BeforeRename(const std::string& to, std::function<void()> call) {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  recording.before[to] = std::move(call);
}

void FileCallRecorder::AfterRename(const std::string& to, std::function<void()> call) {
  Recording& recording = TheRecording();
  std::lock_guard<std::mutex> lock(recording.mutex);
  recording.after[to] = std::move(call);
}

::testing::AssertionResult FileCallRecorder::ReplacedAtomically(const std::string& path) const {
  const std::vector<std::string> calls = Calls();
  std::string shown;
  for (const std::string& call : calls) shown += "\n  " + call;
  const std::string renameTail = " " + path;
  const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.rfind("rename ", 0) == 0 && call.size() > renameTail.size() &&
           call.compare(call.size() - renameTail.size(), renameTail.size(), renameTail) == 0;
  });
  if (renamed == calls.end()) return ::testing::AssertionFailure() << "nothing renamed to " << path << shown;
  // For "rename /d/a.tmp /d/a", 20 characters, this takes 20 - 7 - 5 = 8 from position 7:
  // "/d/a.tmp".
  const std::string temporary = renamed->substr(7, renamed->size() - 7 - renameTail.size());
  if (RealDirectory(temporary) != RealDirectory(path) || temporary == path)
    return ::testing::AssertionFailure() << "renamed from " << temporary << ", not from beside it" << shown;
  // Only entries before the rename count, and only fsync: an fdatasync line does not match.
  // RealPath gives the spelling that PathOf recorded.
  if (std::find(calls.begin(), renamed, "fsync " + RealPath(temporary)) == renamed)
    return ::testing::AssertionFailure() << temporary << " not flushed before the rename" << shown;
  // The new name is durable only once its directory is flushed, so this search starts at the
  // rename.
  if (std::find(renamed, calls.end(), "fsync " + RealDirectory(path)) == calls.end())
    return ::testing::AssertionFailure() << "the directory not flushed after the rename" << shown;
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
