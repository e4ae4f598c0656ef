/*
 * Gives access to files and directories: an owning File handle, whole-file reading and writing,
 * status queries, directory listing and rotation, and path resolution. Most functions report
 * failure through their result and leave the reason in errno, while WriteFileAtomic throws. An
 * atomic save writes a locked temporary file beside the target and renames it over the target,
 * after clearing away temporaries left by writers that died. Those steps depend on each other
 * through the lock and the form of the temporary name, so they have to change together.
 */
#include "platform/vscore/utils/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/vscore/utils/error.h"

namespace utils {

namespace {

// Descriptors are always closed on exec. With neither kRead nor kWrite given, the file opens for
// reading.
int ToOpenFlags(int flags) {
  int result = O_CLOEXEC;
  const bool read = (flags & File::kRead) != 0;
  const bool write = (flags & File::kWrite) != 0;
  result |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (flags & File::kCreate) result |= O_CREAT;
  if (flags & File::kAppend) result |= O_APPEND;
  if (flags & File::kTruncate) result |= O_TRUNC;
  if (flags & File::kNoFollow) result |= O_NOFOLLOW;
  if (flags & File::kExclusive) result |= O_EXCL;
  if (flags & File::kNonBlock) result |= O_NONBLOCK;
  return result;
}

// write may take only part of the data: after 10 of 100 bytes the next round offers the other 90.
// A signal before anything was written just repeats the call.
bool WriteAllToFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int FileTypeOf(mode_t mode) {
  if (S_ISREG(mode)) return kFileTypeRegular;
  if (S_ISDIR(mode)) return kFileTypeDirectory;
  if (S_ISLNK(mode)) return kFileTypeSymlink;
  return kFileTypeOther;
}

}  // namespace

// --------------------------------------------------------------------- File

File::~File() { Close(); }

// The source gives up its descriptor, otherwise both destructors would close it.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // On self-assignment, Close would close the very descriptor that is to be kept.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The file held before is closed even if the new one cannot be opened. mode matters only when a
// file is created, and the umask still narrows it.
bool File::Open(const std::string& path, int flags, mode_t mode) {
  Close();
  int fd;
  do {
    fd = ::open(path.c_str(), ToOpenFlags(flags), mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

void File::Close() {
  if (fd_ >= 0) {
    // Keeps errno, so a caller can still read why an operation failed after the File has gone out
    // of scope.
    const int saved = errno;
    ::close(fd_);
    errno = saved;
    fd_ = -1;
  }
}

// Goes on until everything is written. An error after some bytes returns their count rather than
// -1, so any result other than size means failure.
int File::Write(const void* data, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}

// Makes a single successful read, which may return less than size before the end of the file; 0
// means the end. ReadAll is the one that fills the buffer.
int File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

// A count below size means the end of the file, or an error after some bytes had been read; -1 is
// returned only if nothing was read.
int File::ReadAll(void* buffer, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  char* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}

// Returns the new position from the start of the file, whatever the origin.
long long File::Seek(long long offset, int origin) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  int whence;
  switch (origin) {
    case kSeekBegin: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
  }
  return static_cast<long long>(::lseek(fd_, static_cast<off_t>(offset), whence));
}

// Write has already handed the data to the kernel; this waits until it is on the storage device.
bool File::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

long long File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

// ---------------------------------------------------------- status and I/O

bool GetStatus(const std::string& path, FileStatus* status, bool followLinks) {
  struct stat st;
  // lstat describes a link itself, so kFileTypeSymlink can come only from that branch; stat
  // describes what the link leads to and fails if nothing is there.
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return false;
  if (status) {
    status->type = FileTypeOf(st.st_mode);
    status->size = static_cast<std::uint64_t>(st.st_size);
    status->modifTime = static_cast<std::int64_t>(st.st_mtime);
    // Keeps the permission, set-id and sticky bits and drops the type: 0100644 becomes 0644.
    status->mode = static_cast<unsigned>(st.st_mode & 07777);
    status->uid = static_cast<unsigned>(st.st_uid);
    status->gid = static_cast<unsigned>(st.st_gid);
  }
  return true;
}

// True for whatever has that name, a directory included.
bool IsFileExists(const std::string& path) { return GetStatus(path, nullptr); }

bool IsDirectory(const std::string& path) {
  FileStatus status;
  return GetStatus(path, &status) && status.type == kFileTypeDirectory;
}

// The result is handed over only when the whole file was read; after a failure *data is empty.
bool ReadFile(const std::string& path, std::string* data) {
  if (data) data->clear();
  File file;
  if (!file.Open(path, File::kRead)) return false;
  std::string content;
  // Sized once: growing a string of megabytes chunk by chunk copies it again
  // and again. The size is a hint only, a file that grows still reads whole.
  const long long size = file.Size();
  if (size > 0) content.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    const int n = file.Read(buffer, sizeof(buffer));
    if (n < 0) return false;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (data) *data = std::move(content);
  return true;
}

// Truncates the file in place, so a failure midway leaves it incomplete. WriteFileAtomic keeps the
// old content in that case.
bool WriteFile(const std::string& path, const std::string& data) {
  File file;
  if (!file.Open(path, File::kWrite | File::kCreate | File::kTruncate, 0666)) return false;
  return WriteAllToFd(file.Descriptor(), data.data(), data.size());
}

namespace {

// Temporary files are named ".<name>.tmp-" and twelve lower-case hex digits.
const char kTempMarker[] = ".tmp-";
const std::size_t kTempDigits = 12;

// For "a.json" the prefix ".a.json.tmp-" has 12 characters, so only names of exactly 24 can match.
// CreateTemporary must keep producing this form, or leftovers would not be recognized.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + kTempMarker;
  if (name.size() != prefix.size() + kTempDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An inode number is unique only within its device, so both are compared.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A writer holds a lock on its temporary file from creating it until it has
// renamed it, so a temporary file of this name that nobody locks was left by
// a writer that died mid-save. Such files hold a whole configuration, often
// with passwords: they are removed. Files this process may not open are left.
void RemoveStaleTemporaries(const std::string& directory, const std::string& base) {
  DirReader reader(directory);
  std::string name;
  while (reader.Next(&name)) {
    if (!IsTemporaryOf(name, base)) continue;
    const std::string path = JoinPath(directory, name);
    struct stat named, opened;
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
    // The name may have changed since lstat: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Getting the lock shows that no writer holds the file. The checks after it make sure that the
    // file still has a name and that the path still leads to it, so that unlink does not hit
    // another file that took the name meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 &&
        ::lstat(path.c_str(), &named) == 0 && SameFile(named, opened))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// Creates and locks a fresh temporary file for base in directory; -1 with
// errno set when none can be made.
int CreateTemporary(const std::string& directory, const std::string& base, std::string* temp) {
  // One generator for each thread, so concurrent saves need no lock around it.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[20];
    // The mask keeps 48 bits, which fill at most 12 hex digits, and the format pads shorter
    // numbers with zeros, as IsTemporaryOf expects.
    std::snprintf(suffix, sizeof(suffix), "%012llx", static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    *temp = JoinPath(directory, "." + base + kTempMarker + suffix);
    // O_EXCL makes a name already taken fail instead of opening that file. Mode 0600 keeps the
    // content private until WriteFileAtomic sets the wanted permissions.
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST && errno != EINTR) return -1;
      continue;
    }
    // Between the open and the lock another writer may take the new file for
    // a stale one; then it holds the lock or has already removed the file.
    struct stat st;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A link count of 0 means another writer removed the file before it was locked; the loop
      // then tries a new name.
      if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      return fd;  // no locks on this file system: nobody can take the file either
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// Someone reading path sees either the old content or the new, both whole. The result is a new
// file under that name: a symbolic link at path is replaced, not followed.
void WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode) {
  // The temporary file goes into the target's own directory, because rename cannot move a file to
  // another file system.
  const std::string directory = Dirname(path);
  const std::string base = Basename(path);
  if (base.empty() || base == "/" || base == "." || base == "..")
    throw Error("WriteFileAtomic: invalid file name `" + path + "'", EINVAL);

  RemoveStaleTemporaries(directory, base);
  std::string temp;
  const int fd = CreateTemporary(directory, base, &temp);
  if (fd < 0) throw Error("WriteFileAtomic: cannot create a temporary file for `" + path + "'");

  // Always throws, so the steps below go on only after success. errno is read first, as unlink and
  // close may change it, and the file is removed while its lock is still held.
  auto fail = [&](const std::string& what) {
    const int code = errno;
    ::unlink(temp.c_str());
    ::close(fd);
    throw Error("WriteFileAtomic: " + what + " `" + path + "'", code);
  };
  // Unlike the mode given to open, the one given to fchmod is not narrowed by the umask.
  if (::fchmod(fd, mode & 07777) != 0) fail("cannot set the permissions of");
  if (!WriteAllToFd(fd, data.data(), data.size())) fail("cannot write");
  // Flushed before the rename; otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  if (::fsync(fd) != 0) fail("cannot flush");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace");
  // Closed only now: the lock keeps other writers from removing the file
  // until it has its name. fsync has reported any write error already.
  ::close(fd);
  // The rename is durable only once the directory is flushed.
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be written but not read cannot be opened here; the save then counts as
  // done without this flush.
  if (dirFd >= 0) {
    const int syncResult = ::fsync(dirFd);
    const int code = errno;
    ::close(dirFd);
    // EINVAL means that the file system cannot flush directories. When this throws, the new file
    // is already in place.
    if (syncResult != 0 && code != EINVAL)
      throw Error("WriteFileAtomic: cannot flush the directory of `" + path + "'", code);
  }
}

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

// Removes a file or an empty directory; RemoveAll also takes a directory's content.
bool Remove(const std::string& path) { return ::remove(path.c_str()) == 0; }

// Success is judged by the outcome: true if nothing is left at path, even if nothing was there
// before. lstat is used so that a link leading nowhere still counts as present.
bool RemoveAll(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool MakeDirectory(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode) == 0; }

bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  const std::string parent = Dirname(path);
  // For "a/b/c" this makes "a", then "a/b". The result is not needed, since mkdir below fails if
  // the parent is missing.
  if (parent != path && !parent.empty() && parent != "." && parent != "/") MakeDirectories(parent, mode);
  if (::mkdir(path.c_str(), mode) == 0) return true;
  // Another process may have made the directory in the meantime, which is fine as long as it is
  // not some other kind of file.
  return errno == EEXIST && IsDirectory(path);
}

bool SetCurrentDir(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string GetCurrentDir() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    if (errno != ERANGE) return std::string();
    // ERANGE means that the path did not fit, so 4096 bytes become 8192 and so on.
    buffer.resize(buffer.size() * 2);
  }
}

// ----------------------------------------------------------- directories

DirReader::DirReader(const std::string& path) : dir_(::opendir(path.c_str())) {}

DirReader::~DirReader() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

bool DirReader::Next(std::string* name) {
  if (!dir_) return false;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart. GetDirectoryContents relies on this after its loop.
    errno = 0;
    const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
    if (!entry) return false;
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (name) *name = entryName;
    return true;
  }
}

bool GetDirectoryContents(const std::string& path, std::vector<std::string>* names) {
  DirReader reader(path);
  if (!reader.IsOpen()) return false;
  std::vector<std::string> result;
  std::string name;
  while (reader.Next(&name)) result.push_back(name);
  if (errno != 0) return false;
  // readdir gives names in no particular order, so they are sorted to make the result repeatable.
  std::sort(result.begin(), result.end());
  if (names) *names = std::move(result);
  return true;
}

// Deletes the files modified longest ago until maxCount are left. A file that cannot be deleted
// makes the result false but does not stop the others.
bool RotateFilesByLastModifTime(const std::string& directory, std::size_t maxCount) {
  std::vector<std::string> names;
  if (!GetDirectoryContents(directory, &names)) return false;
  struct Entry {
    std::string path;
    struct timespec time;
  };
  std::vector<Entry> files;
  for (const auto& name : names) {
    const std::string path = JoinPath(directory, name);
    struct stat st;
    // Links and subdirectories are neither counted nor deleted.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({path, st.st_mtim});
  }
  if (files.size() <= maxCount) return true;
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec < b.time.tv_sec;
    if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec < b.time.tv_nsec;
    // The path decides between equal times, so the choice does not depend on the sort.
    return a.path < b.path;
  });
  bool ok = true;
  // With 5 files and a maxCount of 3, i takes 0 and 1, the two oldest. A file that has already
  // gone is no failure.
  for (std::size_t i = 0; i + maxCount < files.size(); ++i)
    if (::unlink(files[i].path.c_str()) != 0 && errno != ENOENT) ok = false;
  return ok;
}

bool GetDiskSpaceInfo(const std::string& path, std::uint64_t* total, std::uint64_t* free, std::uint64_t* available) {
  struct statvfs info;
  if (::statvfs(path.c_str(), &info) != 0) return false;
  // The block counts are in units of f_frsize; f_bsize stands in where the file system reports 0.
  const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  if (total) *total = static_cast<std::uint64_t>(info.f_blocks) * unit;
  if (free) *free = static_cast<std::uint64_t>(info.f_bfree) * unit;
  // Blocks an unprivileged process may use, which can be fewer than the free ones when some are
  // reserved.
  if (available) *available = static_cast<std::uint64_t>(info.f_bavail) * unit;
  return true;
}

namespace {

// Symbolic links followed on one path before it counts as a loop, as the
// kernel counts them.
constexpr int kMaxLinks = 40;

// Empty parts vanish: "/a//b/" gives "a" and "b".
std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    // With no slash left, find returns npos and min turns it into the end of the path, so the last
    // part needs no special case.
    const std::size_t slash = std::min(path.find('/', from), path.size());
    if (slash > from) parts.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return parts;
}

// The result is always absolute, and no parts at all give "/".
std::string JoinParts(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

}  // namespace

// Resolves links, "." and ".." one part at a time and keeps parts that do not exist as written. If
// /a/link leads to /b/c, then "/a/link/../x" becomes "/b/x", where merely dropping the ".." by
// text would give "/a/x".
std::string CanonicalFolder(const std::string& path) {
  if (path.empty()) return path;
  const std::string absolute = path.front() == '/' ? path : utils::GetCurrentDir() + "/" + path;
  std::vector<std::string> pending = PathParts(absolute);
  std::reverse(pending.begin(), pending.end());  // the next part at the back
  std::vector<std::string> done;
  std::size_t real = 0;  // the leading parts of `done` that are there, none of them a link
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // The parent of a real folder is the one above it: `done` holds no link.
      if (!done.empty()) done.pop_back();
      real = std::min(real, done.size());
      continue;
    }
    done.push_back(std::move(part));
    // Once a part is missing, those below it are not looked up until ".." has removed it again.
    if (real + 1 != done.size()) continue;  // below a part that is not there
    const std::string at = JoinParts(done);
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) continue;
    if (!S_ISLNK(status.st_mode)) {
      real = done.size();
      continue;
    }
    // One byte more than the link's length: a result that fills the buffer shows that the target
    // was cut off. Some file systems report a length of 0, hence the 255.
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t size = ::readlink(at.c_str(), target.data(), target.size());
    // A link that cannot be read, or one beyond the limit, stays in the path under its own name
    // and is not counted in real.
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size() || ++links > kMaxLinks) continue;
    target.resize(static_cast<std::size_t>(size));
    // The target replaces the link. A relative target continues from the folder holding the link,
    // which is what remains in done.
    done.pop_back();
    if (target.front() == '/') {
      done.clear();
      real = 0;
    }
    std::vector<std::string> parts = PathParts(target);
    // Added in reverse because the next part is taken from the back, so the target's parts come
    // before the rest of the path.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  }
  return JoinParts(done);
}

}  // namespace utils
