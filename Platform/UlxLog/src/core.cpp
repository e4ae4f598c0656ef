#include "platform/ulxlog/core.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace ulxlog {

namespace {

long CurrentThreadId() {
  thread_local const long id = static_cast<long>(::syscall(SYS_gettid));
  return id;
}

}  // namespace

const char* SeverityName(unsigned severity) {
  switch (severity) {
    case kTrace: return "TRACE";
    case kDebug: return "DEBUG";
    case kInfo: return "INFO";
    case kWarn: return "WARN";
    case kError: return "ERROR";
    case kFatal: return "FATAL";
    default: return "?";
  }
}

// ---------------------------------------------------------------- LogRecord

LogRecord::LogRecord(Severity severity)
    : severity_(severity), time_(std::chrono::system_clock::now()), thread_id_(CurrentThreadId()) {}

void LogRecord::WriteData(const char* data, int length) {
  if (length > 0) message_.append(data, static_cast<std::size_t>(length));
}

// --------------------------------------------------------------- FilterRule

FilterRule::FilterRule(unsigned mask) : mask_(mask & kAllSeverities) {}

FilterRule::FilterRule(std::string channel, unsigned mask)
    : channel_(std::move(channel)), mask_(mask & kAllSeverities) {}

unsigned MaskForChannel(const FilterRuleSet& rules, std::string_view channel) {
  auto own = rules.find(channel);
  if (own != rules.end()) return own->Mask();
  auto all = rules.find(std::string_view());
  return all != rules.end() ? all->Mask() : 0;
}

// ------------------------------------------------------------- AppenderBase

class AppenderBase::Private {
 public:
  explicit Private(bool serialize) : serialize(serialize) {}
  const bool serialize;
  std::mutex mutex;
};

AppenderBase::AppenderBase(bool serialize) : d_(std::make_unique<Private>(serialize)) {}

AppenderBase::~AppenderBase() = default;

void AppenderBase::Deliver(const LogRecord& record) {
  if ((GetSeverity() & record.GetSeverity()) == 0) return;
  if (d_->serialize) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    Append(record);
  } else {
    Append(record);
  }
}

HeaderText AppenderBase::Header(const LogRecord& record) {
  HeaderText header;
  const auto since_epoch = record.Time().time_since_epoch();
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  const int millis =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const int n = std::snprintf(header.data, HeaderText::kCapacity,
                              "%04d-%02d-%02d %02d:%02d:%02d.%03d %-5s [%.64s] (%ld) ",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec, millis, SeverityName(record.GetSeverity()),
                              record.Channel().c_str(), record.ThreadId());
  header.size = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), HeaderText::kCapacity - 1);
  return header;
}

// ------------------------------------------------------------------ LogSink

class LogSink::Private {
 public:
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<AppenderBase>> appenders;
};

LogSink::LogSink() : d_(std::make_unique<Private>()) {}
LogSink::~LogSink() = default;

void LogSink::AddAppender(std::shared_ptr<AppenderBase> appender) {
  if (!appender) return;
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->appenders.push_back(std::move(appender));
}

std::size_t LogSink::Count() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->appenders.size();
}

std::vector<std::shared_ptr<AppenderBase>> LogSink::Appenders() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->appenders;
}

// ------------------------------------------------------------------ LogCore

namespace {

struct SinkEntry {
  FilterRuleSet rules;
  std::shared_ptr<LogSink> sink;
};

struct QueuedRecord {
  std::shared_ptr<LogRecord> record;
  std::shared_ptr<AppenderBase> appender;
};

}  // namespace

class LogCore::Private {
 public:
  // Sinks are replaced as a whole (copy on write), so dispatch takes the lock
  // only long enough to copy one shared pointer.
  mutable std::mutex sinks_mutex;
  std::shared_ptr<const std::vector<SinkEntry>> sinks = std::make_shared<std::vector<SinkEntry>>();

  std::mutex queue_mutex;
  std::condition_variable queue_not_empty;
  std::condition_variable queue_not_full;
  std::deque<QueuedRecord> queue;
  std::size_t queue_limit = 0;
  bool async_running = false;
  bool stopping = false;
  std::thread worker;

  std::shared_ptr<const std::vector<SinkEntry>> Snapshot() const {
    std::lock_guard<std::mutex> lock(sinks_mutex);
    return sinks;
  }

  void WorkerLoop() {
    std::unique_lock<std::mutex> lock(queue_mutex);
    for (;;) {
      queue_not_empty.wait(lock, [this] { return stopping || !queue.empty(); });
      if (queue.empty()) return;  // stopping and drained
      QueuedRecord item = std::move(queue.front());
      queue.pop_front();
      queue_not_full.notify_one();
      lock.unlock();
      item.appender->Deliver(*item.record);
      item = {};
      lock.lock();
    }
  }

  // Returns false when asynchronous processing is not running.
  bool Enqueue(const std::shared_ptr<LogRecord>& record, const std::shared_ptr<AppenderBase>& appender) {
    std::unique_lock<std::mutex> lock(queue_mutex);
    if (!async_running || stopping) return false;
    queue_not_full.wait(lock, [this] { return queue.size() < queue_limit || stopping; });
    if (stopping) return false;
    queue.push_back(QueuedRecord{record, appender});
    queue_not_empty.notify_one();
    return true;
  }
};

LogCore::LogCore() : d_(std::make_unique<Private>()) {}

LogCore::~LogCore() { StopAsyncLogProc(); }

LogCore& LogCore::Get() {
  // Never destroyed: loggers and statements may run during static destruction.
  static LogCore* core = new LogCore();
  return *core;
}

void LogCore::AddSink(const FilterRuleSet& rules, std::shared_ptr<LogSink> sink) {
  if (!sink) return;
  {
    std::lock_guard<std::mutex> lock(d_->sinks_mutex);
    auto next = std::make_shared<std::vector<SinkEntry>>(*d_->sinks);
    next->push_back(SinkEntry{rules, std::move(sink)});
    d_->sinks = std::move(next);
  }
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void LogCore::RemoveAllSinks() {
  {
    std::lock_guard<std::mutex> lock(d_->sinks_mutex);
    d_->sinks = std::make_shared<std::vector<SinkEntry>>();
  }
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void LogCore::StartAsyncLogProc(unsigned queue_size) {
  std::lock_guard<std::mutex> lock(d_->queue_mutex);
  if (d_->async_running) return;
  d_->queue_limit = queue_size == 0 ? 1 : queue_size;
  d_->stopping = false;
  d_->async_running = true;
  d_->worker = std::thread([this] { d_->WorkerLoop(); });
}

void LogCore::StopAsyncLogProc() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(d_->queue_mutex);
    if (!d_->async_running) return;
    d_->stopping = true;
    worker = std::move(d_->worker);
  }
  d_->queue_not_empty.notify_all();
  d_->queue_not_full.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> lock(d_->queue_mutex);
  d_->async_running = false;
  d_->stopping = false;
}

unsigned LogCore::ChannelMask(const std::string& channel) const {
  unsigned mask = 0;
  for (const SinkEntry& entry : *d_->Snapshot()) {
    const unsigned sink_mask = MaskForChannel(entry.rules, channel);
    if (sink_mask == 0) continue;
    // A sink without appenders still counts: the rules decide, not the content.
    mask |= sink_mask;
  }
  return mask;
}

void LogCore::Dispatch(const std::shared_ptr<LogRecord>& record) {
  const auto sinks = d_->Snapshot();
  for (const SinkEntry& entry : *sinks) {
    if ((MaskForChannel(entry.rules, record->Channel()) & record->GetSeverity()) == 0) continue;
    for (const auto& appender : entry.sink->Appenders()) {
      if (appender->IsAsync() && d_->Enqueue(record, appender)) continue;
      appender->Deliver(*record);
    }
  }
}

// ------------------------------------------------------------------- Logger

Logger::Logger(std::string channel, bool enabled) : channel_(std::move(channel)), enabled_(enabled) {}

unsigned Logger::CurrentMask() const {
  const std::uint64_t generation = LogCore::Get().Generation();
  const std::uint64_t cached = cache_.load(std::memory_order_acquire);
  if ((cached >> 8) == generation) return static_cast<unsigned>(cached & 0xff);
  const unsigned mask = LogCore::Get().ChannelMask(channel_);
  // A concurrent sink change bumps the generation again, so a stale store here
  // is recomputed on the next query.
  cache_.store((generation << 8) | mask, std::memory_order_release);
  return mask;
}

bool Logger::HasSink(unsigned severity) const {
  return enabled_ && (CurrentMask() & severity) != 0;
}

void Logger::PushRecord(const std::shared_ptr<LogRecord>& record) {
  if (!record || !enabled_) return;
  record->channel_ = channel_;
  LogCore::Get().Dispatch(record);
}

// ------------------------------------------------------------ forbid guard

namespace {
// 0: no guard ever made (logging allowed), 1: a guard lives, 2: the guard is gone.
std::atomic<int> g_guard_state{0};
}  // namespace

bool IsLoggingForbidden() { return g_guard_state.load(std::memory_order_acquire) == 2; }

LogForbiddenGuard::LogForbiddenGuard() { g_guard_state.store(1, std::memory_order_release); }

LogForbiddenGuard::~LogForbiddenGuard() { g_guard_state.store(2, std::memory_order_release); }

}  // namespace ulxlog
