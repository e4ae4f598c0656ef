// The appenders of the logging library. Each writes one line per record: the
// header of AppenderBase::Header, the message and a line feed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ulxlog/core.h"

namespace ulxlog {

// A file that is rotated when it would grow past its size limit: "name" is
// renamed to "name.1", "name.1" to "name.2" and so on up to the number of
// backups; the oldest is removed. A size limit of 0 never rotates.
class RollingFileAppender : public AppenderBase {
 public:
  RollingFileAppender(const std::string& path, std::uint64_t size_limit_kib, unsigned backups,
                      int flags = 1);
  ~RollingFileAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// A single file. In kTruncate mode the file is emptied when opened and again
// whenever it would grow past its size limit (0: no limit).
class FileAppender : public AppenderBase {
 public:
  enum OpenMode { kAppend = 0, kTruncate = 1 };
  FileAppender(const std::string& path, std::uint64_t size_limit_kib, int flags = 1,
               OpenMode mode = kAppend);
  ~FileAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// 0: standard output, 1: standard error.
class ConsoleAppender : public AppenderBase {
 public:
  explicit ConsoleAppender(int type);
  ~ConsoleAppender() override;

 protected:
  void Append(const LogRecord& record) override;

 private:
  int fd_;
};

// One datagram per record to an IPv4 host (name or dotted address).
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

// The local system log, through syslog(3).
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

// Syslog over UDP: one RFC 5424 message per record.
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

// RFC 5424 rules for structured-data names (SD-NAME) and parameter values.
class SyslogFieldValidator {
 public:
  static bool ValidateNameField(const std::string& text);
  static bool ValidateValueField(const std::string& text);
};

}  // namespace ulxlog
