/*
 * Keeps copies of the log records in memory, so that a test can read, search and wait for them.
 * The constructor hands the log core a sink with the appender; logging then pushes records in
 * through Append, while the test reads them through LogCapture, which forwards to the appender.
 * One mutex guards the records and another the observer. Readers get copies, which later records
 * or a Clear leave unchanged.
 */
#include "log_capture.h"

#include <algorithm>
#include <condition_variable>

namespace test_support {

class LogCapture::Appender : public ulxlog::AppenderBase {
 public:
  Appender() : AppenderBase(true) {}

  std::vector<CapturedRecord> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }
  void SetObserver(std::function<void(const CapturedRecord&)> observer) {
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = std::move(observer);
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the records held now, so a Clear starts it over: after 3 records and a Clear, a wait
    // for 2 needs two new ones. When enough are already held it returns at once.
    return added_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
  }

 protected:
  void Append(const ulxlog::LogRecord& record) override {
    const CapturedRecord captured{record.GetSeverity(), record.Channel(), std::string(record.Message())};
    {
      // Released before the observer runs, so that an observer may call Records or Clear without a
      // deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(captured);
    }
    added_.notify_all();
    // Held during the call, so SetObserver waits for a running observer to finish; an observer
    // must therefore not call SetObserver itself.
    std::lock_guard<std::mutex> lock(observerMutex_);
    if (observer_) observer_(captured);
  }

 private:
  std::mutex observerMutex_;
  std::function<void(const CapturedRecord&)> observer_;
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<CapturedRecord> records_;
};

std::shared_ptr<ulxlog::LogRecord> MakeRecord(ulxlog::Severity severity, const std::string& text) {
  auto record = std::make_shared<ulxlog::LogRecord>(severity);
  record->WriteData(text.data(), static_cast<int>(text.size()));
  return record;
}

LogCapture::LogCapture(unsigned mask) : LogCapture(ulxlog::FilterRuleSet{ulxlog::FilterRule(mask)}) {}

LogCapture::LogCapture(const ulxlog::FilterRuleSet& rules) : appender_(std::make_shared<Appender>()) {
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(appender_);
  ulxlog::LogCore::Get().AddSink(rules, sink);
}

LogCapture::~LogCapture() { ulxlog::LogCore::Get().RemoveAllSinks(); }

std::vector<CapturedRecord> LogCapture::Records() const { return appender_->Records(); }

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  for (auto& record : appender_->Records()) messages.push_back(record.message);
  return messages;
}

std::vector<std::string> LogCapture::Messages(const std::string& channel) const {
  std::vector<std::string> messages;
  for (auto& record : appender_->Records()) {
    if (record.channel == channel) messages.push_back(record.message);
  }
  return messages;
}

// Searches each message by itself: a text split over two records is not found, and an empty text
// matches once any record is held.
bool LogCapture::Contains(const std::string& text) const {
  const auto messages = Messages();
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

void LogCapture::Clear() { appender_->Clear(); }

void LogCapture::SetObserver(std::function<void(const CapturedRecord&)> observer) {
  appender_->SetObserver(std::move(observer));
}

void LogCapture::SetAsync(bool async) { appender_->SetAsync(async); }

bool LogCapture::WaitForRecords(std::size_t count, std::chrono::milliseconds timeout) const {
  return appender_->WaitFor(count, timeout);
}

}  // namespace test_support
