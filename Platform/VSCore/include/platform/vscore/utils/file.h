// Files, directories and paths of the media-core utilities.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace utils {

// A file handle. Closed when the object goes.
class File {
 public:
  // Open flags; the values are fixed (callers pass them as numbers).
  enum OpenFlags_t : int {
    kWrite = 1,        // write access
    kRead = 2,         // read access
    kCreate = 4,       // create the file when missing
    kAppend = 8,       // every write goes to the end
    kTruncate = 16,    // empty the file on open
    kNoInherit = 32,   // not inherited by child processes
    kNoFollow = 64,    // fail when the path's last part is a symbolic link
    kExclusive = 128,  // with kCreate: fail when the file exists
    kNonBlock = 256,   // do not wait on a FIFO or device when opening
  };
  // Origins of Seek.
  enum SeekOrigin_t : int { kSeekBegin = 1, kSeekCurrent = 2, kSeekEnd = 3 };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens the path with a combination of OpenFlags_t; a file that is created
  // gets the mode (less the umask). Closes a file open before. False on
  // failure, with errno telling why. Without kRead and kWrite the file is
  // opened for reading.
  bool Open(const std::string& path, int flags, mode_t mode = 0644);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Bytes written or read; -1 on error. Write writes everything unless an
  // error stops it.
  int Write(const void* data, std::size_t size);
  int Write(const std::string& data) { return Write(data.data(), data.size()); }
  // One read call.
  int Read(void* buffer, std::size_t size);
  // Reads until size bytes are read or the file ends; the count read, or -1
  // when an error came before any byte.
  int ReadAll(void* buffer, std::size_t size);
  // The new offset, or -1.
  long long Seek(long long offset, int origin);
  bool Flush();            // fsync
  long long Size() const;  // -1 on error

  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

// File types of FileStatus::type.
enum FileType_t : int {
  kFileTypeUnknown = 0,
  kFileTypeRegular = 1,
  kFileTypeDirectory = 2,
  kFileTypeSymlink = 3,
  kFileTypeOther = 4,
};

struct FileStatus {
  int type = kFileTypeUnknown;
  std::uint64_t size = 0;
  std::int64_t modifTime = 0;  // seconds since the epoch
  unsigned mode = 0;           // permission bits and set-id bits (st_mode & 07777)
  unsigned uid = 0;
  unsigned gid = 0;
};

// Status of the path, following symbolic links (followLinks false: of the link
// itself). False when the path does not exist or cannot be read; errno tells why.
bool GetStatus(const std::string& path, FileStatus* status, bool followLinks = true);
bool IsFileExists(const std::string& path);
bool IsDirectory(const std::string& path);

// The whole file. False when it cannot be opened or read (the output is
// emptied then).
bool ReadFile(const std::string& path, std::string* data);
// Replaces the file's content in place (created 0666 less the umask when missing).
bool WriteFile(const std::string& path, const std::string& data);
// Replaces the file atomically with owner-only permissions: a temporary file
// created with the mode in the same directory (exclusive, no symbolic link
// followed) is written, flushed to disk, renamed over the target, and the
// directory is flushed. A reader sees the old or the new content, never a mix.
// Throws utils::Error; the temporary file is removed on failure. Several
// processes may write one file at once. Temporary files of the same name
// that a writer killed mid-save left behind (".<name>.tmp-*", locked by no
// writer) are removed first.
void WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0600);

bool RenameFile(const std::string& from, const std::string& to);
// Deletes a file or an empty directory.
bool Remove(const std::string& path);
// Deletes a file, or a directory with everything in it (symbolic links are
// removed, not followed). True when nothing is left at the path.
bool RemoveAll(const std::string& path);
// Creates one directory (mode 0755 less the umask). False when it exists or
// cannot be made; errno tells why.
bool MakeDirectory(const std::string& path, mode_t mode = 0755);
// Creates the directory and its missing parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path, mode_t mode = 0755);
bool SetCurrentDir(const std::string& path);
std::string GetCurrentDir();

// The folder a path leads to, one text for every way of writing it: made
// absolute against the current directory, every symbolic link on the way
// followed where it is there, "." and ".." and repeated "/" taken out. The
// part that does not exist (an unmounted disk's folder below its mount
// point, a folder still to be made) is taken as written, lexically, so that
// it is the same text before and after the folder is made. Empty for an
// empty path.
std::string CanonicalFolder(const std::string& path);

// Names of the entries of a directory, without "." and "..", sorted.
bool GetDirectoryContents(const std::string& path, std::vector<std::string>* names);

// Reads a directory entry by entry, in the order the system gives them.
class DirReader {
 public:
  explicit DirReader(const std::string& path);
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  bool IsOpen() const { return dir_ != nullptr; }
  // The next entry's name ("." and ".." skipped); false at the end.
  bool Next(std::string* name);

 private:
  void* dir_ = nullptr;
};

// Deletes the oldest regular files of a directory (by modification time) so
// that at most maxCount remain. False when the directory cannot be read.
bool RotateFilesByLastModifTime(const std::string& directory, std::size_t maxCount);

// Byte counts of the file system that holds the path: total size, free space
// and space available to ordinary users.
bool GetDiskSpaceInfo(const std::string& path, std::uint64_t* total, std::uint64_t* free, std::uint64_t* available);

// "/".
std::string GetPathSeparator();
// a + "/" + b with exactly one separator between them (an empty part gives the
// other one unchanged).
std::string JoinPath(const std::string& a, const std::string& b);
// Last component of a path (after the last "/"; trailing "/" ignored).
std::string Basename(const std::string& path);
// Everything before the last component, without trailing "/" ("/" for the root,
// "." for a bare name).
std::string Dirname(const std::string& path);
// A leading ":" stands for the program's directory and a leading "~" for the
// home directory; repeated "/" and "." components are removed. The empty text
// stays empty.
std::string NormalizePath(const std::string& path);
// NormalizePath, then made absolute against the current directory and ".."
// components resolved. The empty text stays empty.
std::string ExpandPath(const std::string& path);

// The directory of the running executable, with a trailing "/".
std::string GetProgramExeDir();
// Test seam: GetProgramExeDir answers this directory (a trailing "/" is added
// when missing) instead of the executable's; the empty text ends the override.
// Only tests call it, so that programs next to the executable (scripts) can be
// fakes in a temporary directory.
void SetProgramExeDirForTesting(const std::string& dir);
std::string GetProgramExeFullPath();
// $HOME, or the password database's home directory when HOME is unset or empty.
std::string GetHomeDirectory();

}  // namespace utils
