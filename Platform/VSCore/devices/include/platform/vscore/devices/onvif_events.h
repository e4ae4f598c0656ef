// Requests to the ONVIF event service and to the pull-point subscriptions it
// creates, and the parsers of their answers.
//
//   auto request = onvif_utils::events::request::PullMessages(login, pullPoint, 3, 1);
//   auto messages = onvif_utils::events::parser::PullMessagesResponse(
//       onvif_utils::SendRequestAndGetAnswer(pullPoint.address, request, 5000, "PullMessages"));
//
// Requests to a subscription carry WS-Addressing headers: the action, a
// message id and the subscription address as the destination, with the
// subscription's reference parameters. Topic filters are ConcreteSet topic
// expressions of "tns1:"-prefixed topics.
#pragma once

#include <boost/optional.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/vscore/devices/onvif_utils.h"

namespace onvif_utils {

// A root of the device's topic set that lives in a namespace of its own (a
// vendor's) rather than in the ONVIF topic namespace. A filter naming a topic
// under such a root is written in the root's namespace.
struct CustomTopic {
  std::string name;          // the root's local name
  std::string namespaceUri;  // the namespace it was declared in
};
bool operator<(const CustomTopic& a, const CustomTopic& b);
bool operator==(const CustomTopic& a, const CustomTopic& b);

namespace events {

// One item of a notification (a SimpleItem: name and value) or of a topic's
// description (a SimpleItemDescription: name and type name without prefix).
// An element item (ElementItem, ElementItemDescription) carries XML rather
// than a value, so no item can be read from it and none is made of it.
struct EventData {
  std::string name;
  std::string value;
};
// Name and value both equal.
bool operator==(const EventData& a, const EventData& b);
bool operator!=(const EventData& a, const EventData& b);
// By name, then by value: the order of a description's item sets.
bool operator<(const EventData& a, const EventData& b);
// Names equal, whatever the values: how an item is looked up by name.
bool EqualByName(const EventData& a, const EventData& b);

using EventDataList = std::vector<EventData>;
using EventDataSet = std::set<EventData>;

// One notification of a PullMessages answer.
struct EventMessage {
  std::string topic;                       // as the device wrote it, namespace prefixes included
  std::int64_t time = 0;                   // UtcTime in seconds since 1970; 0 when absent or unreadable
  boost::optional<std::string> operation;  // PropertyOperation ("Initialized", "Changed", ...)
  EventDataList source;
  EventDataList data;
  EventDataList key;
  std::string producer;  // the producer reference's address; empty when none
};

// One topic of the device's event properties.
struct EventType {
  std::string topic;              // parts without prefixes, joined by "/"
  bool operationSupport = false;  // the topic is a property (IsProperty)
  EventDataSet source;
  EventDataSet data;
  EventDataSet key;
};
// By topic: the order of the set GetEventPropertiesResponse returns.
bool operator<(const EventType& a, const EventType& b);
using EventTypeSet = std::set<EventType>;

// A pull-point subscription: its address and the header blocks (the
// reference parameters, marked as such) every request to it carries. Both
// empty: no subscription.
struct PullPointData {
  std::string address;
  std::string referenceParameters;
};

// One filter of a subscription; kind 0 is a topic (without prefixes).
struct MessageFilter {
  std::int32_t kind = 0;
  std::string topic;
};

// "tns1:RuleEngine/tns1:CellMotionDetector/Motion" gives
// "RuleEngine/CellMotionDetector/Motion": every part loses its prefix, and
// white space around the topic goes.
std::string StripTopicFromNamespaces(const std::string& topic);

namespace request {

OnvifRequest GetEventProperties(const UserData& login);
// Addressed to the events URL. Filters of kind 0 become one topic expression;
// a topic under one of the custom topics is written in that topic's
// namespace, any other under "tns1:". Other kinds are left out.
OnvifRequest CreatePullPointSubscription(const std::string& eventsUrl, const UserData& login,
                                         int initialTerminationSeconds, const std::vector<MessageFilter>& filters,
                                         const std::set<CustomTopic>& customTopics);
OnvifRequest PullMessages(const UserData& login, const PullPointData& pullPoint, int timeoutSeconds, int messageLimit);
OnvifRequest Renew(const UserData& login, const PullPointData& pullPoint, int terminationSeconds);
// Ends the subscription on the device.
OnvifRequest Unsubscribe(const UserData& login, const PullPointData& pullPoint);

}  // namespace request

namespace parser {

// The topics of the answer's topic set; empty when unreadable. Parts deeper
// than 32 levels are not read.
EventTypeSet GetEventPropertiesResponse(const std::string& answer);
// The roots of the answer's topic set outside the ONVIF topic namespace.
std::set<CustomTopic> AvailableTopics(const std::string& answer);
// Both members empty when the answer holds no subscription reference.
PullPointData CreatePullPointSubscriptionResponse(const std::string& answer);
// The notifications in answer order. Throws std::runtime_error when the
// answer is not XML or holds no PullMessagesResponse: an answer without
// notifications is an empty list, an unreadable one is not.
std::vector<EventMessage> PullMessagesResponse(const std::string& answer);
// The new termination time in seconds since 1970; 0 when unreadable, so a
// value below 1 means the renewal failed.
std::int64_t RenewResponse(const std::string& answer);

}  // namespace parser
}  // namespace events
}  // namespace onvif_utils
