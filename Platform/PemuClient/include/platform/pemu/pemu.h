// Our stand-in for the client of the cloud device-interaction protocol
// (pemu). It has no transport: the other side of an endpoint is a peer inside
// this process that serves the endpoint's address (tests install a scripted
// peer; a run of the program may name a fixture the peer answers from, see
// Service::Create). Requests carry a method name and a msgpack parameter map;
// answers carry a status and, optionally, msgpack data. Answers, response
// handlers and delayed calls run on the service's own thread.
#pragma once

#include <json/value.h>
#include <boost/utility/string_view.hpp>
#include <msgpack.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/url.h"

namespace pemu {

// Statuses of an answer, as Request::Wait reports them.
enum Status_t : int {
  kStatusOk = 0,
  kStatusAccepted = -3,  // the peer took the request and sends no answer data
  kStatusTimeout = -4,   // no answer came within the wait's limit
  kStatusCanceled = -5,  // the request was canceled
};

// Where an endpoint leads.
class EpParams {
 public:
  // Throws std::invalid_argument when the text is not a URL.
  explicit EpParams(const std::string& url);
  explicit EpParams(const utils::Url& url);
  const utils::Url& GetUrl() const { return url_; }
  // What a peer serves: the scheme (lower case) and the authority, or the
  // path when there is no authority ("pemu://device", "pemu+unix:/run/x").
  std::string Address() const;

 private:
  utils::Url url_;
};

// The flow-control window of a request. In-process peers have no flow to
// control; it is carried for the shape of the protocol.
class Window {
 public:
  Window() = default;
};

// The data of one answer.
class Response {
 public:
  Response() = default;
  // The answer's data; nil when it carried none. Valid while the response
  // lives.
  msgpack::object AsObject() const;

 private:
  friend class Request;
  std::shared_ptr<msgpack::object_handle> data_;
};

class Request : public std::enable_shared_from_this<Request> {
 public:
  // A method name and its parameter map, packed through GetPacker.
  class Data {
   public:
    // A map of `count` entries follows: pack count keys and values.
    Data(boost::string_view method, unsigned long count);
    msgpack::packer<msgpack::sbuffer>& GetPacker() { return *packer_; }
    const std::string& Method() const { return method_; }
    // The packed parameters.
    std::string Bytes() const { return std::string(buffer_->data(), buffer_->size()); }

   private:
    std::string method_;
    std::shared_ptr<msgpack::sbuffer> buffer_;
    std::shared_ptr<msgpack::packer<msgpack::sbuffer>> packer_;
  };

  // Called for each answer, on the service's thread, never within the send.
  // It takes the answer with Wait(response, 0, 0). What it throws is logged.
  using ResponseHandler = std::function<void(const std::shared_ptr<Request>& request)>;

  explicit Request(std::string name, ResponseHandler handler);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // The method name.
  const std::string& GetName() const { return name_; }
  // Takes the oldest answer that has arrived, waiting at most timeoutMs for
  // one (0: only one already there; negative: no limit). Its status, with the
  // data in response; kStatusTimeout when none came, kStatusCanceled once
  // canceled.
  int Wait(Response& response, int flags, int timeoutMs);
  // Ends the request: no answer is delivered any more. From any thread.
  void Cancel();

  // For the service: an answer arrived (data empty: none).
  void Deliver(int status, const std::string& data);

 private:
  class Private;
  std::string name_;
  std::shared_ptr<Private> d_;
};

// A request as its peer receives it.
struct IncomingRequest {
  std::string method;
  std::string params;  // the packed parameter map
  int mode = 0;
  int priority = 0;
  // Sends an answer (data empty: none), now or later, from any thread, any
  // number of times; answers arrive in order.
  std::function<void(int status, const std::string& data)> answer;
};

// The other side of the endpoints of one address.
class Peer {
 public:
  virtual ~Peer() = default;
  // False refuses the request: the send then creates none.
  virtual bool OnRequest(const IncomingRequest& request) = 0;
  // A delayed call asked for on one of its endpoints. True takes it over (the
  // peer runs it when it likes); false lets the service run it after the
  // delay.
  virtual bool OnDelayedCall(std::function<void()>& call, int delayMs) {
    (void)call;
    (void)delayMs;
    return false;
  }
};

class Service;

class Endpoint {
 public:
  Endpoint(std::weak_ptr<Service> service, EpParams params);

  // Sends the request to the endpoint's peer. mode and priority are delivery
  // options handed to the peer. No request (an empty pointer) when the peer
  // refuses it or the service has gone.
  std::shared_ptr<Request> Send(Request::Data data, Request::ResponseHandler handler, int mode, int priority,
                                Window window);
  // Calls the function once after the delay, on the service's thread (or when
  // the peer runs it).
  void CallDelayed(std::function<void()> call, int delayMs);
  const EpParams& Params() const { return params_; }

 private:
  std::weak_ptr<Service> service_;
  EpParams params_;
};

class Service : public std::enable_shared_from_this<Service> {
 public:
  // config: the configuration's "pemu" object. When its "peerFixture" names a
  // JSON file, a scripted peer answering from it (pemu::testing::TestPeer)
  // serves its "url". Throws std::runtime_error for a fixture that cannot be
  // read.
  static std::shared_ptr<Service> Create(const std::shared_ptr<utils::mbus::MsgBus>& bus, const Json::Value& config);
  // Stops and joins the service's thread; pending answers and calls are
  // dropped.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // An endpoint for the parameters; empty when no peer serves their address.
  std::shared_ptr<Endpoint> GetEndpoint(const EpParams& params);
  void AddPeer(const std::string& address, std::shared_ptr<Peer> peer);
  void RemovePeer(const std::string& address);
  // The service's own peer of the address, else the process's.
  std::shared_ptr<Peer> FindPeer(const std::string& address) const;
  // Peers that every service of the process serves, for a program that
  // stands in for the device itself (there is no transport to reach one).
  static void AddProcessPeer(const std::string& address, std::shared_ptr<Peer> peer);
  static void RemoveProcessPeer(const std::string& address);
  // Runs the function on the service's thread after the delay (0: soon).
  void Post(std::function<void()> call, int delayMs = 0);
  const std::shared_ptr<utils::mbus::MsgBus>& Bus() const { return bus_; }

 private:
  class Private;
  explicit Service(std::shared_ptr<utils::mbus::MsgBus> bus);
  std::shared_ptr<utils::mbus::MsgBus> bus_;
  std::shared_ptr<Private> d_;  // shared with the service's thread
};

}  // namespace pemu
