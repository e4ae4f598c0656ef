// The in-process message bus: messages with a topic (and optionally data) are
// posted by topic to whoever subscribed to it. Delivery is synchronous, on the
// posting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vscore/utils/noncopyable.h"

namespace utils {
namespace mbus {

// Parameters of one post. The defaults suit a plain notification.
struct MsgParams {
  std::string sender;  // who posts; empty for anonymous
  int priority = 0;
};

class Message {
 public:
  explicit Message(std::string topic) : topic_(std::move(topic)) {}
  virtual ~Message() = default;
  const std::string& Topic() const { return topic_; }

 private:
  std::string topic_;
};
using MessagePtr = std::shared_ptr<const Message>;

// The generic data message: a topic and a copy of a value.
template <class T>
class DataMessage : public Message {
 public:
  DataMessage(std::string topic, T data) : Message(std::move(topic)), data_(std::move(data)) {}
  const T& Data() const { return data_; }

 private:
  T data_;
};

template <class T>
MessagePtr MakeDataMessage(std::string topic, T data) {
  return std::make_shared<DataMessage<T>>(std::move(topic), std::move(data));
}

// The outcome of a post. Tests false (operator!) on failure.
class Result {
 public:
  enum Code_t : int { kOk = 0, kNoReceiver = 1, kInvalidMessage = 2 };
  Result(Code_t code = kOk) : code_(code) {}  // NOLINT: implicit by design
  Code_t Code() const { return code_; }
  bool operator!() const { return code_ != kOk; }
  explicit operator bool() const { return code_ == kOk; }
  // "ok", "no receiver", "invalid message".
  const char* Text() const;

 private:
  Code_t code_;
};
std::ostream& operator<<(std::ostream& out, const Result& result);

class MsgBus : private Noncopyable {
 public:
  using Handler = std::function<void(const MessagePtr& message, const MsgParams& params)>;

  explicit MsgBus(std::string name = std::string());
  const std::string& Name() const { return name_; }

  // Subscribes to a topic: the exact topic, or every topic beginning with the
  // pattern's text before a final "*". Returns an id for Unsubscribe.
  std::uint64_t Subscribe(const std::string& pattern, Handler handler);
  void Unsubscribe(std::uint64_t id);

  // Hands the message to every matching subscriber, in subscription order.
  // kNoReceiver when none matched; kInvalidMessage for a null message or an
  // empty topic. Handlers may post and (un)subscribe.
  Result Post(const MessagePtr& message, const MsgParams& params = MsgParams());
  // A message without data.
  Result Post(const std::string& topic, const MsgParams& params = MsgParams());

 private:
  struct Subscription {
    std::uint64_t id;
    std::string pattern;
    std::shared_ptr<Handler> handler;
  };
  std::string name_;
  std::mutex mutex_;
  std::vector<Subscription> subscriptions_;
  std::uint64_t nextId_ = 1;
};

}  // namespace mbus
}  // namespace utils
