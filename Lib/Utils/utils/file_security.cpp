#include "utils/file_security.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/md5.h"
#include "ulxlog/log.h"

namespace utils {

namespace {

constexpr int kHeaderSize = 20;
constexpr int kLengthOffset = 16;
constexpr int kMaxRecordSize = 2147483647;

// "/tmp/", or the folder KORVANE_STATE_DIR names: a server (a test's, say)
// given a folder of its own publishes where no other server on the machine
// writes, and a reader given the same folder reads it there.
std::string StateDirectory() {
  std::string folder;
  if (!GetEnv("KORVANE_STATE_DIR", &folder) || folder.empty()) return "/tmp/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

void LogFileError(const char* text, int code, const std::string& path) {
  ULX_ERROR(utils) << "<utils::File> " << text << "error=" << ErrorText(code) << ", file=`" << path << "'";
}

}  // namespace

const char kServerStateName[] = "Global\\9F53A7AA-0969-11E2-932B-0BE36188709B";

std::string ServerStateName(const std::string& configPath) {
  if (configPath.empty()) return kServerStateName;
  // The desktop names the file its service was registered with, the server
  // the one it was started with: resolved, both name the same file alike.
  char resolved[PATH_MAX];
  const std::string path = ::realpath(configPath.c_str(), resolved) != nullptr ? std::string(resolved) : configPath;
  return std::string(kServerStateName) + "." + Md5Hash(path, true);
}

std::string SharedStatePath(const std::string& name) { return StateDirectory() + name; }

// ------------------------------------------------------- permission guard

bool CheckFilePermissionSecurity(const std::string& path, int mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    LogFileError("CheckFilePermissionSecurity: failed to get permission, ", errno, path);
    return false;
  }
  return static_cast<int>(st.st_mode & 0777) == mode;
}

bool SetFilePermissionSecurity(const std::string& path, int mode) {
  if (CheckFilePermissionSecurity(path, mode)) return true;
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    LogFileError("SetFilePermissionSecurity: failed to set permission security, ", errno, path);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- records

int GetStateRecordSize(int payloadLength) {
  if (payloadLength < 0 || payloadLength > kMaxRecordSize - kHeaderSize) return 0;
  return payloadLength + kHeaderSize;
}

bool BuildStateRecord(const void* payload, int length, std::vector<unsigned char>& record) {
  const int size = GetStateRecordSize(length);
  if (size == 0 || (length > 0 && payload == nullptr)) return false;
  record.resize(static_cast<std::size_t>(size));
  const auto l = static_cast<std::uint32_t>(length);
  record[kLengthOffset] = static_cast<unsigned char>(l & 0xff);
  record[kLengthOffset + 1] = static_cast<unsigned char>((l >> 8) & 0xff);
  record[kLengthOffset + 2] = static_cast<unsigned char>((l >> 16) & 0xff);
  record[kLengthOffset + 3] = static_cast<unsigned char>((l >> 24) & 0xff);
  if (length > 0) std::memcpy(record.data() + kHeaderSize, payload, static_cast<std::size_t>(length));
  Md5Hash(record.data() + kLengthOffset, static_cast<std::size_t>(length) + 4, record.data());
  return true;
}

bool ParseStateRecord(const void* buffer, int count, int& payloadOffset, int& payloadLength) {
  if (buffer == nullptr || count < kHeaderSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const std::uint32_t raw = static_cast<std::uint32_t>(bytes[kLengthOffset]) |
                            (static_cast<std::uint32_t>(bytes[kLengthOffset + 1]) << 8) |
                            (static_cast<std::uint32_t>(bytes[kLengthOffset + 2]) << 16) |
                            (static_cast<std::uint32_t>(bytes[kLengthOffset + 3]) << 24);
  const auto length = static_cast<std::int32_t>(raw);
  if (length < 0 || length > count - kHeaderSize) return false;
  unsigned char digest[kMd5DigestSize];
  Md5Hash(bytes + kLengthOffset, static_cast<std::size_t>(length) + 4, digest);
  if (std::memcmp(digest, bytes, kMd5DigestSize) != 0) return false;
  payloadOffset = kHeaderSize;
  payloadLength = length;
  return true;
}

int ReadSharedStateFile(const std::string& name, int maxPayload, std::string& output) {
  const int recordSize = GetStateRecordSize(maxPayload);
  if (recordSize == 0) return -1;
  File file;
  // Anyone may plant something at the path: no link is followed, and nothing
  // but a regular file is read (a FIFO would block the reader).
  if (!file.Open(StateDirectory() + name, File::kRead | File::kNoInherit | File::kNoFollow | File::kNonBlock))
    return -1;
  struct stat st;
  if (::fstat(file.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Never more than the file holds, so a large maximum costs no large buffer.
  const long long fileSize = static_cast<long long>(st.st_size);
  if (fileSize <= 0) return -1;
  const std::size_t size = static_cast<std::size_t>(fileSize < recordSize ? fileSize : recordSize);
  std::vector<unsigned char> buffer(size, 0);
  const int count = file.ReadAll(buffer.data(), buffer.size());
  if (count <= 0) return -1;
  int offset = 0;
  int length = 0;
  if (!ParseStateRecord(buffer.data(), count, offset, length)) return 0;
  output.assign(reinterpret_cast<const char*>(buffer.data()) + offset, static_cast<std::size_t>(length));
  return 1;
}

// ---------------------------------------------------------------- writer

class SharedStateFile::Private {
 public:
  File file;
  std::string path;
  int maxPayload = 0;
  // The file this object opened: only that one is removed on close.
  bool opened = false;
  dev_t device = 0;
  ino_t inode = 0;
};

SharedStateFile::SharedStateFile() : d_(new Private) {}

SharedStateFile::~SharedStateFile() { Close(); }

bool SharedStateFile::Open(const std::string& name, int maxPayload) {
  Close();
  d_->path = StateDirectory() + name;
  // The directory is shared with every user: no symbolic link is followed, and
  // a file that someone else planted (or a FIFO) is neither written nor truncated.
  // A file its writer removed between our open and our lock is opened anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    File file;
    if (!file.Open(d_->path, File::kWrite | File::kCreate | File::kNoInherit | File::kNoFollow | File::kNonBlock, 0644))
      return false;
    struct stat st;
    if (::fstat(file.Descriptor(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink > 1) {
      errno = EPERM;
      return false;
    }
    // A second server of the same name leaves the first one's file alone,
    // neither writing it nor removing it when it stops.
    if (::flock(file.Descriptor(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) errno = EBUSY;
      return false;
    }
    struct stat named;
    if (::fstat(file.Descriptor(), &st) != 0) return false;
    if (st.st_nlink == 0 || ::lstat(d_->path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino)
      continue;
    d_->file = std::move(file);
    d_->maxPayload = maxPayload;
    d_->opened = true;
    d_->device = st.st_dev;
    d_->inode = st.st_ino;
    return true;
  }
  errno = EBUSY;
  return false;
}

bool SharedStateFile::Write(const void* payload, int length) {
  if (!d_->file.IsOpen()) return false;
  if (length > d_->maxPayload) return false;
  std::vector<unsigned char> record;
  if (!BuildStateRecord(payload, length, record)) return false;
  if (d_->file.Seek(0, File::kSeekBegin) != 0) return false;
  return d_->file.Write(record.data(), record.size()) == static_cast<int>(record.size());
}

bool SharedStateFile::IsOpen() const { return d_->file.IsOpen(); }

void SharedStateFile::Close() {
  // Removed while still locked: a writer that opens the name meanwhile gets
  // a file of its own, never this one removed under it.
  if (d_->opened && !d_->path.empty()) {
    struct stat st;
    if (::lstat(d_->path.c_str(), &st) == 0 && st.st_dev == d_->device && st.st_ino == d_->inode)
      ::unlink(d_->path.c_str());
  }
  d_->file.Close();
  d_->opened = false;
  d_->maxPayload = 0;
  d_->path.clear();
}

}  // namespace utils
