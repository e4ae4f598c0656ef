// The logging library: records, loggers, the core with its sinks and filter
// rules, and the appender base. Appenders live in appenders.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
// byte that is not part of the message.
class LogRecord {
 public:
  explicit LogRecord(Severity severity);

  Severity GetSeverity() const { return severity_; }
  void WriteData(const char* data, int length);

  // The message without the terminating zero.
  std::string_view Message() const { return message_; }
  // The whole storage: the message followed by its terminating zero.
  const char* Storage() const { return message_.c_str(); }
  std::size_t StorageSize() const { return message_.size() + 1; }

  const std::string& Channel() const { return channel_; }
  std::chrono::system_clock::time_point Time() const { return time_; }
  long ThreadId() const { return thread_id_; }

 private:
  friend class Logger;
  Severity severity_;
  std::chrono::system_clock::time_point time_;
  long thread_id_;
  std::string channel_;
  std::string message_;
};

// Which severities a sink takes from which channel. A rule with an empty
// channel name applies to every channel; a rule for a channel overrides it, and
// mask 0 silences the channel. Rules are ordered by channel name only, so a set
// holds at most one rule per channel.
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
  // serialize: calls to Append never overlap (the base holds a lock around them).
  explicit AppenderBase(bool serialize);
  virtual ~AppenderBase();
  AppenderBase(const AppenderBase&) = delete;
  AppenderBase& operator=(const AppenderBase&) = delete;

  void SetSeverity(unsigned mask) { severity_.store(mask, std::memory_order_relaxed); }
  unsigned GetSeverity() const { return severity_.load(std::memory_order_relaxed); }
  // Asynchronous appenders receive their records on the core's worker thread
  // while asynchronous processing runs.
  void SetAsync(bool async) { async_.store(async, std::memory_order_relaxed); }
  bool IsAsync() const { return async_.load(std::memory_order_relaxed); }

  // Called by the core: checks the appender's own severity, then appends.
  void Deliver(const LogRecord& record);

  // "2026-01-31 12:00:00.123 INFO  [channel] (1234) "
  static HeaderText Header(const LogRecord& record);

 protected:
  virtual void Append(const LogRecord& record) = 0;

 private:
  class Private;
  std::unique_ptr<Private> d_;
  std::atomic<unsigned> severity_{kAllSeverities};
  std::atomic<bool> async_{false};
};

// A group of appenders that share one rule set in the core.
class LogSink {
 public:
  LogSink();
  ~LogSink();
  void AddAppender(std::shared_ptr<AppenderBase> appender);
  std::size_t Count() const;
  std::vector<std::shared_ptr<AppenderBase>> Appenders() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// One logger per channel. HasSink is a lock-free read of a cached mask that the
// core invalidates whenever its sinks change.
class Logger {
 public:
  Logger(std::string channel, bool enabled);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& Channel() const { return channel_; }
  bool HasSink(unsigned severity) const;
  void PushRecord(const std::shared_ptr<LogRecord>& record);

 private:
  unsigned CurrentMask() const;

  std::string channel_;
  bool enabled_;
  // generation << 8 | mask; generation 0 means "never computed".
  mutable std::atomic<std::uint64_t> cache_{0};
};

// The single core of the process.
class LogCore {
 public:
  static LogCore& Get();

  void AddSink(const FilterRuleSet& rules, std::shared_ptr<LogSink> sink);
  void RemoveAllSinks();

  // Records for asynchronous appenders go through a bounded queue to one worker
  // thread. A full queue makes the logging thread wait: no record is dropped.
  void StartAsyncLogProc(unsigned queue_size);
  // Delivers every queued record, in order, then joins the worker.
  void StopAsyncLogProc();

  // Union of what every sink takes from the channel.
  unsigned ChannelMask(const std::string& channel) const;
  std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

  void Dispatch(const std::shared_ptr<LogRecord>& record);

 private:
  LogCore();
  ~LogCore();
  class Private;
  std::unique_ptr<Private> d_;
  std::atomic<std::uint64_t> generation_{1};
};

// Output stream over a caller's stream buffer; destroying it flushes the buffer,
// so the record is complete before it is pushed.
class LogStream : public std::ostream {
 public:
  explicit LogStream(std::streambuf* buffer) : std::ostream(buffer) {}
  ~LogStream() override { flush(); }
};

// Statements made after main's guard is gone (static destruction at exit) must
// not reach loggers that may already be destroyed.
bool IsLoggingForbidden();

class LogForbiddenGuard {
 public:
  LogForbiddenGuard();
  ~LogForbiddenGuard();
  LogForbiddenGuard(const LogForbiddenGuard&) = delete;
  LogForbiddenGuard& operator=(const LogForbiddenGuard&) = delete;
};

}  // namespace ulxlog
