// The logging library: records, loggers, the core with its sinks and filter
// rules, and the appender base. Appenders live in appenders.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulxlog {

// Severities are bit flags so that a filter is the union of the ones it takes.
enum Severity : unsigned {
  kTrace = 1,
  kDebug = 2,
  kInfo = 4,
  kWarn = 8,
  kError = 16,
  kFatal = 32,
};
constexpr unsigned kAllSeverities = 63;

// Short upper-case name of one severity ("TRACE" .. "FATAL"), "?" for a mask.
const char* SeverityName(unsigned severity);

// One log statement's result. The message storage always ends with a zero
// byte that is not part of the message. Typical messages fit in the record
// itself, so a statement costs one allocation (the record with its shared
// ownership); longer ones move to the heap.
class LogRecord {
 public:
  explicit LogRecord(Severity severity);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  Severity GetSeverity() const { return severity_; }

  void WriteData(const char* data, int length) {
    if (length <= 0) return;
    const auto n = static_cast<std::size_t>(length);
    if (n > capacity_ - size_) Grow(n);
    std::memcpy(data_ + size_, data, n);
    size_ += n;
    data_[size_] = '\0';
  }

  // The message without the terminating zero.
  std::string_view Message() const { return std::string_view(data_, size_); }
  // The whole storage: the message followed by its terminating zero.
  const char* Storage() const { return data_; }
  std::size_t StorageSize() const { return size_ + 1; }

  // Empty until the record is pushed by a logger.
  const std::string& Channel() const { return *channel_; }
  std::chrono::system_clock::time_point Time() const { return time_; }
  long ThreadId() const { return thread_id_; }

 private:
  friend class Logger;
  static constexpr std::size_t kInlineCapacity = 232;

  void Grow(std::size_t extra);

  Severity severity_;
  long thread_id_;
  std::chrono::system_clock::time_point time_;
  const std::string* channel_;  // interned, never destroyed
  char* data_;
  std::size_t size_ = 0;
  std::size_t capacity_;  // without the terminating zero
  std::unique_ptr<char[]> heap_;
  char inline_[kInlineCapacity + 1];
};

// Which severities a sink takes from which channel. A rule with an empty
// channel name applies to every channel; a rule for a channel overrides it, and
// mask 0 silences the channel. Rules are ordered by channel name only, so a set
// holds at most one rule per channel and a second one for the same channel
// changes nothing.
class FilterRule {
 public:
  explicit FilterRule(unsigned mask);
  FilterRule(std::string channel, unsigned mask);

  const std::string& Channel() const { return channel_; }
  unsigned Mask() const { return mask_; }
  bool IsForAllChannels() const { return channel_.empty(); }

  friend bool operator<(const FilterRule& a, const FilterRule& b) { return a.channel_ < b.channel_; }
  friend bool operator<(const FilterRule& a, std::string_view b) { return a.channel_ < b; }
  friend bool operator<(std::string_view a, const FilterRule& b) { return a < b.channel_; }

 private:
  std::string channel_;
  unsigned mask_;
};
using FilterRuleSet = std::set<FilterRule, std::less<>>;

// Mask the rules give a channel: its own rule, else the all-channel rule, else 0.
unsigned MaskForChannel(const FilterRuleSet& rules, std::string_view channel);

// Header text of a record, built without allocating so that appenders that must
// not allocate (the crash-dump ring) can use it.
struct HeaderText {
  static constexpr std::size_t kCapacity = 160;
  char data[kCapacity];
  std::size_t size = 0;
  std::string_view View() const { return std::string_view(data, size); }
};

// Base of every appender. The core hands each record that passed a sink's
// rules to each appender whose own severity mask takes it.
class AppenderBase {
 public:
  // serialize: calls to Append and Flush never overlap (the base holds a lock
  // around them), so the appender needs no lock of its own.
  explicit AppenderBase(bool serialize);
  virtual ~AppenderBase();
  AppenderBase(const AppenderBase&) = delete;
  AppenderBase& operator=(const AppenderBase&) = delete;

  void SetSeverity(unsigned mask);
  unsigned GetSeverity() const { return severity_.load(std::memory_order_relaxed); }
  // Asynchronous appenders receive their records on the core's worker thread
  // while asynchronous processing runs.
  void SetAsync(bool async) { async_.store(async, std::memory_order_relaxed); }
  bool IsAsync() const { return async_.load(std::memory_order_relaxed); }

  // Called by the core: checks the appender's own severity, then appends.
  // A failing appender never fails the statement that logged.
  void Deliver(const LogRecord& record);
  // Writes out whatever the appender holds back.
  void Flush();

  // "2026-01-31 12:00:00.123 INFO  [channel] (1234) "
  static HeaderText Header(const LogRecord& record);

 protected:
  virtual void Append(const LogRecord& record) = 0;
  // Appenders that hold output back write it out here.
  virtual void FlushPending() {}
  // An appender that starts holding output back asks for a Flush within the
  // core's flush interval. False means "write it now": the process is exiting
  // and nothing will come back for it.
  static bool ScheduleFlush();

 private:
  friend class LogCore;
  // Flush unless a call is under way (used at exit, where waiting could hang).
  void FlushIfIdle();

  class Private;
  std::unique_ptr<Private> d_;
  std::atomic<unsigned> severity_{kAllSeverities};
  std::atomic<bool> async_{false};
};

// A group of appenders that share one rule set in the core. Appenders may be
// added before or after the sink is added to the core.
class LogSink {
 public:
  using AppenderList = std::vector<std::shared_ptr<AppenderBase>>;

  LogSink();
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  void AddAppender(std::shared_ptr<AppenderBase> appender);
  std::size_t Count() const;
  AppenderList Appenders() const;

 private:
  friend class LogCore;
  class Private;
  std::unique_ptr<Private> d_;
};

// One logger per channel. HasSink is a single lock-free read: the core pushes
// the channel's mask into every live logger whenever its sinks change.
class Logger {
 public:
  Logger(std::string channel, bool enabled);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& Channel() const { return *channel_; }
  bool HasSink(unsigned severity) const { return (mask_.load(std::memory_order_relaxed) & severity) != 0; }
  void PushRecord(const std::shared_ptr<LogRecord>& record);

 private:
  friend class LogCore;
  const std::string* channel_;  // interned, never destroyed
  bool enabled_;
  std::atomic<unsigned> mask_{0};
};

// The single core of the process.
class LogCore {
 public:
  static LogCore& Get();

  void AddSink(const FilterRuleSet& rules, std::shared_ptr<LogSink> sink);
  // Removes every sink; what their appenders held back is written out first.
  void RemoveAllSinks();

  // Records for asynchronous appenders go through a bounded queue to one worker
  // thread. A full queue makes the logging thread wait: no record is dropped.
  // A queue size of 0 (none configured) means kDefaultAsyncQueueSize.
  static constexpr unsigned kDefaultAsyncQueueSize = 1024;
  void StartAsyncLogProc(unsigned queue_size);
  // Delivers every queued record, in order, then joins the worker.
  void StopAsyncLogProc();

  // Writes out what every appender holds back.
  void Flush();
  // Longest time an appender holds output back (500 ms unless changed).
  void SetFlushInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds FlushInterval() const;

  // Severities that some appender of some sink takes from the channel.
  unsigned ChannelMask(std::string_view channel) const;

  void Dispatch(const std::shared_ptr<LogRecord>& record);

 private:
  friend class AppenderBase;
  friend class LogSink;
  friend class Logger;
  LogCore();
  ~LogCore();
  // Rebuilds what dispatch and the loggers see after a sink or appender change.
  void Refresh();
  class Private;
  std::unique_ptr<Private> d_;
};

// Output stream over a caller's stream buffer; destroying it flushes the buffer,
// so the record is complete before it is pushed. The flush goes straight to the
// buffer: a stream left in a failed state by one insertion still hands over
// what was inserted before. A flush that fails for want of memory loses the
// pending characters rather than ending the process from a destructor.
class LogStream : public std::ostream {
 public:
  explicit LogStream(std::streambuf* buffer) : std::ostream(buffer) {}
  ~LogStream() override {
    try {
      if (std::streambuf* buffer = rdbuf()) buffer->pubsync();
    } catch (const std::bad_alloc&) {
    }
  }
};

namespace details {
// 0: no guard ever made (logging allowed), 1: a guard lives, 2: the guard is gone.
inline std::atomic<int> g_log_guard_state{0};
}  // namespace details

// Statements made after main's guard is gone (static destruction at exit) must
// not reach loggers that may already be destroyed.
inline bool IsLoggingForbidden() { return details::g_log_guard_state.load(std::memory_order_acquire) == 2; }

class LogForbiddenGuard {
 public:
  LogForbiddenGuard();
  ~LogForbiddenGuard();
  LogForbiddenGuard(const LogForbiddenGuard&) = delete;
  LogForbiddenGuard& operator=(const LogForbiddenGuard&) = delete;
};

}  // namespace ulxlog
