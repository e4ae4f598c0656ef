// The appenders of the logging library. Each writes one line per record: the
// header of AppenderBase::Header, the message and a line feed; the syslog ones
// format their own messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ulxlog/core.h"

namespace ulxlog {

// Flags of the file appenders.
enum FileAppenderFlags : int {
  // Every record is written to the file at once.
  kFileWriteThrough = 0,
  // Records are collected and written in one go: when the collection is
  // full, at once with an error or fatal record, at the latest one flush
  // interval of the core after the first collected record
  // (LogCore::SetFlushInterval), and when the appender goes, its sinks are
  // removed from the core, the process forks or exits normally.
  kFileBuffered = 1,
};

// A file that is rotated when it would grow past its size limit: "name" is
// renamed to "name.1", "name.1" to "name.2" and so on up to the number of
// backups; the oldest is removed. With no backups the file is emptied instead.
// A size limit of 0 never rotates. Files are created readable by their owner
// only: log lines can hold sensitive data.
class RollingFileAppender : public AppenderBase {
 public:
  RollingFileAppender(const std::string& path, std::uint64_t size_limit_kib, unsigned backups,
                      int flags = kFileBuffered);
  ~RollingFileAppender() override;

 protected:
  void Append(const LogRecord& record) override;
  void FlushPending() override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// A single file, created readable by its owner only. In kTruncate mode the
// file is emptied when it is opened; in kAppend mode earlier content stays. In
// both modes the file is emptied whenever the next record would grow it past
// its size limit (0: no limit).
class FileAppender : public AppenderBase {
 public:
  enum OpenMode { kAppend = 0, kTruncate = 1 };
  FileAppender(const std::string& path, std::uint64_t size_limit_kib, int flags = kFileBuffered,
               OpenMode mode = kAppend);
  ~FileAppender() override;

 protected:
  void Append(const LogRecord& record) override;
  void FlushPending() override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// 0: standard output, 1: standard error. Each record is written at once.
class ConsoleAppender : public AppenderBase {
 public:
  explicit ConsoleAppender(int type);
  ~ConsoleAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  int fd_;
};

// One datagram per record to an IPv4 host (name or dotted address), resolved
// once when the appender is made; while it cannot be resolved, records are
// dropped. A record longer than a datagram can carry is cut.
class UdpAppender : public AppenderBase {
 public:
  UdpAppender(const std::string& host, std::uint16_t port);
  ~UdpAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// The local system log, through syslog(3), under the given application name
// (the program's name when empty). The message is "[channel] text"; the system
// log adds time, name and process id.
class SyslogAppender : public AppenderBase {
 public:
  explicit SyslogAppender(const std::string& app_name);
  ~SyslogAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

struct SyslogConf {
  int facility = 1;
  std::string app_name = "-";
  std::string hostname = "-";
  std::string procid = "-";
  std::string msgid = "-";
  std::string structured_data;  // rendered RFC 5424 elements, or empty
  std::string server = "127.0.0.1";
  std::uint16_t port = 514;
  bool compact_msg_body = false;
};

// Syslog over UDP, one RFC 5424 message per datagram:
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID STRUCTURED-DATA MSG
// PRI is facility * 8 + the syslog severity (trace and debug 7, info 6, warn 4,
// error 3, fatal 2); TIMESTAMP is the record's UTC time with milliseconds. The
// header fields are cut to their RFC lengths, characters that may not stand
// there become '_', and empty ones are "-"; the structured data goes in as
// given ("-" when empty). MSG is the header of AppenderBase::Header and the
// message text, or the message text alone with compact_msg_body; a text that
// is UTF-8 beyond ASCII starts with the byte order mark that RFC 5424 asks for.
class SyslogUdpAppender : public AppenderBase {
 public:
  explicit SyslogUdpAppender(const SyslogConf& conf);
  ~SyslogUdpAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// RFC 5424 rules for structured data: a name (SD-NAME) is 1 to 32 printable
// US-ASCII characters other than '=', ' ', ']' and '"'; a parameter value is
// any valid UTF-8 text (its escaping is the caller's).
class SyslogFieldValidator {
 public:
  static bool ValidateNameField(const std::string& text);
  static bool ValidateValueField(const std::string& text);
};

}  // namespace ulxlog
