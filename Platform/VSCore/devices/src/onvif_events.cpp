/*
 * Handles ONVIF events through a pull point: it builds the requests to list topics, subscribe,
 * pull, renew and unsubscribe, and parses the answers. AvailableTopics supplies the custom topics
 * that CreatePullPointSubscription needs to choose prefixes. The answer to that request becomes a
 * PullPointData, whose address and reference parameters must go into the headers of each later
 * pull, renewal and unsubscribe. The caller holds that data, as nothing is stored here.
 * PullMessagesResponse throws on an unusable answer, while the other parsers return an empty or
 * zero result.
 */
#include "platform/vscore/devices/onvif_events.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "onvif_xml.h"
#include "platform/vscore/utils/strings.h"

namespace onvif_utils {
namespace {

constexpr const char* kEventsNamespace = "http://www.onvif.org/ver10/events/wsdl";
constexpr const char* kNotificationNamespace = "http://docs.oasis-open.org/wsn/b-2";
constexpr const char* kTopicsNamespace = "http://www.onvif.org/ver10/topics";
// This dialect allows several topics in one expression, joined by '|'.
constexpr const char* kConcreteSetDialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
// Topic trees are a few levels deep; a deeper one is not a topic set.
constexpr int kMaxTopicDepth = 32;

// Writes an XML duration: 60 gives "PT60S", and a negative number is raised to 0 and gives "PT0S".
std::string Duration(int seconds) { return "PT" + std::to_string(std::max(seconds, 0)) + "S"; }

// The WS-Addressing headers of a request to the given address.
std::string AddressingHeaders(const std::string& action, const std::string& to,
                              const std::string& referenceParameters = std::string()) {
  // Each call makes a new message id. The action and the address are escaped as text, but
  // referenceParameters goes in as it is because it already holds XML; plain text must not be
  // passed there.
  return "<wsa:Action>" + impl::XmlEscape(action) + "</wsa:Action><wsa:MessageID>urn:uuid:" + impl::RandomUuid() +
         "</wsa:MessageID><wsa:To>" + impl::XmlEscape(to) + "</wsa:To>" + referenceParameters;
}

std::string EventsBody(const std::string& operation, const std::string& content) {
  const std::string open = "<tev:" + operation + " xmlns:tev=\"" + kEventsNamespace + "\"";
  if (content.empty()) return open + "/>";
  return open + ">" + content + "</tev:" + operation + ">";
}

// For "PullMessages" the action ends in "/PullPointSubscription/PullMessagesRequest".
std::string PullPointAction(const std::string& operation) {
  return std::string(kEventsNamespace) + "/PullPointSubscription/" + operation + "Request";
}

// The namespace a prefix ("" for the default namespace) stands for at the
// node; empty when it is not declared.
std::string NamespaceOf(pugi::xml_node node, const std::string& prefix) {
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // Walks outwards from the node, so the nearest declaration wins, as XML scoping demands. An
  // empty default declaration also ends the search, since it cancels an outer one.
  for (; node; node = node.parent()) {
    const pugi::xml_attribute declared = node.attribute(attribute.c_str());
    if (declared) return declared.value();
  }
  return std::string();
}

// "tns1:RuleEngine" gives "tns1"; a name without a colon gives the empty string, which NamespaceOf
// takes as the default namespace.
std::string PrefixOf(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string(name, colon) : std::string();
}

// The element as a header block that stands alone: the namespaces its names
// rely on are declared on it as they were in scope where it stood, and it is
// marked as a reference parameter (WS-Addressing 1.0, whose prefix the
// Header declares).
std::string AsReferenceParameter(const pugi::xml_node& element) {
  std::set<std::string> prefixes;
  // Returns false each time because find_node stops at the first true; this way it visits the
  // whole subtree.
  auto collect = [&prefixes](const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) return false;
    prefixes.insert(PrefixOf(node.name()));
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string prefix = PrefixOf(a.name());
      // An attribute without a prefix is in no namespace, so it does not need the default one.
      // Attributes that start with xmlns are declarations, not uses of a prefix.
      if (!prefix.empty() && prefix != "xmlns") prefixes.insert(prefix);
    }
    return false;
  };
  // find_node starts at the children, so the element itself has to be collected separately.
  collect(element);
  element.find_node(collect);

  pugi::xml_document copy;
  pugi::xml_node block = copy.append_copy(element);
  for (const std::string& prefix : prefixes) {
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    // A declaration on the block itself is already part of the copy; adding it again would give a
    // duplicate attribute, which is not well-formed XML.
    if (prefix == "wsa" || block.attribute(attribute.c_str())) continue;
    // The element's own declarations were checked above, so the search begins at its parent. It
    // uses the original tree, because the copy has no ancestors. A prefix not declared out there
    // is left alone.
    const std::string uri = NamespaceOf(element.parent(), prefix);
    if (!uri.empty()) block.append_attribute(attribute.c_str()) = uri.c_str();
  }
  // The device may have sent the mark already; removing it first keeps the attribute from
  // appearing twice.
  block.remove_attribute("wsa:IsReferenceParameter");
  block.append_attribute("wsa:IsReferenceParameter") = "true";
  std::ostringstream out;
  block.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void ReadDescriptions(const pugi::xml_node& parent, events::EventDataSet& items) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (!impl::HasLocalName(node, "SimpleItemDescription")) continue;
    // Here the value of an EventData holds the item's type, not a reading: a Type of "xs:boolean"
    // is stored as "boolean".
    items.insert(events::EventData{impl::Attribute(node, "Name").value(),
                                   impl::parser::cutPrefix(utils::TrimString(impl::Attribute(node, "Type").value()))});
  }
}

// Appends the items in document order and keeps repeated names. Elements other than SimpleItem are
// passed over.
void ReadSimpleItems(const pugi::xml_node& parent, events::EventDataList& items) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (!impl::HasLocalName(node, "SimpleItem")) continue;
    items.push_back(events::EventData{impl::Attribute(node, "Name").value(), impl::Attribute(node, "Value").value()});
  }
}

pugi::xml_node TopicSetOf(const pugi::xml_document& document) {
  return impl::Child(impl::Descendant(document, "GetEventPropertiesResponse"), "TopicSet");
}

}  // namespace

// The namespace takes part in the order, so a std::set keeps roots of the same name from two
// namespaces as separate entries.
bool operator<(const CustomTopic& a, const CustomTopic& b) {
  return std::tie(a.name, a.namespaceUri) < std::tie(b.name, b.namespaceUri);
}

bool operator==(const CustomTopic& a, const CustomTopic& b) {
  return a.name == b.name && a.namespaceUri == b.namespaceUri;
}

namespace events {

bool operator==(const EventData& a, const EventData& b) { return a.name == b.name && a.value == b.value; }

bool operator!=(const EventData& a, const EventData& b) { return !(a == b); }

bool operator<(const EventData& a, const EventData& b) { return std::tie(a.name, a.value) < std::tie(b.name, b.value); }

// Ignores the value, so an item still matches itself after its value has changed.
bool EqualByName(const EventData& a, const EventData& b) { return a.name == b.name; }

// Looks at the topic only: a std::set with this order holds one type for each topic and ignores a
// second insert for the same one.
bool operator<(const EventType& a, const EventType& b) { return a.topic < b.topic; }

// Turns "tns1:RuleEngine/tns1:CellMotionDetector/Motion" into
// "RuleEngine/CellMotionDetector/Motion". That is the form of EventType::topic, while
// PullMessagesResponse leaves the prefixes in place, so a received topic has to pass through here
// before the two are compared.
std::string StripTopicFromNamespaces(const std::string& topic) {
  const std::vector<std::string> parts = utils::SplitString(utils::TrimString(topic), '/');
  std::string stripped;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) stripped += '/';
    stripped += impl::parser::cutPrefix(parts[i]);
  }
  return stripped;
}

namespace request {

OnvifRequest GetEventProperties(const UserData& login) {
  return OnvifRequest(std::string(kEventsNamespace) + "/EventPortType/GetEventPropertiesRequest",
                      EventsBody("GetEventProperties", std::string()), login);
}

// Filter topics are given without prefixes, and this function adds them. Topics whose root is not
// among customTopics are sent as standard ONVIF topics, so a missing custom entry puts the topic
// into the wrong namespace.
OnvifRequest CreatePullPointSubscription(const std::string& eventsUrl, const UserData& login,
                                         int initialTerminationSeconds, const std::vector<MessageFilter>& filters,
                                         const std::set<CustomTopic>& customTopics) {
  std::string expression;
  std::map<std::string, std::string> prefixes;  // namespace of a custom root to its prefix
  for (const MessageFilter& filter : filters) {
    // Only filters of kind 0 with a topic reach the device. If none is left, the request carries
    // no Filter element and the subscription is not narrowed.
    if (filter.kind != 0 || filter.topic.empty()) continue;
    // The first path segment decides the namespace. Without a slash, find returns npos and the
    // whole topic is the root.
    const std::string root = filter.topic.substr(0, filter.topic.find('/'));
    std::string prefix = "tns1";
    for (const CustomTopic& custom : customTopics) {
      if (custom.name != root) continue;
      // The number is the count of namespaces seen so far, giving tnsc0, tnsc1 and so on. For a
      // namespace already in the map emplace changes nothing and returns the old entry, so two
      // roots from one namespace share a prefix.
      auto found = prefixes.emplace(custom.namespaceUri, "tnsc" + std::to_string(prefixes.size())).first;
      prefix = found->second;
      // If two namespaces have a root of this name, the one that sorts first in the set is used.
      break;
    }
    // Two topics give, for example, "tns1:VideoSource/MotionAlarm|tnsc0:Alarm/Door". Only the root
    // carries a prefix.
    if (!expression.empty()) expression += '|';
    expression += prefix + ":" + filter.topic;
  }

  std::string content;
  if (!expression.empty()) {
    content += "<tev:Filter><wsnt:TopicExpression Dialect=\"" + std::string(kConcreteSetDialect) + "\" xmlns:tns1=\"" +
               kTopicsNamespace + "\"";
    // The prefixes occur inside the expression's text, so they must be declared on this element
    // for the device to resolve them.
    for (const auto& declared : prefixes) {
      content += " xmlns:" + declared.second + "=\"" + impl::XmlEscape(declared.first) + "\"";
    }
    content += ">" + impl::XmlEscape(expression) + "</wsnt:TopicExpression></tev:Filter>";
  }
  content += "<tev:InitialTerminationTime>" + Duration(initialTerminationSeconds) + "</tev:InitialTerminationTime>";

  const std::string action = std::string(kEventsNamespace) + "/EventPortType/CreatePullPointSubscriptionRequest";
  std::string body = "<tev:CreatePullPointSubscription xmlns:tev=\"" + std::string(kEventsNamespace) +
                     "\" xmlns:wsnt=\"" + kNotificationNamespace + "\">" + content +
                     "</tev:CreatePullPointSubscription>";
  OnvifRequest request(action, std::move(body), login);
  request.SetHeaders(AddressingHeaders(action, eventsUrl));
  return request;
}

// The device may hold its answer back for up to timeoutSeconds while there is nothing to report. A
// message limit below 1 is raised to 1.
OnvifRequest PullMessages(const UserData& login, const PullPointData& pullPoint, int timeoutSeconds, int messageLimit) {
  const std::string action = PullPointAction("PullMessages");
  OnvifRequest request(
      action,
      EventsBody("PullMessages", "<tev:Timeout>" + Duration(timeoutSeconds) + "</tev:Timeout><tev:MessageLimit>" +
                                     std::to_string(std::max(messageLimit, 1)) + "</tev:MessageLimit>"),
      login);
  // A device may use one address for several subscriptions; the reference parameters then tell it
  // which one is meant.
  request.SetHeaders(AddressingHeaders(action, pullPoint.address, pullPoint.referenceParameters));
  return request;
}

OnvifRequest Renew(const UserData& login, const PullPointData& pullPoint, int terminationSeconds) {
  // Renew and Unsubscribe belong to WS-BaseNotification, not to the ONVIF events service, so
  // PullPointAction would build the wrong action for them.
  const std::string action = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";
  OnvifRequest request(action,
                       "<wsnt:Renew xmlns:wsnt=\"" + std::string(kNotificationNamespace) + "\"><wsnt:TerminationTime>" +
                           Duration(terminationSeconds) + "</wsnt:TerminationTime></wsnt:Renew>",
                       login);
  request.SetHeaders(AddressingHeaders(action, pullPoint.address, pullPoint.referenceParameters));
  return request;
}

// Ends the subscription on the device. The same PullPointData must not be used for pulling or
// renewing afterwards.
OnvifRequest Unsubscribe(const UserData& login, const PullPointData& pullPoint) {
  const std::string action = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest";
  OnvifRequest request(action, "<wsnt:Unsubscribe xmlns:wsnt=\"" + std::string(kNotificationNamespace) + "\"/>", login);
  request.SetHeaders(AddressingHeaders(action, pullPoint.address, pullPoint.referenceParameters));
  return request;
}

}  // namespace request

namespace parser {

EventTypeSet GetEventPropertiesResponse(const std::string& answer) {
  EventTypeSet types;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return types;

  // A node still to be visited, with its full topic path including its own name. Nodes directly
  // under the topic set have depth 1.
  struct Pending {
    pugi::xml_node node;
    std::string path;
    int depth;
  };
  std::vector<Pending> pending;
  auto pushChildren = [&pending](const pugi::xml_node& parent, const std::string& path, int depth) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
      // A MessageDescription describes the topic it stands in and is no topic itself, so it must
      // not become part of a path.
      if (child.type() != pugi::node_element || impl::HasLocalName(child, "MessageDescription")) continue;
      const std::string name = impl::parser::cutPrefix(child.name());
      pending.push_back(Pending{child, path.empty() ? name : path + "/" + name, depth});
    }
  };
  pushChildren(TopicSetOf(document), std::string(), 1);
  // An explicit stack replaces recursion, so the depth of the answer does not use up the call
  // stack. Nodes come off last in, first out, which is harmless because the results go into a set.
  while (!pending.empty()) {
    // Moved out before pop_back destroys the entry and before pushChildren can reallocate the
    // vector.
    const Pending current = std::move(pending.back());
    pending.pop_back();
    const pugi::xml_node description = impl::Child(current.node, "MessageDescription");
    // A node counts as a topic if it has a description or is marked with the topic attribute. Pure
    // grouping nodes add only their name to the paths below them.
    if (description || impl::ParseXmlBool(impl::Attribute(current.node, "topic").value(), false)) {
      EventType type;
      type.topic = current.path;
      type.operationSupport = impl::ParseXmlBool(impl::Attribute(description, "IsProperty").value(), false);
      ReadDescriptions(impl::Child(description, "Source"), type.source);
      ReadDescriptions(impl::Child(description, "Data"), type.data);
      ReadDescriptions(impl::Child(description, "Key"), type.key);
      types.insert(std::move(type));
    }
    // A topic can have subtopics, so the children are visited in either case. Nodes at depth 32
    // are still read, but their children are not.
    if (current.depth < kMaxTopicDepth) pushChildren(current.node, current.path, current.depth + 1);
  }
  return types;
}

// Collects the root topics outside the ONVIF topics namespace, for use as customTopics when
// subscribing. Only the first level is read, because the root alone gets a prefix there.
std::set<CustomTopic> AvailableTopics(const std::string& answer) {
  std::set<CustomTopic> topics;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return topics;
  const pugi::xml_node topicSet = TopicSetOf(document);
  for (pugi::xml_node root = topicSet.first_child(); root; root = root.next_sibling()) {
    if (root.type() != pugi::node_element) continue;
    const std::string uri = NamespaceOf(root, PrefixOf(root.name()));
    // A root whose namespace cannot be resolved is skipped, since no prefix could be declared for
    // it in a request.
    if (uri.empty() || uri == kTopicsNamespace) continue;
    topics.insert(CustomTopic{impl::parser::cutPrefix(root.name()), uri});
  }
  return topics;
}

// An empty address in the result means that no subscription reference was found; check it before
// pulling.
PullPointData CreatePullPointSubscriptionResponse(const std::string& answer) {
  PullPointData data;
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return data;
  const pugi::xml_node reference =
      impl::Child(impl::Descendant(document, "CreatePullPointSubscriptionResponse"), "SubscriptionReference");
  data.address = impl::ChildText(reference, "Address");
  const pugi::xml_node parameters = impl::Child(reference, "ReferenceParameters");
  for (pugi::xml_node node = parameters.first_child(); node; node = node.next_sibling()) {
    // Kept as text, because the nodes die with the document at the end of this function. Several
    // parameters are joined one after the other.
    if (node.type() == pugi::node_element) data.referenceParameters += AsReferenceParameter(node);
  }
  return data;
}

// An empty list is a normal answer when nothing happened within the timeout, so an unusable answer
// is reported by an exception instead.
std::vector<EventMessage> PullMessagesResponse(const std::string& answer) {
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) throw std::runtime_error("PullMessages: the answer is not XML");
  const pugi::xml_node response = impl::Descendant(document, "PullMessagesResponse");
  if (!response) throw std::runtime_error("PullMessages: the answer holds no PullMessagesResponse");
  std::vector<EventMessage> messages;
  for (pugi::xml_node node = response.first_child(); node; node = node.next_sibling()) {
    if (!impl::HasLocalName(node, "NotificationMessage")) continue;
    EventMessage message;
    message.topic = impl::ChildText(node, "Topic");
    message.producer = impl::ChildText(impl::Child(node, "ProducerReference"), "Address");
    // The notification's Message element wraps a second one of the same local name, and that inner
    // one carries the time, the operation and the items.
    const pugi::xml_node inner = impl::Child(impl::Child(node, "Message"), "Message");
    // A negative result of ParseUtcTime is stored as 0.
    message.time = std::max<std::int64_t>(impl::ParseUtcTime(impl::Attribute(inner, "UtcTime").value()), 0);
    const pugi::xml_attribute operation = impl::Attribute(inner, "PropertyOperation");
    // Assigned only if the attribute is there, so a message without one keeps the member's initial
    // state.
    if (operation) message.operation = std::string(operation.value());
    ReadSimpleItems(impl::Child(inner, "Source"), message.source);
    ReadSimpleItems(impl::Child(inner, "Data"), message.data);
    ReadSimpleItems(impl::Child(inner, "Key"), message.key);
    messages.push_back(std::move(message));
  }
  return messages;
}

// Gives the new end of the subscription as an absolute time set by the device, to be compared with
// the device's clock rather than the local one. 0 means that no usable time was found.
std::int64_t RenewResponse(const std::string& answer) {
  pugi::xml_document document;
  if (!impl::LoadXml(document, answer)) return 0;
  const std::string text = impl::ChildText(impl::Descendant(document, "RenewResponse"), "TerminationTime");
  return std::max<std::int64_t>(impl::ParseUtcTime(text), 0);
}

}  // namespace parser
}  // namespace events
}  // namespace onvif_utils
