// The event service of a FakeOnvifDevice: event properties, pull-point
// subscriptions each with a notification queue of its own, renewal and
// unsubscription.
//
//   FakeOnvifDevice device;
//   FakeOnvifEvents events(device);
//   events.Push({"tns1:RuleEngine/CellMotionDetector/Motion", "Changed",
//                {{"VideoSourceConfigurationToken", "vsc-source1"}}, {{"IsMotion", "true"}}, {}});
//
// GetEventProperties and CreatePullPointSubscription are answered at the
// device's "Events" path. A subscription's address is
// "<device or own listener>/onvif/subscription?id=N"; PullMessages, Renew
// and Unsubscribe are answered there only, and find their subscription by
// the WS-Addressing To header. Subscriptions expire at their termination time on the fake's
// clock; a request to an expired or unknown one gets a
// ResourceUnknownFault (HTTP 400). As a camera does, a PullMessages that
// finds nothing is held until a notification for it is pushed or its Timeout
// has passed, and then answered. The device's login check applies to every
// operation. The state is shared with the operations, so the object may go
// before the device; going, it answers the pulls it holds at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_onvif_device.h"

namespace test_support {

class FakeOnvifEvents {
 public:
  // An item: name and value, or name and type name ("xs:boolean") in a topic's description.
  using Item = std::pair<std::string, std::string>;

  struct Notification {
    std::string topic;                  // as sent: "tns1:RuleEngine/CellMotionDetector/Motion"
    std::string operation = "Changed";  // PropertyOperation; empty: none
    std::vector<Item> source;
    std::vector<Item> data;
    std::vector<Item> key;
  };

  // One topic of a topic set built by TopicSetOf.
  struct Topic {
    std::string topic;  // "tns1:VideoSource/MotionAlarm"
    bool isProperty = true;
    std::vector<Item> source;
    std::vector<Item> data;
    std::vector<Item> key;
  };

  // One request to the event service or a subscription.
  struct Request {
    std::string operation;  // "CreatePullPointSubscription", "PullMessages", ...
    std::string target;     // the WS-Addressing To header; empty without one
    std::string user;       // the UsernameToken's user
    std::string filter;     // the topic expression sent; empty: none
    std::string address;    // CreatePullPointSubscription: the subscription made; empty: none
  };

  enum class CreateMode_t {
    kNormal,
    kEmptyAddress,  // a subscription reference without address
    kFault,         // a receiver fault, HTTP 500
  };

  // Adds the operations to the device; the topic set is the fixture
  // "onvif/events/topic_set.xml".
  explicit FakeOnvifEvents(FakeOnvifDevice& device);
  ~FakeOnvifEvents();
  FakeOnvifEvents(const FakeOnvifEvents&) = delete;
  FakeOnvifEvents& operator=(const FakeOnvifEvents&) = delete;

  // The content of the answer's TopicSet element; the prefixes tns1, tt,
  // wstop and xs are declared around it.
  void SetTopicSet(const std::string& topicSet);
  static std::string TopicSetOf(const std::vector<Topic>& topics);

  // A subscription request with a filter is answered with HTTP 400.
  void SetRejectFilter(bool reject);
  void SetCreateMode(CreateMode_t mode);
  // Renew is answered with a termination time that does not read.
  void SetMalformedRenew(bool malformed);
  // Subscription addresses name this host (with the service's port).
  void SetAnnouncedHost(const std::string& host);
  // The event service and its subscriptions are reached at a listener of
  // their own (plain or TLS), as on a camera with its own event port; the
  // device's port no longer answers them.
  HttpTestServer& ListenOnOwnPort(bool tls);

  // Queues a notification for every subscription there is now (one made
  // later does not see it). A pull takes up to its message limit of those its
  // subscription's filter lets through and drops the others; a held pull
  // takes it at once. Pulls of one subscription never take another's.
  void Push(const Notification& notification);
  // The longest an empty pull is held, whatever its Timeout asks; zero
  // answers it at once, for tests that want the empty answer now.
  void SetMaxPullHold(std::chrono::milliseconds limit);
  // With hold, a pull that finds nothing is held, whatever its Timeout, until
  // a notification is pushed; switching hold off answers every held pull.
  void SetHoldEmptyPulls(bool hold);
  // Pulls held now.
  std::size_t HeldPulls() const;
  // Waits until that many pulls are held.
  bool WaitForHeldPulls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Milliseconds of the fake's clock (monotonic by default); termination
  // times count on it.
  void SetClock(std::function<std::int64_t()> nowMs);
  // The service stops: every request to it, a held pull at once, gets a fault
  // with HTTP 503, and its subscriptions are gone. Restart answers again, with
  // no subscriptions.
  void Stop();
  void Restart();

  std::vector<Request> Requests() const;
  // The operation names received, in order.
  std::vector<std::string> Operations() const;
  std::size_t Count(const std::string& operation) const;
  // Waits until the requests received satisfy the condition.
  bool WaitFor(const std::function<bool(const std::vector<Request>&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the operation was received at least count times.
  bool WaitForCount(const std::string& operation, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Subscriptions not expired on the fake's clock.
  std::size_t LiveSubscriptions() const;
  // The addresses of the subscriptions made that no Unsubscribe has named,
  // in the order they were made.
  std::vector<std::string> NotUnsubscribed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace test_support
