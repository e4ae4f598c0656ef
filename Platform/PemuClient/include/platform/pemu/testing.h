// A scripted peer of the pemu stand-in: it records every request it gets
// (method, delivery options, each parameter with its msgpack type) and answers
// from a script on the service's thread. Tests install it with
// Service::AddPeer; a run of the program gets one from the fixture file that
// the "pemu" configuration names.
#pragma once

#include <json/value.h>
#include <msgpack.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pemu/pemu.h"

namespace pemu {
namespace testing {

// Packs JSON as msgpack: objects as maps (keys in sorted order),
// arrays, strings as str, an object {"$bin": text} as bin of the text's
// bytes, integers, reals, booleans, null as nil.
std::string Pack(const Json::Value& value);

// One parameter of a recorded request, as it was packed.
struct Param {
  std::string name;
  msgpack::type::object_type type = msgpack::type::NIL;
  std::string bytes;         // str and bin
  std::int64_t integer = 0;  // integers
  bool boolean = false;
};

struct RecordedRequest {
  std::string method;
  int mode = 0;
  int priority = 0;
  bool isMap = false;         // the parameters were packed as a map
  std::vector<Param> params;  // in packed order
};

// How the peer answers one request.
struct Reply {
  bool create = true;   // false: refused, the send creates no request
  bool silent = false;  // no answer at all: the caller's wait runs out
  int status = kStatusOk;
  // One answer per packed data; none: one answer without data.
  std::vector<std::string> responses;
};

class TestPeer : public Peer {
 public:
  // recordDelayedCalls: delayed calls wait for FireDelayedCall instead of
  // their delay.
  explicit TestPeer(bool recordDelayedCalls = true);

  // Replies of a method in turn; the last one repeats. A method without a
  // script gets one answer with status 0 and no data.
  void On(const std::string& method, Reply reply);
  void OnSequence(const std::string& method, std::vector<Reply> replies);
  // A peer answering as the fixture says: {method: reply or [replies]}, a
  // reply being {"create": bool, "silent": bool, "status": int, "responses":
  // [JSON packed with Pack]}. Delayed calls run after their delay. Throws
  // std::runtime_error for a fixture of another form.
  static std::shared_ptr<TestPeer> FromFixture(const Json::Value& fixture);

  std::vector<RecordedRequest> Requests() const;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The delays of every delayed call asked for, in order.
  std::vector<int> DelayedCalls() const;
  std::size_t PendingDelayedCalls() const;
  bool WaitForDelayedCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Runs the oldest pending delayed call on the calling thread; false when
  // none is pending.
  bool FireDelayedCall();

  bool OnRequest(const IncomingRequest& request) override;
  bool OnDelayedCall(std::function<void()>& call, int delayMs) override;

 private:
  struct Script {
    std::vector<Reply> replies;
    std::size_t next = 0;
  };

  const bool recordDelayedCalls_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Script> scripts_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> delays_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace testing
}  // namespace pemu
