// What the event-loop tests share: a processor that records its calls as
// lines, the connection parameters of the fake device, and the session's log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fake_onvif_device.h"
#include "log_capture.h"
#include "onvif_events/session.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/clock.h"

namespace onvif_utils {
namespace events {
namespace testing {

// Records every call as a line:
//   "source <raw topic> -> <matched topic>" ("-> none" without a match)
//   "active <topic> <kind> @<channel>" (a report of the device)
//   "repeat <topic> <kind> @<channel>" (an automatic repetition)
//   "started", "ended"
class RecordingProcessor : public EventProcessor {
 public:
  void SourceMessage(const EventMessage& message, const boost::optional<OnvifCustomEvent>& event) override {
    Add("source " + message.topic + " -> " + (event ? event->topic : std::string("none")));
  }
  void FilteredMessage(const OnvifCustomEvent& event, const std::string& channelId, bool autorepeated) override {
    static const char* const kKinds[] = {"alarm", "motion", "sound"};
    Add(std::string(autorepeated ? "repeat " : "active ") + event.topic + " " + kKinds[event.kind] + " @" + channelId);
  }
  void OnSessionStarted() override { Add("started"); }
  void OnSessionEnded() override { Add("ended"); }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The lines recorded since the last call.
  std::vector<std::string> TakeLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    times_.clear();
    return lines;
  }
  // When each occurrence of the line was recorded (monotonic milliseconds).
  std::vector<std::int64_t> Times(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i] == line) times.push_back(times_[i]);
    }
    return times;
  }
  std::size_t Count(const std::string& line) const {
    std::size_t count = 0;
    for (const std::string& l : Lines()) count += l == line;
    return count;
  }
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(lines_); });
  }
  // Waits until the line was recorded at least count times.
  bool WaitForCount(const std::string& line, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return WaitFor(
        [&](const std::vector<std::string>& lines) {
          std::size_t seen = 0;
          for (const std::string& l : lines) seen += l == line;
          return seen >= count;
        },
        timeout);
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    times_.push_back(utils::GetMonotonicTimeInMs());
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::int64_t> times_;
};

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "Secret-Pa55";

inline OnvifConnectParams ConnectTo(const test_support::FakeOnvifDevice& device) {
  return OnvifConnectParams{kUser, kPassword, device.DeviceServiceUrl()};
}

constexpr const char* kLogPrefix = "<onvif_event_loop> ";

// The session's records as "<severity letter> <text without the prefix>";
// a record of the "utils" channel without the prefix is shown with "!".
inline std::vector<std::string> SessionLog(const test_support::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.Records()) {
    if (record.channel != "utils") continue;
    const char letter = record.severity == ulxlog::kTrace   ? 'T'
                        : record.severity == ulxlog::kDebug ? 'D'
                        : record.severity == ulxlog::kInfo  ? 'I'
                        : record.severity == ulxlog::kWarn  ? 'W'
                                                            : 'E';
    const std::string prefix = kLogPrefix;
    const bool prefixed = record.message.compare(0, prefix.size(), prefix) == 0;
    lines.push_back(std::string(1, letter) +
                    (prefixed ? " " + record.message.substr(prefix.size()) : "! " + record.message));
  }
  return lines;
}

// The session's records at or above info (the trace and debug ones left out).
inline std::vector<std::string> SessionLogAboveDebug(const test_support::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const std::string& line : SessionLog(capture)) {
    if (line[0] != 'T' && line[0] != 'D') lines.push_back(line);
  }
  return lines;
}

}  // namespace testing
}  // namespace events
}  // namespace onvif_utils
