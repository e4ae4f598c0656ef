#include "log_capture.h"

#include <algorithm>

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

 protected:
  void Append(const ulxlog::LogRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({record.GetSeverity(), record.Channel(), std::string(record.Message())});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

LogCapture::LogCapture(unsigned mask) : appender_(std::make_shared<Appender>()) {
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(appender_);
  ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule(mask)}, sink);
}

LogCapture::~LogCapture() { ulxlog::LogCore::Get().RemoveAllSinks(); }

std::vector<CapturedRecord> LogCapture::Records() const { return appender_->Records(); }

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  for (auto& record : appender_->Records()) messages.push_back(record.message);
  return messages;
}

bool LogCapture::Contains(const std::string& text) const {
  const auto messages = Messages();
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

void LogCapture::Clear() { appender_->Clear(); }

}  // namespace test_support
