// The logging statement front end. A statement decides whether it will produce
// a record before anything is formatted:
//
//   ULX_INFO(vslite) << "Start> camera id=`" << id << "'";
//
// costs one forbidden check, one getter call and one lock-free HasSink query
// when no sink takes info records from "vslite".
#pragma once

#include <cassert>
#include <climits>
#include <memory>
#include <streambuf>
#include <string>

#include "platform/ulxlog/core.h"
#include "ulxlog/channels.h"

namespace ulxlog {
namespace details {

// Stream buffer writing into a record. Single characters collect in a small
// put area; strings and formatted numbers go to the record in one piece, after
// whatever the put area held, so the message is always the exact concatenation
// of what was inserted.
template <class CharT, class Storage, class Traits = std::char_traits<CharT>>
class basic_ostringstreambuf : public std::basic_streambuf<CharT, Traits> {
 public:
  using int_type = typename Traits::int_type;
  static constexpr int kPutAreaSize = 16;

  explicit basic_ostringstreambuf(Storage* storage) : storage_(storage) { this->setp(area_, area_ + kPutAreaSize); }
  // No flush here: the stream's destruction has flushed already.
  ~basic_ostringstreambuf() override = default;

  basic_ostringstreambuf(const basic_ostringstreambuf&) = delete;
  basic_ostringstreambuf& operator=(const basic_ostringstreambuf&) = delete;

 protected:
  int sync() override {
    assert(storage_ != 0);
    Flush();
    return 0;
  }

  std::streamsize xsputn(const CharT* text, std::streamsize n) override {
    assert(storage_ != 0);
    Flush();
    // One piece unless it is longer than the storage's length type can say.
    std::streamsize left = n;
    while (left > 0) {
      const int piece = left > INT_MAX ? INT_MAX : static_cast<int>(left);
      storage_->WriteData(text, piece);
      text += piece;
      left -= piece;
    }
    return n;
  }

  int_type overflow(int_type c) override {
    assert(storage_ != 0);
    Flush();
    if (Traits::eq_int_type(c, Traits::eof())) return Traits::not_eof(c);
    const CharT ch = Traits::to_char_type(c);
    storage_->WriteData(&ch, 1);
    return c;
  }

 private:
  void Flush() {
    const auto pending = this->pptr() - this->pbase();
    if (pending > 0) {
      storage_->WriteData(this->pbase(), static_cast<int>(pending));
      this->setp(area_, area_ + kPutAreaSize);
    }
  }

  Storage* storage_;
  CharT area_[kPutAreaSize];
};

}  // namespace details

// The state of one statement: the logger is null when the statement is off.
class LoggerHelper {
 public:
  template <class Getter>
  LoggerHelper(Severity severity, bool enabled, Getter getter) {
    if (!enabled || IsLoggingForbidden()) return;
    Logger& logger = getter();
    if (!logger.HasSink(severity)) return;
    logger_ = &logger;
    record_ = std::make_shared<LogRecord>(severity);
  }
  LoggerHelper(const LoggerHelper&) = delete;
  LoggerHelper& operator=(const LoggerHelper&) = delete;

  Logger* GetLogger() const { return logger_; }
  LogRecord& Record() const { return *record_; }

  // Hands the finished record to the library and switches the statement off.
  void Push() {
    logger_->PushRecord(record_);
    logger_ = nullptr;
  }

 private:
  Logger* logger_ = nullptr;
  std::shared_ptr<LogRecord> record_;
};

// The writer of one record. The buffer is declared first so that it outlives
// the stream, whose destruction flushes it.
class LogStreamHelper {
 public:
  explicit LogStreamHelper(LogRecord& record) : buffer_(&record), stream_(&buffer_) {}
  LogStreamHelper(const LogStreamHelper&) = delete;
  LogStreamHelper& operator=(const LogStreamHelper&) = delete;

  std::ostream& Stream() { return stream_; }

 private:
  details::basic_ostringstreambuf<char, LogRecord> buffer_;
  LogStream stream_;
};

}  // namespace ulxlog

// Getter of a channel's process-wide logger, defined once in the library that
// owns the channel and declared in ulxlog/channels.h.
#define ULXLOG_DEFINE_CHANNEL(ident, name)               \
  ::ulxlog::Logger& ulx_log_logger__##ident() {          \
    static ::ulxlog::Logger logger_instance(name, true); \
    return logger_instance;                              \
  }

// The stream temporary is destroyed (and flushed) at the end of the statement's
// full expression, before the loop's step pushes the record.
#define ULX_LOG(severity, channel) ULX_LOG_TO(severity, &ulx_log_logger__##channel)
// The same for a channel the caller chooses: getter is a logger getter such
// as &ulx_log_logger__trovix.
#define ULX_LOG_TO(severity, getter)                                          \
  for (::ulxlog::LoggerHelper ulx_log_statement_((severity), true, (getter)); \
       ulx_log_statement_.GetLogger() != nullptr; ulx_log_statement_.Push())  \
  ::ulxlog::LogStreamHelper(ulx_log_statement_.Record()).Stream()

#define ULX_TRACE(channel) ULX_LOG(::ulxlog::kTrace, channel)
#define ULX_DEBUG(channel) ULX_LOG(::ulxlog::kDebug, channel)
#define ULX_INFO(channel) ULX_LOG(::ulxlog::kInfo, channel)
#define ULX_WARN(channel) ULX_LOG(::ulxlog::kWarn, channel)
#define ULX_ERROR(channel) ULX_LOG(::ulxlog::kError, channel)
#define ULX_FATAL(channel) ULX_LOG(::ulxlog::kFatal, channel)
