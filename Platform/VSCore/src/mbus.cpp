/*
 * Delivers messages to the handlers whose pattern fits the topic, synchronously and in order of
 * subscription. The subscription list is guarded by a mutex, which Post holds only while it
 * collects the receivers.
 */
#include "platform/vscore/utils/mbus.h"

#include <algorithm>
#include <ostream>

namespace utils {
namespace mbus {

const char* Result::Text() const {
  switch (code_) {
    case kOk: return "ok";
    case kNoReceiver: return "no receiver";
    case kInvalidMessage: return "invalid message";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, const Result& result) { return out << result.Text(); }

MsgBus::MsgBus(std::string name) : name_(std::move(name)) {}

std::uint64_t MsgBus::Subscribe(const std::string& pattern, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = nextId_++;
  // The handler is shared so that a Post under way can keep it alive after Unsubscribe removes the
  // entry.
  subscriptions_.push_back({id, pattern, std::make_shared<Handler>(std::move(handler))});
  return id;
}

void MsgBus::Unsubscribe(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  subscriptions_.erase(
      std::remove_if(subscriptions_.begin(), subscriptions_.end(), [id](const Subscription& s) { return s.id == id; }),
      subscriptions_.end());
}

namespace {
// A trailing '*' makes the rest a prefix: "net*" fits "net" and "net.up" but not "ne", and "*"
// alone fits every topic.
bool Matches(const std::string& pattern, const std::string& topic) {
  if (!pattern.empty() && pattern.back() == '*')
    return topic.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == topic;
}
}  // namespace

Result MsgBus::Post(const MessagePtr& message, const MsgParams& params) {
  if (!message || message->Topic().empty()) return Result::kInvalidMessage;
  std::vector<std::shared_ptr<Handler>> receivers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : subscriptions_)
      if (Matches(s.pattern, message->Topic())) receivers.push_back(s.handler);
  }
  if (receivers.empty()) return Result::kNoReceiver;
  // Handlers run unlocked, so they may post, subscribe or unsubscribe; one removed meanwhile can
  // still be called.
  for (const auto& handler : receivers) (*handler)(message, params);
  return Result::kOk;
}

Result MsgBus::Post(const std::string& topic, const MsgParams& params) {
  return Post(std::make_shared<Message>(topic), params);
}

}  // namespace mbus
}  // namespace utils
