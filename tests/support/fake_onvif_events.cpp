/*
 * Plays the event service of a fake camera: handlers set on a FakeOnvifDevice create pull-point
 * subscriptions and answer pulls, renewals and unsubscribes, while a test pushes notifications and
 * switches misbehaviour on. Both sides meet in one State behind a single mutex. A handler records
 * its request first, then answers a fault if the service is stopped; the subscription handlers
 * next look the subscription up by the id in the address the client was given. A pull that finds
 * nothing waits on the State's condition variable until its hold ends or a change wakes it to look
 * again. The handlers share ownership of the State, so they can still answer after this object is
 * destroyed.
 */
#include "fake_onvif_events.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/vscore/devices/onvif_events.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "test_paths.h"

namespace test_support {
namespace {

using onvif_utils::impl::XmlEscape;

// Also applies when the requested time is not a duration DurationMs reads: an absolute date and
// time lacks the "PT" and so gives 60 seconds.
constexpr std::int64_t kDefaultTerminationMs = 60000;
// Cameras shorten a longer Timeout to a few minutes or less.
constexpr std::chrono::milliseconds kLongestPullHold = std::chrono::minutes(10);
// The path registered for the "Subscription" service and the one written into subscription
// addresses; they must agree, or a client's pulls would not reach the handlers.
constexpr const char* kSubscriptionPath = "/onvif/subscription";
constexpr const char* kTopicDialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
// The device's envelope does not declare these prefixes, so the TopicSet element has to bring them
// along. The leading space separates them from the element name they are appended to.
constexpr const char* kTopicNamespaces =
    " xmlns:wstop=\"http://docs.oasis-open.org/wsn/t-1\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\""
    " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";

// The trimmed text of the first element of that local name in the part
// ("Header" or "Body") of the envelope.
std::string EnvelopeValue(const std::string& envelope, const char* part, const char* localName) {
  pugi::xml_document document;
  // An envelope that does not parse reads like one without the element: empty text.
  if (!document.load_string(envelope.c_str())) return std::string();
  auto local = [](const pugi::xml_node& n, const char* name) {
    return n.type() == pugi::node_element && onvif_utils::impl::parser::cutPrefix(n.name()) == name;
  };
  // Finding the section first keeps an element of the same name in the other part from matching. A
  // missing section is a null node; pugixml searches it without a result and its child_value is
  // the empty string.
  const pugi::xml_node section = document.find_node([&](const pugi::xml_node& n) { return local(n, part); });
  const pugi::xml_node found = section.find_node([&](const pugi::xml_node& n) { return local(n, localName); });
  return utils::TrimString(found.child_value());
}

// "PT60S", "PT1M30S", "PT1H": milliseconds; the fallback when it does not read.
std::int64_t DurationMs(const std::string& text, std::int64_t fallback) {
  // The shortest readable duration has one digit and one unit after "PT", hence four characters.
  if (!utils::StartsWith(text, "PT") || text.size() < 4) return fallback;
  std::int64_t total = 0;
  // -1 means no digit since the last unit, which tells a missing number from a zero: "PT0S" gives
  // 0, while "PT1MS" gives the fallback. "PT1M30S" adds 60000 and 30000 to 90000.
  std::int64_t number = -1;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number = (number < 0 ? 0 : number * 10) + (c - '0');
      // Checked after each digit, so neither the number nor its product with 3600000 (at most
      // 3.6e15) can overflow 64 bits.
      if (number > 1000000000) return fallback;
      continue;
    }
    if (number < 0) return fallback;
    if (c == 'H')
      total += number * 3600000;
    else if (c == 'M')
      total += number * 60000;
    else if (c == 'S')
      total += number * 1000;
    else
      return fallback;
    number = -1;
  }
  // Digits left without a unit, as in "PT1M30", make the whole text unreadable rather than
  // counting the part before them.
  return number < 0 ? total : fallback;
}

// An empty list gives no element at all instead of an empty one. Names and values are escaped
// here, so callers pass plain text.
std::string Items(const char* element, const std::vector<FakeOnvifEvents::Item>& items) {
  if (items.empty()) return std::string();
  std::string out = std::string("<tt:") + element + ">";
  for (const auto& item : items) {
    out += "<tt:SimpleItem Name=\"" + XmlEscape(item.first) + "\" Value=\"" + XmlEscape(item.second) + "\"/>";
  }
  return out + "</tt:" + element + ">";
}

// The counterpart of Items for the topic set: the second half of each pair is the item's type, not
// a value.
std::string Descriptions(const char* element, const std::vector<FakeOnvifEvents::Item>& items) {
  if (items.empty()) return std::string();
  std::string out = std::string("<tt:") + element + ">";
  for (const auto& item : items) {
    out += "<tt:SimpleItemDescription Name=\"" + XmlEscape(item.first) + "\" Type=\"" + XmlEscape(item.second) + "\"/>";
  }
  return out + "</tt:" + element + ">";
}

// An empty file counts as missing, so a wrong data path fails in the constructor instead of
// showing up later as a camera without topics.
std::string ReadFixture(const std::string& name) {
  const std::string text = ReadFile(DataPath(name));
  if (text.empty()) throw std::runtime_error("FakeOnvifEvents: no fixture " + name);
  return text;
}

}  // namespace

// Everything the handlers and the test's thread share. The methods take no lock themselves: the
// caller holds the mutex, and keeps it for as long as it uses a pointer or reference they return.
struct FakeOnvifEvents::State {
  struct Subscription {
    // On the scale of clock, not wall time; wallBaseMs is added only when the time is written into
    // an answer.
    std::int64_t terminationMs = 0;
    std::set<std::string> topics;  // without prefixes; empty: every topic
    // What was pushed while the subscription lived and its pulls have not
    // taken yet: each subscription has a queue of its own, as on a camera.
    std::deque<Notification> queue;
  };

  std::int64_t NowMs() const { return clock(); }
  // The fake's clock as UTC text.
  std::string UtcText() const { return onvif_utils::impl::FormatUtcTime((wallBaseMs + NowMs()) / 1000); }
  // The current and termination times, in the namespace of the answer's prefix.
  std::string TimesOf(const Subscription& s, const std::string& prefix = "wsnt") const {
    return "<" + prefix + ":CurrentTime>" + UtcText() + "</" + prefix + ":CurrentTime><" + prefix +
           ":TerminationTime>" + onvif_utils::impl::FormatUtcTime((wallBaseMs + s.terminationMs) / 1000) + "</" +
           prefix + ":TerminationTime>";
  }

  // The request's record, which the operation may complete.
  Request& Record(const OnvifCall& call, const std::string& filter) {
    // The reference stays good only until the next request is appended, so a handler completes its
    // record under the same lock. Threads in WaitFor are notified here but cannot look before the
    // handler lets go of the mutex, and so see the completed record.
    requests.push_back(
        Request{call.operation, EnvelopeValue(call.envelope, "Header", "To"), call.user, filter, std::string()});
    changed.notify_all();
    return requests.back();
  }

  // The live subscription the call is addressed to; null when there is none.
  Subscription* Find(const OnvifCall& call) {
    // The subscription is named by the To header, which carries the address handed out at
    // creation; its "id" query value is the key. A missing header, an unreadable URL or one
    // without an id finds nothing.
    const std::string to = EnvelopeValue(call.envelope, "Header", "To");
    utils::Url url;
    utils::StringPairList query;
    std::string id;
    if (!url.Parse(to, true) || !url.DissectQuery(&query) || !query.Value("id", &id, false, nullptr)) return nullptr;
    const auto found = subscriptions.find(id);
    if (found == subscriptions.end()) return nullptr;
    // A subscription ends at its termination time exactly: with 65000 it lives at 64999 and is
    // gone at 65000. It is erased here, on the first call after that, together with its queue.
    if (NowMs() >= found->second.terminationMs) {
      subscriptions.erase(found);
      return nullptr;
    }
    return &found->second;
  }

  // Held pulls look again at what they wait for.
  void WakeHeldPulls() {
    // The condition variable is also notified for new requests and newly held pulls. Held pulls
    // wait for this counter to change, so those other notifications do not end their wait.
    ++wakeups;
    changed.notify_all();
  }

  // Takes up to limit of the queued notifications the subscription lets
  // through, dropping the others on the way, as message elements.
  std::string TakeMessages(Subscription& subscription, int limit) {
    std::string messages;
    while (limit > 0 && !subscription.queue.empty()) {
      // Copied, because pop_front destroys the element that front refers to.
      const Notification n = subscription.queue.front();
      subscription.queue.pop_front();
      const std::string topic = onvif_utils::events::StripTopicFromNamespaces(n.topic);
      // Dropped notifications do not count against the limit. With limit 1, a filter on B and a
      // queue of A, B, C, A is discarded, B is returned and C stays for the next pull.
      if (!subscription.topics.empty() && !subscription.topics.count(topic)) continue;
      --limit;
      // The message's UtcTime is the moment of the pull, not that of the push.
      messages += "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"" + std::string(kTopicDialect) +
                  "\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\">" + XmlEscape(n.topic) +
                  "</wsnt:Topic><wsnt:ProducerReference><wsa:Address>" +
                  XmlEscape(device->ServerOf("Events").Url("/onvif/event_service")) +
                  "</wsa:Address></wsnt:ProducerReference><wsnt:Message><tt:Message UtcTime=\"" + UtcText() + "\"" +
                  (n.operation.empty() ? "" : " PropertyOperation=\"" + XmlEscape(n.operation) + "\"") + ">" +
                  Items("Source", n.source) + Items("Key", n.key) + Items("Data", n.data) +
                  "</tt:Message></wsnt:Message></wsnt:NotificationMessage>";
    }
    return messages;
  }

  static OnvifReply Stopped() { return OnvifReply::Fault(503, "ter:Action", "the event service is stopped"); }
  static OnvifReply Unknown() { return OnvifReply::Fault(400, "wsrf-rw:ResourceUnknownFault", "no such subscription"); }

  // Not owned. It is set once in the constructor, and the device must still exist whenever this
  // object or a handler uses it.
  FakeOnvifDevice* device = nullptr;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::function<std::int64_t()> clock = utils::GetMonotonicTimeInMs;
  // Wall time minus the clock's reading, so that adding a clock reading gives wall time: at wall
  // time 1000000 and a reading of 4000 the base is 996000, and a reading of 5000 stands for
  // 1001000.
  std::int64_t wallBaseMs = 0;
  std::string topicSet;
  bool rejectFilter = false;
  CreateMode_t createMode = CreateMode_t::kNormal;
  bool malformedRenew = false;
  // The default sets no limit of its own; the pull's Timeout and kLongestPullHold still apply.
  std::chrono::milliseconds maxPullHold = std::chrono::milliseconds::max();
  bool holdEmptyPulls = false;
  std::uint64_t holdEnds = 0;  // how often holdEmptyPulls was switched off: a pull held then is answered
  bool stopped = false;
  bool gone = false;  // the object went: nothing is held any more
  std::string announcedHost;
  // Never reset, not even by Stop, so the address of an ended subscription cannot come to mean a
  // later one.
  int nextId = 1;
  std::map<std::string, Subscription> subscriptions;
  std::size_t heldPulls = 0;
  std::uint64_t wakeups = 0;
  std::vector<Request> requests;
};

// The handlers capture the shared State and not this object, because the device keeps them after
// the object is gone.
FakeOnvifEvents::FakeOnvifEvents(FakeOnvifDevice& device) : state_(std::make_shared<State>()) {
  state_->device = &device;
  state_->wallBaseMs = utils::GetLocalTimeInMs() - state_->clock();
  state_->topicSet = ReadFixture("onvif/events/topic_set.xml");
  // Makes the device treat calls posted to this path as the service "Subscription", the key under
  // which the pull, renew and unsubscribe handlers are set.
  device.SetServicePath("Subscription", kSubscriptionPath);
  const std::shared_ptr<State> state = state_;

  device.SetOperation("Events", "GetEventProperties", [state](const OnvifCall& call) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->Record(call, std::string());
    if (state->stopped) return State::Stopped();
    return OnvifReply::Ok(
        "<tev:GetEventPropertiesResponse><tev:TopicNamespaceLocation>"
        "http://www.onvif.org/onvif/ver10/topics/topicns.xml</tev:TopicNamespaceLocation>"
        "<wsnt:FixedTopicSet>true</wsnt:FixedTopicSet><wstop:TopicSet" +
        std::string(kTopicNamespaces) + ">" + state->topicSet + "</wstop:TopicSet><wsnt:TopicExpressionDialect>" +
        kTopicDialect +
        "</wsnt:TopicExpressionDialect><tev:MessageContentFilterDialect>"
        "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter</tev:MessageContentFilterDialect>"
        "</tev:GetEventPropertiesResponse>");
  });

  device.SetOperation("Events", "CreatePullPointSubscription", [state](const OnvifCall& call) {
    const std::string filter = call.Value("TopicExpression");
    std::lock_guard<std::mutex> lock(state->mutex);
    // Recorded before any check, so refused requests appear in Requests too.
    Request& record = state->Record(call, filter);
    if (state->stopped) return State::Stopped();
    if (!filter.empty() && state->rejectFilter) {
      return OnvifReply::Fault(400, "wsnt:InvalidFilterFault", "topic filters are not supported");
    }
    if (state->createMode == CreateMode_t::kFault) return FakeOnvifDevice::Fails()(call);
    State::Subscription subscription;
    subscription.terminationMs =
        state->NowMs() + DurationMs(call.Value("InitialTerminationTime"), kDefaultTerminationMs);
    // A filter may join several topics with '|'. Prefixes are stripped here and again from each
    // notification in TakeMessages, so client and test may use different prefixes for the same
    // topic.
    for (const std::string& topic : utils::SplitString(filter, '|', false)) {
      subscription.topics.insert(onvif_utils::events::StripTopicFromNamespaces(topic));
    }
    std::string address;
    // In a mode other than kNormal and kFault the answer is a success with an empty address, and
    // no subscription is stored.
    if (state->createMode == CreateMode_t::kNormal) {
      const std::string id = std::to_string(state->nextId++);
      state->subscriptions[id] = subscription;
      const HttpTestServer& server = state->device->ServerOf("Subscription");
      // Scheme and port are those of the listener that really serves subscriptions; only the host
      // can be replaced by the announced one.
      address = std::string(server.IsTls() ? "https" : "http") + "://" +
                (state->announcedHost.empty() ? state->device->Host() : state->announcedHost) + ":" +
                std::to_string(server.Port()) + kSubscriptionPath + "?id=" + id;
      // Kept so that NotUnsubscribed can match it with the target of a later Unsubscribe.
      record.address = address;
    }
    return OnvifReply::Ok("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference><wsa:Address>" +
                          XmlEscape(address) + "</wsa:Address></tev:SubscriptionReference>" +
                          state->TimesOf(subscription) + "</tev:CreatePullPointSubscriptionResponse>");
  });

  device.SetOperation("Subscription", "PullMessages", [state](const OnvifCall& call) {
    int limit = 1;
    // A missing, unreadable or non-positive limit becomes 1, since a limit of 0 would never take
    // anything from the queue.
    if (!utils::StringToInt(call.Value("MessageLimit"), &limit) || limit < 1) limit = 1;
    // A pull without a readable Timeout is not held.
    const auto timeout = std::chrono::milliseconds(DurationMs(call.Value("Timeout"), 0));
    std::unique_lock<std::mutex> lock(state->mutex);
    state->Record(call, std::string());
    // The shortest of the three limits counts: a Timeout of PT60S with a maxPullHold of 5000 ms is
    // held for 5 seconds. Real time is used, so a clock set with SetClock does not move this
    // deadline. Without the ten-minute cap a huge Timeout could overflow the addition.
    const auto holdUntil = std::chrono::steady_clock::now() + std::min({timeout, state->maxPullHold, kLongestPullHold});
    // Remembered so the pull can tell that SetHoldEmptyPulls was switched off while it waited; it
    // is then answered even if its own deadline lies ahead.
    const std::uint64_t holdEnds = state->holdEnds;
    std::string messages;
    for (;;) {
      if (state->stopped) return State::Stopped();
      // Looked up anew in each round: the mutex is released while waiting, and Unsubscribe or Stop
      // may have erased the subscription an earlier pointer referred to.
      State::Subscription* subscription = state->Find(call);
      if (!subscription) return State::Unknown();
      messages = state->TakeMessages(*subscription, limit);
      // Only an empty pull is held. Once this object is gone nothing is held; otherwise
      // holdEmptyPulls holds without regard to the deadline, and without it the pull waits until
      // its deadline passes or holdEnds moves.
      const bool hold =
          messages.empty() && !state->gone &&
          (state->holdEmptyPulls || (state->holdEnds == holdEnds && std::chrono::steady_clock::now() < holdUntil));
      if (!hold) {
        return OnvifReply::Ok("<tev:PullMessagesResponse>" + state->TimesOf(*subscription, "tev") + messages +
                              "</tev:PullMessagesResponse>");
      }
      // Read under the lock that the wait releases, so a wakeup cannot slip in unnoticed between
      // looking at the queue and waiting.
      const std::uint64_t seen = state->wakeups;
      ++state->heldPulls;
      state->changed.notify_all();
      if (state->holdEmptyPulls) {
        // No deadline: only WakeHeldPulls ends this wait, which is why each change that matters to
        // a held pull has to call it.
        state->changed.wait(lock, [&] { return state->wakeups != seen; });
      } else {
        // When the deadline passes, the loop runs once more and answers with whatever is queued by
        // then, or with no messages.
        state->changed.wait_until(lock, holdUntil, [&] { return state->wakeups != seen; });
      }
      // A pull that is woken in vain counts itself again before it releases the mutex, so
      // HeldPulls never shows it missing in between.
      --state->heldPulls;
    }
  });

  device.SetOperation("Subscription", "Renew", [state](const OnvifCall& call) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->Record(call, std::string());
    if (state->stopped) return State::Stopped();
    State::Subscription* subscription = state->Find(call);
    if (!subscription) return State::Unknown();
    // Counted from now, not added to the old termination time, so a renewal can also shorten a
    // subscription.
    subscription->terminationMs = state->NowMs() + DurationMs(call.Value("TerminationTime"), kDefaultTerminationMs);
    // The subscription has already been extended at this point; only the answer is unreadable.
    if (state->malformedRenew) {
      return OnvifReply::Ok(
          "<wsnt:RenewResponse><wsnt:TerminationTime>soon</wsnt:TerminationTime>"
          "</wsnt:RenewResponse>");
    }
    return OnvifReply::Ok("<wsnt:RenewResponse>" + state->TimesOf(*subscription) + "</wsnt:RenewResponse>");
  });

  device.SetOperation("Subscription", "Unsubscribe", [state](const OnvifCall& call) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->Record(call, std::string());
    if (state->stopped) return State::Stopped();
    if (!state->Find(call)) return State::Unknown();
    const std::string to = EnvelopeValue(call.envelope, "Header", "To");
    // Find has just matched this address. It was handed out ending in "?id=" and the number, so
    // the text after the last '=' is the key: "3" for "?id=3".
    state->subscriptions.erase(to.substr(to.rfind('=') + 1));
    // Pulls held on this subscription look again, find it gone and answer with the
    // unknown-subscription fault.
    state->WakeHeldPulls();
    return OnvifReply::Ok("<wsnt:UnsubscribeResponse/>");
  });
}

// The handlers stay registered and keep the State alive. Held pulls are released with an empty
// answer, and later empty ones are answered at once.
FakeOnvifEvents::~FakeOnvifEvents() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->gone = true;
  state_->WakeHeldPulls();
}

// The text goes into the answer unescaped, so it must be well-formed XML using only prefixes it
// declares itself or that kTopicNamespaces or the device's envelope declare.
void FakeOnvifEvents::SetTopicSet(const std::string& topicSet) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->topicSet = topicSet;
}

// Each topic becomes a chain of nested elements, one per '/' part, with the message description
// inside the last. Only that last one is marked as a topic. Topics with a common beginning are not
// merged but stand side by side. The parts are used as element names as they are, so they must be
// valid XML names.
std::string FakeOnvifEvents::TopicSetOf(const std::vector<Topic>& topics) {
  std::string out;
  for (const Topic& topic : topics) {
    const std::vector<std::string> parts = utils::SplitString(topic.topic, '/');
    std::string close;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool leaf = i + 1 == parts.size();
      out += "<" + parts[i] + " wstop:topic=\"" + (leaf ? "true" : "false") + "\">";
      // Put in front of the earlier closing tags, so the innermost element is closed first.
      close = "</" + parts[i] + ">" + close;
    }
    out += std::string("<tt:MessageDescription IsProperty=\"") + (topic.isProperty ? "true" : "false") + "\">" +
           Descriptions("Source", topic.source) + Descriptions("Key", topic.key) + Descriptions("Data", topic.data) +
           "</tt:MessageDescription>" + close;
  }
  return out;
}

void FakeOnvifEvents::SetRejectFilter(bool reject) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->rejectFilter = reject;
}

void FakeOnvifEvents::SetCreateMode(CreateMode_t mode) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->createMode = mode;
}

void FakeOnvifEvents::SetMalformedRenew(bool malformed) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->malformedRenew = malformed;
}

void FakeOnvifEvents::SetAnnouncedHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->announcedHost = host;
}

// Both services move together; addresses of subscriptions created from then on name the new port,
// because the create handler asks the device where "Subscription" is served.
HttpTestServer& FakeOnvifEvents::ListenOnOwnPort(bool tls) {
  return state_->device->ServeOnOwnPort({"Events", "Subscription"}, tls);
}

void FakeOnvifEvents::Push(const Notification& notification) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Each queue gets its own copy, whatever the topic, as filters apply only when a pull takes
  // messages. A subscription created later does not see this notification.
  for (auto& subscription : state_->subscriptions) subscription.second.queue.push_back(notification);
  state_->WakeHeldPulls();
}

void FakeOnvifEvents::SetMaxPullHold(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A negative limit becomes 0, which means empty pulls are answered at once. Pulls already
  // waiting keep the deadline they computed on arrival.
  state_->maxPullHold = std::max(limit, std::chrono::milliseconds(0));
}

void FakeOnvifEvents::SetHoldEmptyPulls(bool hold) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Counted only on a change from on to off, so a repeated "off" does not cut short pulls held by
  // their own Timeout.
  if (state_->holdEmptyPulls && !hold) ++state_->holdEnds;
  state_->holdEmptyPulls = hold;
  state_->WakeHeldPulls();
}

std::size_t FakeOnvifEvents::HeldPulls() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->heldPulls;
}

bool FakeOnvifEvents::WaitForHeldPulls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Returns at once if enough pulls are already held. Useful before a Push that is meant to reach
  // a waiting pull.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->heldPulls >= count; });
}

// The function is called under the mutex, so it must not call back into this object, which would
// deadlock. The new base keeps announced times in step with wall time, but stored termination
// times are not converted to the new clock.
void FakeOnvifEvents::SetClock(std::function<std::int64_t()> nowMs) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->clock = std::move(nowMs);
  state_->wallBaseMs = utils::GetLocalTimeInMs() - state_->clock();
}

void FakeOnvifEvents::Stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = true;
  // Restart does not bring these back: clients with old addresses get the unknown-subscription
  // fault and have to subscribe again.
  state_->subscriptions.clear();
  state_->WakeHeldPulls();
}

void FakeOnvifEvents::Restart() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopped = false;
}

std::vector<FakeOnvifEvents::Request> FakeOnvifEvents::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

std::vector<std::string> FakeOnvifEvents::Operations() const {
  std::vector<std::string> names;
  for (const Request& request : Requests()) names.push_back(request.operation);
  return names;
}

std::size_t FakeOnvifEvents::Count(const std::string& operation) const {
  const auto names = Operations();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), operation));
}

// The condition is run with the mutex held, at once and after each notification, so it should
// judge by the list it is given; calling a locking method of this object from it would deadlock.
bool FakeOnvifEvents::WaitFor(const std::function<bool(const std::vector<Request>&)>& condition,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return condition(state_->requests); });
}

// Counts from the construction of the object, not from this call, so a test waiting for one more
// request passes the earlier count plus one.
bool FakeOnvifEvents::WaitForCount(const std::string& operation, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&](const std::vector<Request>& requests) {
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
                 return r.operation == operation;
               })) >= count;
      },
      timeout);
}

// Uses the same boundary as Find but erases nothing, so expired subscriptions are left out of the
// count while they may still be stored.
std::size_t FakeOnvifEvents::LiveSubscriptions() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::int64_t now = state_->NowMs();
  return static_cast<std::size_t>(std::count_if(state_->subscriptions.begin(), state_->subscriptions.end(),
                                                [now](const auto& s) { return now < s.second.terminationMs; }));
}

// Compares addresses as text, so an Unsubscribe must have used the address exactly as handed out.
// The attempt is enough, even if it was answered with a fault; a subscription that merely expired
// or was cleared by Stop is still listed.
std::vector<std::string> FakeOnvifEvents::NotUnsubscribed() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> made;
  std::set<std::string> ended;
  for (const Request& request : state_->requests) {
    if (!request.address.empty()) made.push_back(request.address);
    if (request.operation == "Unsubscribe") ended.insert(request.target);
  }
  made.erase(std::remove_if(made.begin(), made.end(), [&](const std::string& a) { return ended.count(a) > 0; }),
             made.end());
  return made;
}

}  // namespace test_support
