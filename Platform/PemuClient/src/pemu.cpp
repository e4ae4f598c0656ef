/*
 * Carries named requests with msgpack parameters to peers in the same process and brings the
 * answers back on one thread per service. Endpoint::Send finds the peer by address and hands it
 * the parameters with an answer callback; that callback posts a delivery to the service's
 * time-ordered queue, whose thread unpacks the data, queues it for Request::Wait and then runs the
 * response handler. Endpoints and answer callbacks hold the service weakly, so neither keeps it
 * alive. A peer must be registered before GetEndpoint is asked for its address.
 */
#include "platform/pemu/pemu.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <json/reader.h>

#include "platform/pemu/testing.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/utils_log.h"

namespace pemu {
namespace {

// The client's own channel, "pemu".
void LogError(const std::string& message) {
  static ulxlog::Logger logger("pemu", true);
  utils::LogOnChannel(logger, ulxlog::kError, message);
}

// What an answer may declare. The largest real answers are a snapshot (a
// map holding one picture, which the QR task must still see when it is over
// its own 2 MiB limit, so that it can say so) and the device information (a
// map of the device's targets, each a small map with short lists). msgpack
// allocates the elements a container declares before it reads them, so
// without limits a 5-byte answer declaring 4 G elements asks for 96 GiB; with
// these an answer holds at most what its own bytes and the open containers
// (depth times the largest one) need.
msgpack::unpack_limit AnswerLimits() {
  constexpr std::size_t kMaxElements = 1024;
  constexpr std::size_t kMaxText = 1 << 20;
  constexpr std::size_t kMaxBinary = 64 << 20;
  constexpr std::size_t kMaxDepth = 32;
  // The order is array, map, str, bin, ext, depth. An array declaring 1025 elements makes unpack
  // throw, and Deliver then drops the whole answer.
  return msgpack::unpack_limit(kMaxElements, kMaxElements, kMaxText, kMaxBinary, kMaxText, kMaxDepth);
}

}  // namespace

// ---------------------------------------------------------------- parameters

EpParams::EpParams(const std::string& url) : url_(url, true) {}

EpParams::EpParams(const utils::Url& url) : url_(url) {}

std::string EpParams::Address() const {
  std::string authority = url_.Host();
  if (!url_.Port().empty()) authority += ":" + url_.Port();
  if (authority.empty()) return url_.LowerScheme() + ":/" + url_.Path();
  return url_.LowerScheme() + "://" + authority;
}

// The object points into memory owned by the handle, so it must not be used once the last owner of
// data_ is gone.
msgpack::object Response::AsObject() const { return data_ ? data_->get() : msgpack::object(); }

Request::Data::Data(boost::string_view method, unsigned long count)
    : method_(method.data(), method.size()),
      buffer_(std::make_shared<msgpack::sbuffer>()),
      packer_(std::make_shared<msgpack::packer<msgpack::sbuffer>>(*buffer_)) {
  // Writes only the map header: the caller must then pack exactly count names, each followed by
  // its value.
  packer_->pack_map(static_cast<std::uint32_t>(count));
}

// ---------------------------------------------------------------- request

class Request::Private {
 public:
  struct Answer {
    int status;
    std::shared_ptr<msgpack::object_handle> data;
  };

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Answer> answers;
  bool canceled = false;
  ResponseHandler handler;
};

Request::Request(std::string name, ResponseHandler handler) : name_(std::move(name)), d_(std::make_shared<Private>()) {
  d_->handler = std::move(handler);
}

// Takes the oldest queued answer, one per call; response stays untouched on timeout or
// cancellation. A negative timeout waits without limit, 0 only looks. On the service thread it can
// only fetch what is already queued, because that thread does the delivering.
int Request::Wait(Response& response, int /*flags*/, int timeoutMs) {
  std::unique_lock<std::mutex> lock(d_->mutex);
  const auto ready = [this] { return d_->canceled || !d_->answers.empty(); };
  if (timeoutMs < 0) {
    d_->arrived.wait(lock, ready);
  } else {
    d_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  if (d_->canceled) return kStatusCanceled;
  if (d_->answers.empty()) return kStatusTimeout;
  Private::Answer answer = std::move(d_->answers.front());
  d_->answers.pop_front();
  response.data_ = std::move(answer.data);
  return answer.status;
}

// Final: canceled is never reset, so later answers are dropped and Wait returns kStatusCanceled. A
// handler that Deliver has already copied may still run afterwards.
void Request::Cancel() {
  ResponseHandler handler;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->canceled = true;
    d_->answers.clear();
    // The handler may own whoever owns this request: let it go, outside the
    // lock.
    handler = std::move(d_->handler);
    d_->handler = nullptr;
    d_->arrived.notify_all();
  }
}

// Runs on the service thread. Unpacking comes before the lock so that a large answer does not hold
// up Wait or Cancel. Data that does not unpack queues nothing, so a waiter goes on waiting.
void Request::Deliver(int status, const std::string& data) {
  ResponseHandler handler;
  try {
    std::shared_ptr<msgpack::object_handle> unpacked;
    if (!data.empty()) {
      unpacked = std::make_shared<msgpack::object_handle>(
          msgpack::unpack(data.data(), data.size(), nullptr, nullptr, AnswerLimits()));
    }
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (d_->canceled) return;
    d_->answers.push_back(Private::Answer{status, std::move(unpacked)});
    d_->arrived.notify_all();
    // A copy: the handler may cancel this request while it runs.
    handler = d_->handler;
  } catch (const std::exception& e) {
    LogError("<pemu::Request> " + name_ + ": answer dropped: " + e.what());
    return;
  }
  if (!handler) return;
  try {
    // The answer is queued and the lock released by now, so the handler can call Wait or Cancel.
    handler(shared_from_this());
  } catch (const std::exception& e) {
    LogError("<pemu::Request> " + name_ + ": response handler failed: " + e.what());
  }
}

// ---------------------------------------------------------------- service

class Service::Private {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs calls by due time until stopping is set; the rest are not run. Every wake-up looks at the
  // first entry again, because a newly posted call may be due earlier: with one due in 500 ms, a
  // post without delay goes first.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      if (calls.empty()) {
        changed.wait(lock);
        continue;
      }
      const auto next = calls.begin();
      if (next->first.first > Clock::now()) {
        changed.wait_until(lock, next->first.first);
        continue;
      }
      std::function<void()> call = std::move(next->second);
      calls.erase(next);
      lock.unlock();
      try {
        call();
      } catch (const std::exception& e) {
        LogError(std::string("<pemu::Service> call failed: ") + e.what());
      }
      // Destroys the captures while unlocked: they may hold the last owner of the service, whose
      // destructor takes this mutex.
      call = nullptr;
      lock.lock();
    }
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  // Due time and a serial number (calls due at the same time keep their order).
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> calls;
  std::uint64_t serial = 0;
  bool stopping = false;
  std::map<std::string, std::shared_ptr<Peer>> peers;
  std::thread thread;
};

Service::Service(std::shared_ptr<utils::mbus::MsgBus> bus) : bus_(std::move(bus)), d_(std::make_shared<Private>()) {
  // The thread shares the Private, not the Service: it does not keep the service alive, and its
  // state survives a detach.
  d_->thread = std::thread([d = d_] { d->Run(); });
}

Service::~Service() {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->stopping = true;
    d_->changed.notify_all();
  }
  // A thread cannot join itself. Once detached, Run finds stopping set when the current call
  // returns, and ends.
  if (d_->thread.get_id() == std::this_thread::get_id()) {
    d_->thread.detach();  // the last owner let go from within a call
  } else {
    d_->thread.join();
  }
  // Dropped calls may hold requests whose handlers hold their owners.
  decltype(d_->calls) calls;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    calls.swap(d_->calls);
  }
}

std::shared_ptr<Service> Service::Create(const std::shared_ptr<utils::mbus::MsgBus>& bus, const Json::Value& config) {
  std::shared_ptr<Service> service(new Service(bus));
  const Json::Value fixturePath = config.isObject() ? config["peerFixture"] : Json::Value();
  if (fixturePath.isString() && !fixturePath.asString().empty()) {
    std::string text;
    Json::Value fixture;
    if (!utils::ReadFile(fixturePath.asString(), &text) || !Json::Reader().parse(text, fixture, false)) {
      throw std::runtime_error("pemu: cannot read the peer fixture " + fixturePath.asString());
    }
    service->AddPeer(EpParams(config["url"].asString()).Address(), testing::TestPeer::FromFixture(fixture));
  }
  return service;
}

// Checks only that a peer exists now; Send looks it up again each time, so a replacement also
// serves existing endpoints.
std::shared_ptr<Endpoint> Service::GetEndpoint(const EpParams& params) {
  if (!FindPeer(params.Address())) return nullptr;
  return std::make_shared<Endpoint>(weak_from_this(), params);
}

void Service::AddPeer(const std::string& address, std::shared_ptr<Peer> peer) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->peers[address] = std::move(peer);
}

void Service::RemovePeer(const std::string& address) {
  // Declared before the lock, so a peer released here is destroyed after the unlock.
  std::shared_ptr<Peer> removed;
  std::lock_guard<std::mutex> lock(d_->mutex);
  const auto it = d_->peers.find(address);
  if (it == d_->peers.end()) return;
  removed = std::move(it->second);
  d_->peers.erase(it);
}

namespace {

struct ProcessPeers {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Peer>> peers;
};

ProcessPeers& GetProcessPeers() {
  static ProcessPeers peers;
  return peers;
}

}  // namespace

// The service's own peer hides a process-wide one at the same address. The two locks are never
// held together.
std::shared_ptr<Peer> Service::FindPeer(const std::string& address) const {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    const auto it = d_->peers.find(address);
    if (it != d_->peers.end()) return it->second;
  }
  ProcessPeers& process = GetProcessPeers();
  std::lock_guard<std::mutex> lock(process.mutex);
  const auto it = process.peers.find(address);
  return it == process.peers.end() ? nullptr : it->second;
}

void Service::AddProcessPeer(const std::string& address, std::shared_ptr<Peer> peer) {
  ProcessPeers& process = GetProcessPeers();
  std::lock_guard<std::mutex> lock(process.mutex);
  process.peers[address] = std::move(peer);
}

void Service::RemoveProcessPeer(const std::string& address) {
  std::shared_ptr<Peer> removed;
  ProcessPeers& process = GetProcessPeers();
  std::lock_guard<std::mutex> lock(process.mutex);
  const auto it = process.peers.find(address);
  if (it == process.peers.end()) return;
  removed = std::move(it->second);
  process.peers.erase(it);
}

void Service::Post(std::function<void()> call, int delayMs) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (d_->stopping) return;
  const auto due = Private::Clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0);
  // Calls due at the same instant sort by serial, 7 before 8. The notify lets Run shorten a wait
  // for a later call.
  d_->calls.emplace(std::make_pair(due, d_->serial++), std::move(call));
  d_->changed.notify_all();
}

// ---------------------------------------------------------------- endpoint

Endpoint::Endpoint(std::weak_ptr<Service> service, EpParams params)
    : service_(std::move(service)), params_(std::move(params)) {}

// Returns null when the service is gone, no peer has the address or the peer refuses. The peer may
// answer before OnRequest returns, so the handler can run before the caller has the returned
// request.
std::shared_ptr<Request> Endpoint::Send(Request::Data data, Request::ResponseHandler handler, int mode, int priority,
                                        Window /*window*/) {
  const std::shared_ptr<Service> service = service_.lock();
  if (!service) return nullptr;
  const std::shared_ptr<Peer> peer = service->FindPeer(params_.Address());
  if (!peer) return nullptr;
  auto request = std::make_shared<Request>(data.Method(), std::move(handler));
  IncomingRequest incoming;
  incoming.method = data.Method();
  incoming.params = data.Bytes();
  incoming.mode = mode;
  incoming.priority = priority;
  // The request lives while its peer may still answer it.
  incoming.answer = [weakService = service_, request](int status, const std::string& answer) {
    // Held weakly because a peer owned by the service may store this callback; a strong pointer
    // would then form a cycle.
    if (const auto s = weakService.lock()) {
      s->Post([request, status, answer] { request->Deliver(status, answer); });
    }
  };
  if (!peer->OnRequest(incoming)) return nullptr;
  return request;
}

void Endpoint::CallDelayed(std::function<void()> call, int delayMs) {
  const std::shared_ptr<Service> service = service_.lock();
  if (!service) return;
  const std::shared_ptr<Peer> peer = service->FindPeer(params_.Address());
  // The peer may move the call out and return true; on false it must leave the call intact for
  // Post.
  if (peer && peer->OnDelayedCall(call, delayMs)) return;
  service->Post(std::move(call), delayMs);
}

}  // namespace pemu
