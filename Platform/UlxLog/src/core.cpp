/*
 * Routes log records from loggers through filter rules to appenders, directly or through a queue
 * drained by one worker thread. Each change to sinks, appender lists or appender severities builds
 * a new routing snapshot and recomputes the mask stored in every registered logger. Dispatch works
 * on such a snapshot, so no core lock is held while appenders run. A second background thread,
 * started on demand, writes out output that appenders hold back. Exit and fork handlers flush that
 * output and deal with the threads. The core's mutex may be held while a sink's mutex is taken,
 * never the reverse.
 */
#include "platform/ulxlog/core.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "internal.h"

namespace ulxlog {

// ----------------------------------------------------------------- helpers

namespace internal {

// Equal texts give the same pointer, so callers can store it without owning a copy. Set nodes do
// not move when others are inserted, which keeps earlier pointers valid.
const std::string* InternText(std::string_view text) {
  // Never destroyed: records and syslog(3) keep pointers into it until exit.
  static std::mutex* mutex = new std::mutex;
  static auto* texts = new std::set<std::string, std::less<>>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = texts->find(text);
  if (it == texts->end()) it = texts->emplace(text).first;
  return &*it;
}

// Writes no terminator and returns the position after the last digit. The caller provides room for
// up to 20 characters, the length of 18446744073709551615.
char* WriteUnsigned(char* out, unsigned long long value) {
  char digits[20];
  int n = 0;
  // The body runs at least once, so that 0 comes out as "0" and not as nothing.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Exactly `width` digits, zero-padded.
char* WriteFixed(char* out, unsigned value, int width) {
  // Fills from the right and drops digits that do not fit: with width 3, 7 becomes "007" and 1234
  // becomes "234".
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

namespace {

// Four digits of year, five fields of two digits and five separators: 4 + 10 + 5 = 19, without a
// terminator.
constexpr std::size_t kSecondTextSize = 19;

void FormatSecond(std::int64_t second, bool local, char* out) {
  const auto seconds = static_cast<std::time_t>(second);
  std::tm parts{};
  if (local) {
    ::localtime_r(&seconds, &parts);
  } else {
    ::gmtime_r(&seconds, &parts);
  }
  // Keeps the year at four digits, since the text must fill exactly kSecondTextSize characters.
  const int year = std::clamp(parts.tm_year + 1900, 0, 9999);
  char* p = WriteFixed(out, static_cast<unsigned>(year), 4);
  *p++ = '-';
  p = WriteFixed(p, static_cast<unsigned>(parts.tm_mon + 1), 2);
  *p++ = '-';
  p = WriteFixed(p, static_cast<unsigned>(parts.tm_mday), 2);
  *p++ = local ? ' ' : 'T';
  p = WriteFixed(p, static_cast<unsigned>(parts.tm_hour), 2);
  *p++ = ':';
  p = WriteFixed(p, static_cast<unsigned>(parts.tm_min), 2);
  *p++ = ':';
  WriteFixed(p, static_cast<unsigned>(parts.tm_sec), 2);
}

// The last formatted second of one thread. INT64_MIN marks an empty cache; it cannot match a real
// time, because seconds come from a 64-bit millisecond count divided by 1000.
struct SecondCache {
  std::int64_t second = INT64_MIN;
  char text[kSecondTextSize];
};

// Zero means not yet asked; the kernel gives threads positive ids.
thread_local long t_thread_id = 0;

}  // namespace

// Writes 23 characters without a terminator: 19 for the second, a point and three for the
// milliseconds. The calendar conversion runs only when the second differs from the one this thread
// formatted last for the same zone.
char* WriteTimestamp(std::chrono::system_clock::time_point time, bool local, char* out) {
  const auto millis_total = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  std::int64_t second = millis_total / 1000;
  std::int64_t millis = millis_total % 1000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives second 0 and
  // millis -1, which becomes second -1 and millis 999.
  if (millis < 0) {
    millis += 1000;
    second -= 1;
  }
  thread_local SecondCache caches[2];  // UTC, local
  SecondCache& cache = caches[local ? 1 : 0];
  if (cache.second != second) {
    FormatSecond(second, local, cache.text);
    cache.second = second;
  }
  std::memcpy(out, cache.text, kSecondTextSize);
  out[kSecondTextSize] = '.';
  return WriteFixed(out + kSecondTextSize + 1, static_cast<unsigned>(millis), 3);
}

// Makes the system call once per thread and answers from the thread-local copy afterwards.
long CurrentThreadId() {
  if (t_thread_id == 0) t_thread_id = static_cast<long>(::syscall(SYS_gettid));
  return t_thread_id;
}

// Needed in a forked child, whose surviving thread has a new id but inherits the cached one.
void ForgetThreadId() { t_thread_id = 0; }

// Starts the thread with all blockable signals blocked, so that the program's signal handlers do
// not run on it. The caller's own mask is put back whether or not the thread could be started.
std::thread StartLibraryThread(std::function<void()> body) {
  // The new thread inherits the mask in force while it is created.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace internal

// Expects a single severity; a mask that combines several gives "?". The results are literals and
// need no freeing.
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

namespace {
// Keeps the interned pointer, so that creating a record does not take the InternText mutex each
// time.
const std::string* EmptyChannel() {
  static const std::string* empty = internal::InternText("");
  return empty;
}
}  // namespace

LogRecord::LogRecord(Severity severity)
    : severity_(severity),
      thread_id_(internal::CurrentThreadId()),
      time_(std::chrono::system_clock::now()),
      channel_(EmptyChannel()),
      data_(inline_),
      capacity_(kInlineCapacity) {
  // The text is terminated even while empty, because Grow copies size_ + 1 bytes.
  inline_[0] = '\0';
}

LogRecord::~LogRecord() = default;

// At least doubles the capacity, so repeated small appends copy seldom. With capacity 100 and size
// 90, 20 extra bytes give max(110, 200) = 200, and 200 extra bytes give max(290, 200) = 290.
// Capacity leaves out the terminator, hence the + 1 in the allocation.
void LogRecord::Grow(std::size_t extra) {
  const std::size_t needed = size_ + extra;
  const std::size_t capacity = std::max(needed, capacity_ * 2);
  // Allocated before any member changes, so a failed allocation leaves the record as it was.
  std::unique_ptr<char[]> bigger(new char[capacity + 1]);
  std::memcpy(bigger.get(), data_, size_ + 1);
  // This frees the previous heap block, which data_ may still point to, so the copy has to come
  // first.
  heap_ = std::move(bigger);
  data_ = heap_.get();
  capacity_ = capacity;
}

// --------------------------------------------------------------- FilterRule

FilterRule::FilterRule(unsigned mask) : mask_(mask & kAllSeverities) {}

FilterRule::FilterRule(std::string channel, unsigned mask)
    : channel_(std::move(channel)), mask_(mask & kAllSeverities) {}

// A channel's own rule replaces the general one, stored under the empty name, and is not merged
// with it. With WARN and ERROR under "" and only ERROR under "net", "net" gets ERROR and "db" gets
// both. Without either rule the result is 0 and nothing passes.
unsigned MaskForChannel(const FilterRuleSet& rules, std::string_view channel) {
  auto own = rules.find(channel);
  if (own != rules.end()) return own->Mask();
  auto all = rules.find(std::string_view());
  return all != rules.end() ? all->Mask() : 0;
}

// ------------------------------------------------------------------ LogSink

class LogSink::Private {
 public:
  mutable std::mutex mutex;
  // Replaced as a whole, so the core can hold on to a list while it changes.
  std::shared_ptr<const AppenderList> appenders = std::make_shared<AppenderList>();

  // The lock covers only the copy of the pointer. The list behind it is not modified after
  // publication, so callers may walk it unlocked.
  std::shared_ptr<const AppenderList> List() const {
    std::lock_guard<std::mutex> lock(mutex);
    return appenders;
  }
};

LogSink::LogSink() : d_(std::make_unique<Private>()) {}
LogSink::~LogSink() = default;

void LogSink::AddAppender(std::shared_ptr<AppenderBase> appender) {
  if (!appender) return;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    // Copying and publishing under one lock keeps two simultaneous additions from losing one
    // another.
    auto next = std::make_shared<AppenderList>(*d_->appenders);
    next->push_back(std::move(appender));
    d_->appenders = std::move(next);
  }
  // Must run after the sink's mutex is released: the rebuild calls List(), which locks that mutex
  // again.
  LogCore::Get().Refresh();
}

std::size_t LogSink::Count() const { return d_->List()->size(); }

LogSink::AppenderList LogSink::Appenders() const { return *d_->List(); }

// ------------------------------------------------------------------ LogCore

namespace {

// What dispatch sees: the installed sinks with their appender lists as they
// were at the last change. Replaced as a whole on every change.
struct ActiveSink {
  FilterRuleSet rules;
  std::shared_ptr<const LogSink::AppenderList> appenders;
  unsigned appender_mask = 0;  // union of the appenders' own masks
};
struct Routing {
  std::vector<ActiveSink> sinks;
};

// Shares ownership of both parts, so an entry stays deliverable after its sink has been removed.
struct QueuedRecord {
  std::shared_ptr<LogRecord> record;
  std::shared_ptr<AppenderBase> appender;
};

thread_local bool t_is_async_worker = false;

}  // namespace

class LogCore::Private {
 public:
  // ---- sinks and loggers
  mutable std::mutex mutex;
  // The source from which routing is derived; any change here must be followed by RebuildLocked
  // under the same lock.
  std::vector<std::pair<FilterRuleSet, std::shared_ptr<LogSink>>> installed;
  std::shared_ptr<const Routing> routing = std::make_shared<Routing>();
  // Not owned. Each logger adds itself on construction and removes itself on destruction, under
  // the mutex.
  std::vector<Logger*> loggers;

  std::shared_ptr<const Routing> CurrentRouting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return routing;
  }

  // Rules and appenders are intersected per sink before the results are joined. If one sink's
  // rules pass DEBUG but its appenders take ERROR, and another's are the other way round, neither
  // delivers anything and the mask is 0; joining first would wrongly yield both bits.
  static unsigned MaskFor(const Routing& routing, std::string_view channel) {
    unsigned mask = 0;
    for (const ActiveSink& sink : routing.sinks) {
      if (sink.appender_mask == 0) continue;
      mask |= MaskForChannel(sink.rules, channel) & sink.appender_mask;
    }
    return mask;
  }

  unsigned LoggerMaskLocked(const Logger& logger) const {
    return logger.enabled_ ? MaskFor(*routing, *logger.channel_) : 0;
  }

  // Returns the previous routing so that the caller drops it (and possibly the
  // last reference to an appender) outside the lock.
  std::shared_ptr<const Routing> RebuildLocked() {
    auto next = std::make_shared<Routing>();
    next->sinks.reserve(installed.size());
    for (const auto& [rules, sink] : installed) {
      ActiveSink active;
      active.rules = rules;
      active.appenders = sink->d_->List();
      // Captures the severities as they are now, which is why SetSeverity has to trigger a
      // rebuild.
      for (const auto& appender : *active.appenders) active.appender_mask |= appender->GetSeverity();
      next->sinks.push_back(std::move(active));
    }
    std::shared_ptr<const Routing> previous = std::move(routing);
    routing = std::move(next);
    // Runs after the new routing is in place, because LoggerMaskLocked reads it. Relaxed order is
    // enough: a logger briefly using an old mask still has its record checked by Dispatch.
    for (Logger* logger : loggers) logger->mask_.store(LoggerMaskLocked(*logger), std::memory_order_relaxed);
    return previous;
  }

  void FlushAll() const {
    const auto current = CurrentRouting();
    for (const ActiveSink& sink : current->sinks) {
      for (const auto& appender : *sink.appenders) appender->Flush();
    }
  }

  // At exit an appender busy on another thread (which may never return) is
  // skipped rather than waited for.
  void FlushAllIdle() const {
    const auto current = CurrentRouting();
    for (const ActiveSink& sink : current->sinks) {
      for (const auto& appender : *sink.appenders) appender->FlushIfIdle();
    }
  }

  // ---- asynchronous delivery
  std::mutex control_mutex;  // serialises Start and Stop
  std::mutex queue_mutex;
  std::condition_variable queue_not_empty;
  std::condition_variable queue_not_full;
  std::vector<QueuedRecord> ring;
  std::size_t head = 0;
  std::size_t count = 0;
  std::size_t limit = 0;
  bool running = false;
  bool stopping = false;
  // Lets Enqueue skip queue_mutex when no worker runs. The decision itself rests on running and
  // stopping, read under that mutex.
  std::atomic<bool> running_hint{false};
  std::thread worker;

  // Doubles the ring up to limit and unrolls the entries so that the oldest lands at index 0. With
  // limit 10000 the sizes go 256, 512 and so on to 8192, then 10000.
  void GrowRingLocked() {
    const std::size_t size = std::min(limit, std::max<std::size_t>(16, ring.size() * 2));
    std::vector<QueuedRecord> bigger(size);
    for (std::size_t i = 0; i < count; ++i) bigger[i] = std::move(ring[(head + i) % ring.size()]);
    ring = std::move(bigger);
    head = 0;
  }

  // False when the record must be delivered on the calling thread: processing
  // is not running or stopping, or the caller is the worker itself (an
  // appender that logs), which must never wait for its own queue.
  bool Enqueue(const std::shared_ptr<LogRecord>& record, const std::shared_ptr<AppenderBase>& appender) {
    if (t_is_async_worker || !running_hint.load(std::memory_order_acquire)) return false;
    std::unique_lock<std::mutex> lock(queue_mutex);
    if (!running || stopping) return false;
    // A full queue makes the logging thread wait instead of losing the record. A stop wakes the
    // waiters, which then deliver for themselves.
    queue_not_full.wait(lock, [this] { return count < limit || stopping; });
    if (stopping) return false;
    // Reached only with count below limit, so there is room to grow.
    if (count == ring.size()) GrowRingLocked();
    QueuedRecord& slot = ring[(head + count) % ring.size()];
    slot.record = record;
    slot.appender = appender;
    ++count;
    lock.unlock();
    queue_not_empty.notify_one();
    return true;
  }

  void WorkerLoop() {
    t_is_async_worker = true;
    std::unique_lock<std::mutex> lock(queue_mutex);
    for (;;) {
      queue_not_empty.wait(lock, [this] { return stopping || count > 0; });
      // A stop alone does not end the loop; entries already queued are delivered first.
      if (count == 0) return;  // stopping and drained
      QueuedRecord item = std::move(ring[head]);
      head = (head + 1) % ring.size();
      --count;
      // Delivery can be slow and the appender may log, so the queue must be unlocked meanwhile.
      lock.unlock();
      queue_not_full.notify_one();
      item.appender->Deliver(*item.record);
      // Drops the references before locking again, since the last one may run an appender's
      // destructor.
      item = QueuedRecord();
      lock.lock();
    }
  }

  // ---- flushing of held-back output
  std::mutex flush_mutex;
  std::condition_variable flush_wakeup;
  std::chrono::milliseconds flush_interval{500};
  bool flush_requested = false;
  bool flusher_stop = false;
  bool exiting = false;
  std::thread flusher;

  // Starts the flusher at the first request; requests made while it is collecting are served by
  // the same round. False means that the process is exiting and the caller has to write its output
  // itself.
  bool ScheduleFlush() {
    std::lock_guard<std::mutex> lock(flush_mutex);
    if (exiting) return false;
    flush_requested = true;
    if (!flusher.joinable()) flusher = internal::StartLibraryThread([this] { FlusherLoop(); });
    flush_wakeup.notify_one();
    return true;
  }

  void FlusherLoop() {
    std::unique_lock<std::mutex> lock(flush_mutex);
    for (;;) {
      flush_wakeup.wait(lock, [this] { return flusher_stop || flush_requested; });
      // Let output collect for one interval (the current one, should it change
      // meanwhile), then write it out in one go.
      const auto since = std::chrono::steady_clock::now();
      // The deadline is computed anew on each pass. If the interval drops from 500 to 100 ms after
      // 50 ms, the wake-up from SetFlushInterval leads to a wait of only 50 ms more.
      while (!flusher_stop && std::chrono::steady_clock::now() < since + flush_interval) {
        flush_wakeup.wait_until(lock, since + flush_interval);
      }
      if (flusher_stop) return;
      // Cleared before the flush, so that a request arriving during it causes another round.
      flush_requested = false;
      // Appenders call ScheduleFlush while holding their own mutex, and FlushAll takes those
      // mutexes. Keeping flush_mutex here could deadlock the two.
      lock.unlock();
      FlushAll();
      lock.lock();
    }
  }

  // Setting exiting first keeps ScheduleFlush from starting a new flusher after this one has been
  // taken away.
  void ShutdownForExit() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(flush_mutex);
      exiting = true;
      flusher_stop = true;
      thread = std::move(flusher);
    }
    flush_wakeup.notify_all();
    // Joined without flush_mutex, which the flusher needs in order to see the stop flag and
    // return.
    if (thread.joinable()) thread.join();
    FlushAllIdle();
  }

  // Only the forking thread exists in a child: forget the others (their
  // handles can be neither joined nor destroyed there) so that they are started
  // afresh on demand.
  void ResetThreadsForChild() {
    new (&flusher) std::thread();
    flush_requested = false;
    flusher_stop = false;
    new (&worker) std::thread();
    running = false;
    stopping = false;
    running_hint.store(false);
    // Entries queued at the fork are left to the parent's worker; the child discards its copies.
    count = 0;
    head = 0;
    ring.clear();
    internal::ForgetThreadId();
  }
};

LogCore::LogCore() : d_(std::make_unique<Private>()) {}

LogCore::~LogCore() { StopAsyncLogProc(); }

LogCore& LogCore::Get() {
  // Never destroyed: loggers and statements may run during static destruction.
  static LogCore* core = [] {
    auto* created = new LogCore();
    // Held-back output reaches its files when the process exits normally.
    std::atexit([] { LogCore::Get().d_->ShutdownForExit(); });
    // Output held back at a fork would be written twice, by parent and child.
    ::pthread_atfork([] { LogCore::Get().d_->FlushAll(); }, nullptr, [] { LogCore::Get().d_->ResetThreadsForChild(); });
    return created;
  }();
  return *core;
}

void LogCore::AddSink(const FilterRuleSet& rules, std::shared_ptr<LogSink> sink) {
  if (!sink) return;
  // Declared before the lock, so it is destroyed after the unlock, and an appender released with
  // it does not run its destructor under the mutex.
  std::shared_ptr<const Routing> previous;
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->installed.emplace_back(rules, std::move(sink));
  previous = d_->RebuildLocked();
}

void LogCore::RemoveAllSinks() {
  std::vector<std::pair<FilterRuleSet, std::shared_ptr<LogSink>>> removed;
  std::shared_ptr<const Routing> previous;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    removed.swap(d_->installed);
    previous = d_->RebuildLocked();
  }
  // The new routing is empty, so the old one serves to find the appenders to flush. This happens
  // unlocked, as Flush runs appender code.
  for (const ActiveSink& sink : previous->sinks) {
    for (const auto& appender : *sink.appenders) appender->Flush();
  }
}

void LogCore::Refresh() {
  std::shared_ptr<const Routing> previous;
  std::lock_guard<std::mutex> lock(d_->mutex);
  previous = d_->RebuildLocked();
}

// A size of 0 selects the default. If the worker already runs, the call changes nothing, not even
// the queue size.
void LogCore::StartAsyncLogProc(unsigned queue_size) {
  std::lock_guard<std::mutex> control(d_->control_mutex);
  {
    std::lock_guard<std::mutex> lock(d_->queue_mutex);
    if (d_->running) return;
    d_->limit = queue_size == 0 ? kDefaultAsyncQueueSize : queue_size;
    d_->ring.clear();
    // Starts with at most 256 slots; GrowRingLocked adds more when they are needed.
    d_->ring.resize(std::min<std::size_t>(d_->limit, 256));
    d_->head = 0;
    d_->count = 0;
    d_->stopping = false;
    d_->running = true;
  }
  d_->worker = internal::StartLibraryThread([this] { d_->WorkerLoop(); });
  // Set last, so callers keep delivering on their own thread until the worker exists.
  d_->running_hint.store(true, std::memory_order_release);
}

// Returns once the queue is drained and the worker has ended; without a running worker it does
// nothing. It must not be called from an appender running on the worker, which would then join
// itself.
void LogCore::StopAsyncLogProc() {
  std::lock_guard<std::mutex> control(d_->control_mutex);
  {
    std::lock_guard<std::mutex> lock(d_->queue_mutex);
    if (!d_->running) return;
    // From here Enqueue refuses new records, so the queue can only shrink.
    d_->stopping = true;
  }
  d_->queue_not_empty.notify_all();
  d_->queue_not_full.notify_all();
  // queue_mutex is free at this point because the worker needs it to drain the queue.
  if (d_->worker.joinable()) d_->worker.join();
  std::lock_guard<std::mutex> lock(d_->queue_mutex);
  d_->running_hint.store(false, std::memory_order_release);
  d_->running = false;
  d_->stopping = false;
  d_->ring.clear();
}

// Covers what the appenders hold back; it does not wait for records still in the asynchronous
// queue.
void LogCore::Flush() { d_->FlushAll(); }

void LogCore::SetFlushInterval(std::chrono::milliseconds interval) {
  {
    std::lock_guard<std::mutex> lock(d_->flush_mutex);
    // Negative values become 0, and the upper bound keeps the flusher's deadline from overflowing.
    d_->flush_interval =
        std::clamp<std::chrono::milliseconds>(interval, std::chrono::milliseconds(0), std::chrono::hours(24));
  }
  // Wakes a flusher in the middle of its interval, so that the new value applies at once.
  d_->flush_wakeup.notify_all();
}

std::chrono::milliseconds LogCore::FlushInterval() const {
  std::lock_guard<std::mutex> lock(d_->flush_mutex);
  return d_->flush_interval;
}

unsigned LogCore::ChannelMask(std::string_view channel) const {
  return Private::MaskFor(*d_->CurrentRouting(), channel);
}

// An appender installed in two matching sinks receives the record twice, since each sink is
// handled on its own.
void LogCore::Dispatch(const std::shared_ptr<LogRecord>& record) {
  const auto routing = d_->CurrentRouting();
  const unsigned severity = record->GetSeverity();
  for (const ActiveSink& sink : routing->sinks) {
    // A cheap test that spares the rule lookup when no appender of this sink takes the severity.
    if ((sink.appender_mask & severity) == 0) continue;
    if ((MaskForChannel(sink.rules, record->Channel()) & severity) == 0) continue;
    for (const auto& appender : *sink.appenders) {
      // When Enqueue refuses, control falls through to direct delivery, so the record is not lost.
      if (appender->IsAsync() && d_->Enqueue(record, appender)) continue;
      appender->Deliver(*record);
    }
  }
}

// ------------------------------------------------------------- AppenderBase

class AppenderBase::Private {
 public:
  explicit Private(bool serialize_calls) : serialize(serialize_calls) {}
  const bool serialize;
  std::mutex mutex;
};

AppenderBase::AppenderBase(bool serialize) : d_(std::make_unique<Private>(serialize)) {}

AppenderBase::~AppenderBase() = default;

void AppenderBase::SetSeverity(unsigned mask) {
  // Stored before Refresh, because the rebuild reads it back through GetSeverity.
  severity_.store(mask & kAllSeverities, std::memory_order_relaxed);
  // The loggers' masks include what the appenders take.
  LogCore::Get().Refresh();
}

void AppenderBase::Deliver(const LogRecord& record) {
  // Checked again per appender, as Dispatch compares only with the union of the sink's appenders.
  if ((GetSeverity() & record.GetSeverity()) == 0) return;
  try {
    if (d_->serialize) {
      std::lock_guard<std::mutex> lock(d_->mutex);
      Append(record);
    } else {
      Append(record);
    }
  } catch (const std::exception&) {
    // A log line that cannot be written is lost; the statement goes on.
  }
}

void AppenderBase::Flush() {
  try {
    if (d_->serialize) {
      std::lock_guard<std::mutex> lock(d_->mutex);
      FlushPending();
    } else {
      FlushPending();
    }
  } catch (const std::exception&) {
  }
}

void AppenderBase::FlushIfIdle() {
  try {
    if (d_->serialize) {
      // If another thread holds the mutex, the flush is skipped without waiting.
      std::unique_lock<std::mutex> lock(d_->mutex, std::try_to_lock);
      if (lock.owns_lock()) FlushPending();
    } else {
      FlushPending();
    }
  } catch (const std::exception&) {
  }
}

bool AppenderBase::ScheduleFlush() { return LogCore::Get().d_->ScheduleFlush(); }

// Builds time, severity, channel and thread id in a fixed buffer. The longest case is 23 + 1 + 5 +
// 2 + 64 + 3 + 20 + 2 = 120 characters plus the terminator, so a longer field here needs a larger
// HeaderText.
HeaderText AppenderBase::Header(const LogRecord& record) {
  HeaderText header;
  char* p = internal::WriteTimestamp(record.Time(), true, header.data);
  *p++ = ' ';
  const char* name = SeverityName(record.GetSeverity());
  const std::size_t name_size = std::strlen(name);
  std::memcpy(p, name, name_size);
  p += name_size;
  // Pads the name to five characters to align the columns: "INFO" gets one space, "?" gets four.
  for (std::size_t i = name_size; i < 5; ++i) *p++ = ' ';
  *p++ = ' ';
  *p++ = '[';
  const std::string& channel = record.Channel();
  // Caps the channel at 64 bytes so that the header stays within its buffer.
  const std::size_t channel_size = std::min<std::size_t>(channel.size(), 64);
  std::memcpy(p, channel.data(), channel_size);
  p += channel_size;
  *p++ = ']';
  *p++ = ' ';
  *p++ = '(';
  p = internal::WriteUnsigned(p, static_cast<unsigned long long>(record.ThreadId()));
  *p++ = ')';
  *p++ = ' ';
  header.size = static_cast<std::size_t>(p - header.data);
  header.data[header.size] = '\0';
  return header;
}

// ------------------------------------------------------------------- Logger

Logger::Logger(std::string channel, bool enabled) : channel_(internal::InternText(channel)), enabled_(enabled) {
  LogCore::Private& core = *LogCore::Get().d_;
  // Registration and the first mask share one lock, so a rebuild cannot slip in between and leave
  // the logger with an outdated mask.
  std::lock_guard<std::mutex> lock(core.mutex);
  core.loggers.push_back(this);
  mask_.store(core.LoggerMaskLocked(*this), std::memory_order_relaxed);
}

// Unregisters under the mutex, so that a rebuild cannot write to a destroyed logger.
Logger::~Logger() {
  LogCore::Private& core = *LogCore::Get().d_;
  std::lock_guard<std::mutex> lock(core.mutex);
  core.loggers.erase(std::remove(core.loggers.begin(), core.loggers.end(), this), core.loggers.end());
}

void Logger::PushRecord(const std::shared_ptr<LogRecord>& record) {
  if (!record || !enabled_) return;
  // The pointer is interned and stays valid for a queued record even after this logger is gone.
  record->channel_ = channel_;
  LogCore::Get().Dispatch(record);
}

// ------------------------------------------------------------ forbid guard

LogForbiddenGuard::LogForbiddenGuard() { details::g_log_guard_state.store(1, std::memory_order_release); }

// Stores 2 rather than the value from before the guard. The state is no counter: the first guard
// to end sets 2 even while another is alive.
LogForbiddenGuard::~LogForbiddenGuard() { details::g_log_guard_state.store(2, std::memory_order_release); }

}  // namespace ulxlog
