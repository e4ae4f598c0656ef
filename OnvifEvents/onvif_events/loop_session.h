// One event loop's session with a device: creating a pull-point subscription
// for the chosen events, pulling and matching its notifications, repeating
// active states, and ending the subscription. The run loop (run_loop.h)
// drives it; tests drive its steps one by one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "onvif_events/known_event_type.h"
#include "onvif_events/session.h"
#include "platform/vscore/devices/onvif_events.h"

namespace onvif_utils {
namespace events {

// The distinct messages pulled during a session, for the log.
struct EventsStatistic {
  std::vector<EventMessage> accepted;
  std::vector<EventMessage> unexpected;

  // Appends the message unless the list holds one with the same topic and
  // operation whose data and source items all occur in it.
  static void Count(std::vector<EventMessage>& list, const EventMessage& message);
  void Clear();
  // One info record per list that is not empty, with the dumps of its messages.
  void Print() const;
};

// True when every item of a equals some item of b (true for an empty a).
bool ContainsAllEventData(const EventDataList& a, const EventDataList& b);
// The value for the key, or an empty string.
std::string FindOrEmpty(const std::map<std::string, std::string>& map, const std::string& key);

struct LoopSession {
  LoopSession(const SessionParameters& params, Timing timing);

  // A login with the device's clock offset, which it stores in timeDelta.
  // Throws "Failed to get device system time".
  UserData MakeUserData(const OnvifConnectParams& connect);

  // Finds the Media and Events services, maps video source configurations to
  // video sources, chooses the events and subscribes. Throws on failure.
  void CreateSession(const std::string& deviceServiceUrl, const UserData& login);

  // Asks the device for its topics and chooses the events to watch (the
  // built-in table when no events are configured) into out; the available
  // custom topics replace customTopics.
  void SelectTopics(std::vector<KnownEventType>& out, const UserData& login, const std::string& eventsUrlOfDevice,
                    const std::vector<OnvifCustomEvent>& configured, std::set<CustomTopic>& customTopics);

  // Renews the subscription, at its own address, for the termination time.
  // False when the answer gives no new termination time; throws when the
  // request fails.
  bool RenewSubscription(const UserData& login);

  // Unsubscribes, so that the subscription does not keep one of the device's
  // few places until its termination time, and forgets it. A failure is
  // logged and otherwise ignored: the subscription then runs out by itself.
  void EndSubscription(const UserData& login);

  // One pull round: asks the subscription for a notification, reports it to
  // the processor and updates the states of the matched event. Throws when
  // the request fails or the answer does not read.
  void PullMessages(EventProcessor& processor, const UserData& login, const PullPointData& subscription,
                    const std::map<std::string, std::string>& tokenMap, std::vector<KnownEventType>& chosen,
                    EventsStatistic* statistics);

  // Reports every active state of a repeating event whose period has run out
  // again. False when no chosen event repeats any more.
  bool RepeatActiveEvents(EventProcessor& processor);

  SessionParameters params;
  std::int64_t timeDelta = 0;
  std::map<std::string, std::string> sourceTokenMap;  // video source configuration token to video source token
  std::string eventsUrl;
  std::vector<OnvifCustomEvent> events;        // configured
  std::vector<KnownEventType> selected;        // chosen for the current subscription
  PullPointData pullPoint;                     // the current subscription; empty when there is none
  std::unique_ptr<EventsStatistic> statistic;  // only when collecting statistics
  Timing timing;
};

}  // namespace events
}  // namespace onvif_utils
