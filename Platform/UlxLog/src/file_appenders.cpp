// File and console appenders.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/ulxlog/appenders.h"

namespace ulxlog {

namespace {

constexpr std::uint64_t kMaxLimitKib = UINT64_MAX / 1024;

std::uint64_t LimitBytes(std::uint64_t kib) { return kib > kMaxLimitKib ? UINT64_MAX : kib * 1024; }

// Writes every byte of the pieces, retrying on interruption and short writes.
// Returns the number of bytes written; on an error the rest is dropped.
std::size_t WriteAll(int fd, iovec* pieces, int count) {
  std::size_t written = 0;
  while (count > 0) {
    const ssize_t n = ::writev(fd, pieces, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return written;
    }
    written += static_cast<std::size_t>(n);
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return written;
}

// One record as it goes to a file: header, message, line feed.
struct Line {
  HeaderText header;
  std::string_view message;
  std::size_t Size() const { return header.size + message.size() + 1; }
};

// The file under an appender: opened lazily again after a failure, with an
// optional collection buffer in front of it. Not thread-safe: the appender
// base serialises the calls.
class LogFile {
 public:
  static constexpr std::size_t kBufferSize = 32 * 1024;

  LogFile(std::string path, bool buffered) : path_(std::move(path)) {
    if (buffered) buffer_.reset(new char[kBufferSize]);
  }
  ~LogFile() {
    Flush();
    Close();
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::string& Path() const { return path_; }
  bool IsBuffered() const { return buffer_ != nullptr; }
  bool HasPending() const { return pending_ > 0; }
  // What the file holds once the collected bytes are written.
  std::uint64_t Size() const { return size_ + pending_; }

  bool Open(bool truncate) {
    Close();
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (truncate) flags |= O_TRUNC;
    fd_ = ::open(path_.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd_ < 0) return false;
    struct stat info {};
    size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
  }

  bool IsOpen() const { return fd_ >= 0; }

  // Adds one line; returns true when it went into an empty collection buffer
  // (the caller then arranges for a later flush).
  bool Add(const Line& line) {
    const std::size_t size = line.Size();
    if (!buffer_ || size > kBufferSize) {
      Flush();
      WriteLine(line);
      return false;
    }
    if (pending_ + size > kBufferSize) Flush();
    const bool was_empty = pending_ == 0;
    char* p = buffer_.get() + pending_;
    std::memcpy(p, line.header.data, line.header.size);
    p += line.header.size;
    std::memcpy(p, line.message.data(), line.message.size());
    p += line.message.size();
    *p = '\n';
    pending_ += size;
    return was_empty;
  }

  void Flush() {
    if (pending_ == 0) return;
    iovec piece{buffer_.get(), pending_};
    if (EnsureOpen()) size_ += WriteAll(fd_, &piece, 1);
    pending_ = 0;  // what could not be written is dropped, not retried forever
  }

  // Empties the file in place.
  void Truncate() {
    pending_ = 0;
    if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0) size_ = 0;
  }

  // Opens the file with O_TRUNC the first time it opens (truncate mode).
  void TruncateOnFirstOpen() { truncate_on_open_ = true; }
  bool EnsureOpen() {
    if (fd_ >= 0) return true;
    if (!Open(truncate_on_open_)) return false;
    truncate_on_open_ = false;
    return true;
  }

 private:
  void WriteLine(const Line& line) {
    if (!EnsureOpen()) return;
    char newline = '\n';
    iovec pieces[3] = {{const_cast<char*>(line.header.data), line.header.size},
                       {const_cast<char*>(line.message.data()), line.message.size()},
                       {&newline, 1}};
    size_ += WriteAll(fd_, pieces, 3);
  }

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t pending_ = 0;
  bool truncate_on_open_ = false;
};

Line MakeLine(const LogRecord& record) { return Line{AppenderBase::Header(record), record.Message()}; }

// Hands a line to the file and decides when collected output goes out.
void AddLine(LogFile& file, const Line& line, Severity severity, bool (*schedule_flush)()) {
  const bool started_collecting = file.Add(line);
  if (!file.HasPending()) return;
  if (severity >= kError) {
    file.Flush();
  } else if (started_collecting && !schedule_flush()) {
    file.Flush();
  }
}

}  // namespace

// ------------------------------------------------------ RollingFileAppender

class RollingFileAppender::Private {
 public:
  Private(const std::string& path, std::uint64_t limit_kib, unsigned backup_count, int flags)
      : file(path, (flags & kFileBuffered) != 0), limit(LimitBytes(limit_kib)), backups(backup_count) {}

  std::string BackupName(unsigned index) const { return file.Path() + "." + std::to_string(index); }

  void Rotate() {
    file.Flush();
    file.Close();
    if (backups == 0) {
      file.Open(true);
      return;
    }
    ::unlink(BackupName(backups).c_str());
    for (unsigned i = backups - 1; i >= 1; --i) ::rename(BackupName(i).c_str(), BackupName(i + 1).c_str());
    if (::rename(file.Path().c_str(), BackupName(1).c_str()) != 0) {
      // The file stays where it is; emptying it keeps the size bounded.
      file.Open(true);
      return;
    }
    file.Open(false);
  }

  LogFile file;
  const std::uint64_t limit;
  const unsigned backups;
};

RollingFileAppender::RollingFileAppender(const std::string& path, std::uint64_t size_limit_kib, unsigned backups,
                                         int flags)
    : AppenderBase(true), d_(std::make_unique<Private>(path, size_limit_kib, backups, flags)) {
  d_->file.EnsureOpen();
}

RollingFileAppender::~RollingFileAppender() = default;

void RollingFileAppender::Append(const LogRecord& record) {
  const Line line = MakeLine(record);
  if (d_->limit > 0 && d_->file.Size() > 0 && d_->file.Size() + line.Size() > d_->limit) d_->Rotate();
  AddLine(d_->file, line, record.GetSeverity(), &AppenderBase::ScheduleFlush);
}

void RollingFileAppender::FlushPending() { d_->file.Flush(); }

// ------------------------------------------------------------- FileAppender

class FileAppender::Private {
 public:
  Private(const std::string& path, std::uint64_t limit_kib, int flags)
      : file(path, (flags & kFileBuffered) != 0), limit(LimitBytes(limit_kib)) {}
  LogFile file;
  const std::uint64_t limit;
};

FileAppender::FileAppender(const std::string& path, std::uint64_t size_limit_kib, int flags, OpenMode mode)
    : AppenderBase(true), d_(std::make_unique<Private>(path, size_limit_kib, flags)) {
  if (mode == kTruncate) d_->file.TruncateOnFirstOpen();
  d_->file.EnsureOpen();
}

FileAppender::~FileAppender() = default;

void FileAppender::Append(const LogRecord& record) {
  const Line line = MakeLine(record);
  if (d_->limit > 0 && d_->file.Size() > 0 && d_->file.Size() + line.Size() > d_->limit) {
    d_->file.Flush();
    d_->file.Truncate();
  }
  AddLine(d_->file, line, record.GetSeverity(), &AppenderBase::ScheduleFlush);
}

void FileAppender::FlushPending() { d_->file.Flush(); }

// ---------------------------------------------------------- ConsoleAppender

ConsoleAppender::ConsoleAppender(int type) : AppenderBase(true) {
  if (type != 0 && type != 1) throw std::runtime_error("console appender invalid stream type");
  fd_ = type == 0 ? STDOUT_FILENO : STDERR_FILENO;
}

ConsoleAppender::~ConsoleAppender() = default;

void ConsoleAppender::Append(const LogRecord& record) {
  const Line line = MakeLine(record);
  char newline = '\n';
  iovec pieces[3] = {{const_cast<char*>(line.header.data), line.header.size},
                     {const_cast<char*>(line.message.data()), line.message.size()},
                     {&newline, 1}};
  WriteAll(fd_, pieces, 3);
}

}  // namespace ulxlog
