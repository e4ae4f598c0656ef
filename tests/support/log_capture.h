// Captures every log record of the process while it lives, for tests that
// assert exact log texts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ulxlog/core.h"

namespace test_support {

// A record of the severity holding the text, as a logging statement makes it.
std::shared_ptr<ulxlog::LogRecord> MakeRecord(ulxlog::Severity severity, const std::string& text);

struct CapturedRecord {
  unsigned severity;
  std::string channel;
  std::string message;
};

class LogCapture {
 public:
  // Takes every channel at the given severities. Removes all sinks of the core
  // when it goes, so it must be the only logging set-up of the test.
  explicit LogCapture(unsigned mask = ulxlog::kAllSeverities);
  // Takes what the given rules let through.
  explicit LogCapture(const ulxlog::FilterRuleSet& rules);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> Records() const;
  std::vector<std::string> Messages() const;
  // The messages of one channel, in order.
  std::vector<std::string> Messages(const std::string& channel) const;
  // True when some message contains the text.
  bool Contains(const std::string& text) const;
  void Clear();

  // Called with each record once it has been captured, on the logging
  // thread; records of several threads reach it one at a time. An empty
  // observer stops it.
  void SetObserver(std::function<void(const CapturedRecord& record)> observer);

  // Lets the capture receive its records on the core's asynchronous worker.
  void SetAsync(bool async);
  // Waits until at least `count` records were captured; false on time-out.
  bool WaitForRecords(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  class Appender;
  std::shared_ptr<Appender> appender_;
};

// Sets the core's flush interval for one scope; the interval it had before
// comes back when the guard goes.
class ScopedFlushInterval {
 public:
  explicit ScopedFlushInterval(std::chrono::milliseconds interval) : previous_(ulxlog::LogCore::Get().FlushInterval()) {
    Set(interval);
  }
  ~ScopedFlushInterval() { Set(previous_); }
  ScopedFlushInterval(const ScopedFlushInterval&) = delete;
  ScopedFlushInterval& operator=(const ScopedFlushInterval&) = delete;

  void Set(std::chrono::milliseconds interval) { ulxlog::LogCore::Get().SetFlushInterval(interval); }

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace test_support
