/*
 * Packs JSON as msgpack and runs a peer that records requests and answers them from a script.
 * OnRequest unpacks the parameters, then records the request and picks the reply under the one
 * mutex that guards the shared state, and answers after releasing it. Each recorded request or
 * delayed call wakes the condition variable that the two waiting methods sleep on. Scripts belong
 * in place before the first request, since a method without one gets the default reply.
 */
#include "platform/pemu/testing.h"

#include <stdexcept>

namespace pemu {
namespace testing {
namespace {

void PackValue(msgpack::packer<msgpack::sbuffer>& packer, const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: packer.pack_nil(); break;
    case Json::booleanValue: packer.pack(value.asBool()); break;
    case Json::intValue: packer.pack(value.asInt64()); break;
    case Json::uintValue: packer.pack(value.asUInt64()); break;
    case Json::realValue: packer.pack(value.asDouble()); break;
    case Json::stringValue: packer.pack(value.asString()); break;
    case Json::arrayValue:
      packer.pack_array(value.size());
      for (const Json::Value& item : value) PackValue(packer, item);
      break;
    case Json::objectValue:
      // The marker counts only as the sole member: {"$bin": "ab"} becomes a bin of 2 bytes, while
      // a second member makes it an ordinary map.
      if (value.size() == 1 && value.isMember("$bin")) {
        const std::string bytes = value["$bin"].asString();
        packer.pack_bin(static_cast<std::uint32_t>(bytes.size()));
        packer.pack_bin_body(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        break;
      }
      packer.pack_map(value.size());
      for (const std::string& name : value.getMemberNames()) {
        packer.pack(name);
        PackValue(packer, value[name]);
      }
      break;
  }
}

// Copies texts and bytes out, because the entry points into the handle that OnRequest drops. A key
// that is not a string leaves the name empty; types without a case keep only their type.
Param ReadParam(const msgpack::object_kv& entry) {
  Param param;
  if (entry.key.type == msgpack::type::STR) param.name = entry.key.as<std::string>();
  const msgpack::object& value = entry.val;
  param.type = value.type;
  switch (value.type) {
    case msgpack::type::STR: param.bytes.assign(value.via.str.ptr, value.via.str.size); break;
    case msgpack::type::BIN: param.bytes.assign(value.via.bin.ptr, value.via.bin.size); break;
    case msgpack::type::POSITIVE_INTEGER:
    // Throws for a value above 2^63 - 1, and OnRequest then records the request without
    // parameters.
    case msgpack::type::NEGATIVE_INTEGER: param.integer = value.as<std::int64_t>(); break;
    case msgpack::type::BOOLEAN: param.boolean = value.via.boolean; break;
    default: break;
  }
  return param;
}

// Missing members keep the defaults of Reply. A member of the wrong type makes JsonCpp throw,
// which FromFixture turns into a runtime_error.
Reply ReplyFromJson(const Json::Value& json) {
  if (!json.isObject()) throw std::runtime_error("pemu fixture: a reply is not an object");
  Reply reply;
  reply.create = json.get("create", true).asBool();
  reply.silent = json.get("silent", false).asBool();
  reply.status = json.get("status", kStatusOk).asInt();
  for (const Json::Value& response : json["responses"]) reply.responses.push_back(Pack(response));
  return reply;
}

}  // namespace

std::string Pack(const Json::Value& value) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  PackValue(packer, value);
  // Built with an explicit size, since packed data may contain zero bytes. Even null packs to one
  // byte, so a null response differs from an empty string, which Deliver takes as no data.
  return std::string(buffer.data(), buffer.size());
}

TestPeer::TestPeer(bool recordDelayedCalls) : recordDelayedCalls_(recordDelayedCalls) {}

void TestPeer::On(const std::string& method, Reply reply) { OnSequence(method, {std::move(reply)}); }

void TestPeer::OnSequence(const std::string& method, std::vector<Reply> replies) {
  // OnRequest indexes with size() - 1, which would wrap around for an empty list.
  if (replies.empty()) throw std::invalid_argument("TestPeer::OnSequence: no replies");
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[method] = Script{std::move(replies), 0};
}

std::shared_ptr<TestPeer> TestPeer::FromFixture(const Json::Value& fixture) {
  if (!fixture.isObject()) throw std::runtime_error("pemu fixture: not an object");
  auto peer = std::make_shared<TestPeer>(false);
  try {
    for (const std::string& method : fixture.getMemberNames()) {
      const Json::Value& entry = fixture[method];
      std::vector<Reply> replies;
      if (entry.isArray()) {
        for (const Json::Value& reply : entry) replies.push_back(ReplyFromJson(reply));
      } else {
        replies.push_back(ReplyFromJson(entry));
      }
      // Caught here so that the error names the method and has the type promised for fixtures.
      if (replies.empty()) throw std::runtime_error("pemu fixture: no reply for " + method);
      peer->OnSequence(method, std::move(replies));
    }
  } catch (const Json::Exception& e) {
    throw std::runtime_error(std::string("pemu fixture: ") + e.what());
  }
  return peer;
}

bool TestPeer::OnRequest(const IncomingRequest& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.mode = request.mode;
  recorded.priority = request.priority;
  try {
    const msgpack::object_handle params = msgpack::unpack(request.params.data(), request.params.size());
    if (params.get().type == msgpack::type::MAP) {
      // Set before the entries are read, so it stays true when ReadParam throws, but false when
      // unpacking itself fails.
      recorded.isMap = true;
      const msgpack::object_map& map = params.get().via.map;
      for (std::uint32_t i = 0; i < map.size; ++i) recorded.params.push_back(ReadParam(map.ptr[i]));
    }
  } catch (const std::exception&) {
    // Parameters that do not unpack (fewer than the map announced) are
    // recorded as none.
    recorded.params.clear();
  }

  Reply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(recorded));
    const auto script = scripts_.find(request.method);
    if (script != scripts_.end()) {
      Script& s = script->second;
      // With two replies, next runs 0, 1, 2 and the index 0, 1, 1. The reply is copied, so it
      // stays usable after the unlock.
      reply = s.replies[std::min(s.next++, s.replies.size() - 1)];
    }
    changed_.notify_all();
  }
  // A refused request has already been recorded and counts for WaitForRequests.
  if (!reply.create) return false;
  if (reply.silent) return true;
  if (reply.responses.empty()) request.answer(reply.status, std::string());
  for (const std::string& data : reply.responses) request.answer(reply.status, data);
  return true;
}

bool TestPeer::OnDelayedCall(std::function<void()>& call, int delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  delays_.push_back(delayMs);
  changed_.notify_all();
  // The delay is recorded in both modes; on false the call is untouched and the service runs it
  // after its delay.
  if (!recordDelayedCalls_) return false;
  pending_.push_back(std::move(call));
  return true;
}

std::vector<RecordedRequest> TestPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool TestPeer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<int> TestPeer::DelayedCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delays_;
}

std::size_t TestPeer::PendingDelayedCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

// Counts calls ever asked for, not pending ones, so firing a call does not lower the count.
bool TestPeer::WaitForDelayedCalls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return delays_.size() >= count; });
}

bool TestPeer::FireDelayedCall() {
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty()) return false;
    call = std::move(pending_.front());
    pending_.pop_front();
  }
  // Runs unlocked, so the call may ask for another delayed call; an exception from it reaches the
  // caller.
  call();
  return true;
}

}  // namespace testing
}  // namespace pemu
