/*
 * Covers the ONVIF event client in three layers: the records and their comparison, the builders
 * that produce SOAP requests, and the parsers that read the answers. The first tests compare exact
 * request texts and parse fixture files. The last ones join the layers against a fake device: get
 * the event properties, subscribe, pull, renew and unsubscribe over HTTP. The address and
 * reference parameters returned by the subscription step form the PullPointData that the later
 * requests are built from, so subscribing has to come first.
 */
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "platform/vscore/devices/onvif_events.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "test_paths.h"

namespace onvif_utils {
namespace events {
// Failures show items as text.
void PrintTo(const EventData& item, std::ostream* out) { *out << "(" << item.name << "," << item.value << ")"; }
}  // namespace events
}  // namespace onvif_utils

namespace {

namespace events = onvif_utils::events;
using events::EventData;
using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;

// An empty or unreadable file is reported by name as a non-fatal failure, so the parser checks
// that follow still run on the empty text.
std::string Fixture(const std::string& name) {
  const std::string text = test_support::ReadFile(test_support::DataPath("onvif/events/" + name));
  if (text.empty()) ADD_FAILURE() << name;
  return text;
}

const onvif_utils::UserData kLogin{"admin", "secret", 0};
const std::string kTev = "http://www.onvif.org/ver10/events/wsdl";
// The envelope is left open on purpose; each expected text adds its header, body and closing tags.
const std::string kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">";
// The addressing namespace is declared on the Header element, so the blocks inside it, reference
// parameters included, can use the wsa prefix.
const std::string kHeaderOpen = "<s:Header xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">";

// The text form with the random message id replaced by "ID".
std::string WithoutMessageId(const onvif_utils::OnvifRequest& request) {
  // The pattern also checks the id: it accepts only a lower-case version 4 UUID. An id of another
  // form stays in the text and the comparison fails.
  static const std::regex id(
      "<wsa:MessageID>urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
      "[0-9a-f]{12}</wsa:MessageID>");
  return std::regex_replace(request.ToString(), id, "<wsa:MessageID>ID</wsa:MessageID>");
}

// ------------------------------------------------------------- records

TEST(OnvifEventRecords, ItemsCompareByNameAndValueOrByNameAlone) {
  const EventData state{"State", "true"};
  EXPECT_TRUE(state == (EventData{"State", "true"}));
  EXPECT_FALSE(state == (EventData{"State", "false"}));
  // Names are compared with case, so "State" and "state" are different items, also in EqualByName.
  EXPECT_TRUE(state != (EventData{"state", "true"}));
  EXPECT_TRUE(events::EqualByName(state, EventData{"State", "false"}));
  EXPECT_FALSE(events::EqualByName(state, EventData{"state", "true"}));
  // The name decides first and the value only breaks ties: A with "z" sorts before B with "a".
  EXPECT_TRUE((EventData{"A", "z"}) < (EventData{"B", "a"}));
  EXPECT_TRUE((EventData{"A", "a"}) < (EventData{"A", "b"}));
}

TEST(OnvifEventRecords, StripTopicFromNamespaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"tns1:RuleEngine/CellMotionDetector/Motion", "RuleEngine/CellMotionDetector/Motion"},
      {"tns1:RuleEngine/tns1:CellMotionDetector/tns1:Motion", "RuleEngine/CellMotionDetector/Motion"},
      {"  tns1:VideoSource/MotionAlarm\n", "VideoSource/MotionAlarm"},
      {"VideoSource/MotionAlarm", "VideoSource/MotionAlarm"},
      {"tnsacme:Doorbell/Ring", "Doorbell/Ring"},
      {"", ""},
  };
  // Each step between slashes loses its own prefix, not just the first one, and surrounding
  // whitespace goes too. Text without a prefix comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(events::StripTopicFromNamespaces(c.first), c.second) << c.first;
  EXPECT_EQ(onvif_utils::impl::parser::cutPrefix("tns1:Motion"), "Motion");
}

// ------------------------------------------------------------- builders

TEST(OnvifEventBuilders, EventPropertiesAndSubscriptionRequests) {
  const auto properties = events::request::GetEventProperties(kLogin);
  EXPECT_EQ(properties.Action(), kTev + "/EventPortType/GetEventPropertiesRequest");
  // This request goes out without any addressing header, unlike the subscription requests below.
  EXPECT_EQ(properties.ToString(),
            kEnvelopeOpen + "<s:Body><tev:GetEventProperties xmlns:tev=\"" + kTev + "\"/></s:Body></s:Envelope>");

  const std::string action = kTev + "/EventPortType/CreatePullPointSubscriptionRequest";
  const std::string url = "http://127.0.0.1:8080/onvif/event_service";
  const std::string open =
      "<tev:CreatePullPointSubscription xmlns:tev=\"" + kTev + "\" xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\">";
  const std::string headers = kHeaderOpen + "<wsa:Action>" + action +
                              "</wsa:Action><wsa:MessageID>ID</wsa:MessageID><wsa:To>" + url + "</wsa:To></s:Header>";

  // Without filters the Filter element is left out altogether. The 60 seconds appear as the
  // duration PT60S.
  const auto plain = events::request::CreatePullPointSubscription(url, kLogin, 60, {}, {});
  EXPECT_EQ(plain.Action(), action);
  EXPECT_EQ(WithoutMessageId(plain), kEnvelopeOpen + headers + "<s:Body>" + open +
                                         "<tev:InitialTerminationTime>PT60S</tev:InitialTerminationTime>"
                                         "</tev:CreatePullPointSubscription></s:Body></s:Envelope>");

  // Standard topics go under tns1, a topic under a custom root under that
  // root's namespace; filters of another kind are left out.
  const std::vector<events::MessageFilter> filters = {{0, "RuleEngine/CellMotionDetector/Motion"},
                                                      {1, "Ignored/Kind"},
                                                      {0, "Doorbell/Ring"},
                                                      {0, "VideoSource/MotionAlarm"}};
  // The custom root is compared with the first step of a topic, so "Doorbell/Ring" falls under
  // this namespace and gets the generated prefix tnsc0.
  const std::set<onvif_utils::CustomTopic> custom = {{"Doorbell", "http://www.example.com/acme/topics"}};
  const auto filtered = events::request::CreatePullPointSubscription(url, kLogin, 60, filters, custom);
  // The remaining three topics keep their order and are joined with "|", which means that any one
  // of them matches.
  EXPECT_EQ(WithoutMessageId(filtered),
            kEnvelopeOpen + headers + "<s:Body>" + open +
                "<tev:Filter><wsnt:TopicExpression Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/"
                "ConcreteSet\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\" "
                "xmlns:tnsc0=\"http://www.example.com/acme/topics\">tns1:RuleEngine/CellMotionDetector/Motion|"
                "tnsc0:Doorbell/Ring|tns1:VideoSource/MotionAlarm</wsnt:TopicExpression></tev:Filter>"
                "<tev:InitialTerminationTime>PT60S</tev:InitialTerminationTime>"
                "</tev:CreatePullPointSubscription></s:Body></s:Envelope>");
}

TEST(OnvifEventBuilders, RequestsToTheSubscriptionAreAddressedToIt) {
  events::PullPointData pullPoint;
  // The address holds "&", "<" and ">" so that the test shows it is escaped when it becomes
  // element text in the header.
  pullPoint.address = "http://127.0.0.1:8080/onvif/subscription?id=3&x=<1>";
  // The reference parameters are finished XML already and must go into the header as they are;
  // escaping them would turn the block into plain text.
  pullPoint.referenceParameters = "<dev:Id xmlns:dev=\"urn:dev\" wsa:IsReferenceParameter=\"true\">3</dev:Id>";
  const std::string to = "<wsa:To>http://127.0.0.1:8080/onvif/subscription?id=3&amp;x=&lt;1&gt;</wsa:To>";

  // The 3 is the time in seconds the device may hold the request open, the 1 the largest number of
  // messages it may return.
  const auto pull = events::request::PullMessages(kLogin, pullPoint, 3, 1);
  const std::string pullAction = kTev + "/PullPointSubscription/PullMessagesRequest";
  EXPECT_EQ(pull.Action(), pullAction);
  EXPECT_EQ(WithoutMessageId(pull),
            kEnvelopeOpen + kHeaderOpen + "<wsa:Action>" + pullAction +
                "</wsa:Action><wsa:MessageID>ID</wsa:MessageID>" + to + pullPoint.referenceParameters +
                "</s:Header><s:Body><tev:PullMessages xmlns:tev=\"" + kTev +
                "\"><tev:Timeout>PT3S</tev:Timeout><tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>"
                "</s:Body></s:Envelope>");

  const auto renew = events::request::Renew(kLogin, pullPoint, 60);
  const std::string renewAction = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";
  EXPECT_EQ(renew.Action(), renewAction);
  EXPECT_EQ(WithoutMessageId(renew),
            kEnvelopeOpen + kHeaderOpen + "<wsa:Action>" + renewAction +
                "</wsa:Action><wsa:MessageID>ID</wsa:MessageID>" + to + pullPoint.referenceParameters +
                "</s:Header><s:Body><wsnt:Renew xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\">"
                "<wsnt:TerminationTime>PT60S</wsnt:TerminationTime></wsnt:Renew></s:Body></s:Envelope>");

  const auto unsubscribe = events::request::Unsubscribe(kLogin, pullPoint);
  const std::string unsubscribeAction = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest";
  EXPECT_EQ(unsubscribe.Action(), unsubscribeAction);
  EXPECT_EQ(WithoutMessageId(unsubscribe),
            kEnvelopeOpen + kHeaderOpen + "<wsa:Action>" + unsubscribeAction +
                "</wsa:Action><wsa:MessageID>ID</wsa:MessageID>" + to + pullPoint.referenceParameters +
                "</s:Header><s:Body><wsnt:Unsubscribe xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"/>"
                "</s:Body></s:Envelope>");

  // As sent, the security header comes first in the same Header element, and
  // every request has a message id of its own.
  const std::string sent = renew.Envelope();
  // ToString leaves the security header out, which keeps the texts above comparable; Envelope adds
  // it for sending.
  EXPECT_NE(sent.find(kHeaderOpen + "<wsse:Security"), std::string::npos) << sent;
  EXPECT_NE(sent.find("</wsse:Security><wsa:Action>"), std::string::npos) << sent;
  // The password must not appear in clear text anywhere in the envelope.
  EXPECT_EQ(sent.find("secret"), std::string::npos);
  // Two requests built from the same arguments still differ, because each gets a fresh message id.
  EXPECT_NE(renew.ToString(), events::request::Renew(kLogin, pullPoint, 60).ToString());
  EXPECT_EQ(renew.ToString().find("Security"), std::string::npos);
}

// -------------------------------------------------------------- parsers

TEST(OnvifEventParsers, EventPropertiesWithoutPrefixes) {
  const std::string answer = Fixture("get_event_properties.xml");
  const events::EventTypeSet types = events::parser::GetEventPropertiesResponse(answer);
  std::vector<std::string> topics;
  for (const auto& type : types) topics.push_back(type.topic);
  // The set iterates in topic order, so the expected list is alphabetical whatever the order in
  // the answer.
  EXPECT_EQ(topics, (std::vector<std::string>{"Door", "RuleEngine/CellMotionDetector/Motion",
                                              "RuleEngine/FieldDetector/ObjectsInside", "VideoSource/MotionAlarm"}));

  events::EventType wanted;
  wanted.topic = "RuleEngine/CellMotionDetector/Motion";
  // Only the topic of the search key is filled in. This works because the set orders its entries
  // by topic and ignores source, data and key.
  const auto cell = types.find(wanted);
  ASSERT_NE(cell, types.end());
  EXPECT_TRUE(cell->operationSupport);
  EXPECT_EQ(cell->source,
            (events::EventDataSet{{"Rule", "string"}, {"VideoSourceConfigurationToken", "ReferenceToken"}}));
  EXPECT_EQ(cell->data, (events::EventDataSet{{"IsMotion", "boolean"}}));
  EXPECT_TRUE(cell->key.empty());

  wanted.topic = "RuleEngine/FieldDetector/ObjectsInside";
  const auto field = types.find(wanted);
  ASSERT_NE(field, types.end());
  EXPECT_FALSE(field->operationSupport);
  EXPECT_EQ(field->key, (events::EventDataSet{{"ObjectId", "integer"}}));
  // The element item "Region" carries a polygon, not a value: no item.
  EXPECT_EQ(field->data, (events::EventDataSet{{"IsInside", "boolean"}}));

  // Only the topic root outside the standard namespace is listed, together with its namespace. A
  // set of this type is what CreatePullPointSubscription takes to choose prefixes.
  EXPECT_EQ(events::parser::AvailableTopics(answer),
            (std::set<onvif_utils::CustomTopic>{{"Door", "http://www.example.com/vendor/topics"}}));
}

TEST(OnvifEventParsers, DeepTopicTreesAreReadTo32Levels) {
  // The leaf counts as a level, so depth 32 means 31 wrappers around it.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 1; i < depth; ++i) {
      open += "<L" + std::to_string(i) + ">";
      // Closing tags are put in front, so they end up in the reverse order of the opening ones.
      close = "</L" + std::to_string(i) + ">" + close;
    }
    return open + "<Leaf wstop:topic=\"true\"/>" + close;
  };
  // 32 is the last depth still read and 33 the first one dropped. 5000 shows that a very deep
  // answer also ends in an empty set and not in a failure.
  for (int depth : {32, 33, 5000}) {
    const std::string answer = "<GetEventPropertiesResponse><TopicSet>" + nested(depth) +
                               "</TopicSet>"
                               "</GetEventPropertiesResponse>";
    EXPECT_EQ(events::parser::GetEventPropertiesResponse(answer).size(), depth <= 32 ? 1u : 0u) << depth;
  }
}

TEST(OnvifEventParsers, SubscriptionReferenceKeepsItsParametersAsHeaderBlocks) {
  const events::PullPointData data =
      events::parser::CreatePullPointSubscriptionResponse(Fixture("create_pull_point_subscription.xml"));
  EXPECT_EQ(data.address, "http://192.0.2.7/onvif/Subscription?Idx=4");
  // The namespace the parameter's prefix was declared with on the envelope
  // travels with it.
  EXPECT_EQ(data.referenceParameters,
            "<dev:SubscriptionId xmlns:dev=\"http://www.example.com/device\" wsa:IsReferenceParameter=\"true\">4"
            "</dev:SubscriptionId>");
}

TEST(OnvifEventParsers, PulledMessagesKeepTheirTopicPrefixes) {
  const auto messages = events::parser::PullMessagesResponse(Fixture("pull_messages.xml"));
  ASSERT_EQ(messages.size(), 2u);
  // Pulled topics stay as the device wrote them, so they must pass through
  // StripTopicFromNamespaces before they are compared with the topics from GetEventProperties.
  EXPECT_EQ(messages[0].topic, "tns1:RuleEngine/CellMotionDetector/Motion");
  // Times are Unix seconds.
  EXPECT_EQ(messages[0].time, 1709287204);
  EXPECT_EQ(messages[0].operation, boost::optional<std::string>("Changed"));
  // These are lists, not sets: the items keep the order of the message, here
  // "VideoSourceConfigurationToken" before "Rule".
  EXPECT_EQ(messages[0].source,
            (events::EventDataList{{"VideoSourceConfigurationToken", "vsc-1"}, {"Rule", "MyMotionDetectorRule"}}));
  EXPECT_EQ(messages[0].data, (events::EventDataList{{"IsMotion", "true"}}));
  EXPECT_TRUE(messages[0].key.empty());
  EXPECT_EQ(messages[0].producer, "http://192.0.2.7/onvif/event_service");

  EXPECT_EQ(messages[1].topic, "tns1:RuleEngine/tns1:FieldDetector/tns1:ObjectsInside");
  EXPECT_EQ(messages[1].time, 1709287204);
  // A message without an operation leaves the optional unset, which is different from an empty
  // text.
  EXPECT_FALSE(messages[1].operation);
  EXPECT_EQ(messages[1].key, (events::EventDataList{{"ObjectId", "17"}}));
  EXPECT_EQ(messages[1].data, (events::EventDataList{{"IsInside", "false"}}));
  EXPECT_TRUE(messages[1].producer.empty());

  EXPECT_EQ(events::parser::RenewResponse(Fixture("renew.xml")), 1709287320);
}

TEST(OnvifEventParsers, UnreadableAnswers) {
  const std::string empty = "<Envelope><Body><PullMessagesResponse/></Body></Envelope>";
  // An empty response is a valid answer meaning that nothing happened, so it must not throw.
  EXPECT_TRUE(events::parser::PullMessagesResponse(empty).empty());
  // The three cases are no text at all, text that is not XML, and a well-formed envelope that
  // holds a fault.
  for (const std::string answer : {"", "not xml <", "<Envelope><Body><Fault/></Body></Envelope>"}) {
    // Pulling is the one parser here that throws: its empty list already means "no news", so a bad
    // answer needs another signal. The others return an empty result or 0.
    EXPECT_THROW(events::parser::PullMessagesResponse(answer), std::runtime_error) << answer;
    EXPECT_TRUE(events::parser::GetEventPropertiesResponse(answer).empty());
    EXPECT_TRUE(events::parser::AvailableTopics(answer).empty());
    const auto pullPoint = events::parser::CreatePullPointSubscriptionResponse(answer);
    EXPECT_TRUE(pullPoint.address.empty() && pullPoint.referenceParameters.empty());
    EXPECT_EQ(events::parser::RenewResponse(answer), 0);
  }
  // A termination time that cannot be read counts as 0, just like a missing one.
  EXPECT_EQ(events::parser::RenewResponse("<RenewResponse><TerminationTime>soon</TerminationTime></RenewResponse>"), 0);
}

// ----------------------------------------------------- against the fake

TEST(OnvifEventExchange, SubscribePullAndRenewAtTheFakeDevice) {
  FakeOnvifDevice device;
  // The device gets the same login that kLogin sends with each request.
  device.SetLogin("admin", "secret");
  FakeOnvifEvents service(device);
  const std::string eventsUrl = device.Server().Url("/onvif/event_service");

  const auto types = events::parser::GetEventPropertiesResponse(
      onvif_utils::SendRequestAndGetAnswer(eventsUrl, events::request::GetEventProperties(kLogin), 5000, "Tag"));
  EXPECT_EQ(types.size(), 5u);

  // The filter topic is given without custom topics, so it is sent under the standard prefix tns1.
  // The fake still matches it to the "tnsacme" event pushed below.
  const auto pullPoint = events::parser::CreatePullPointSubscriptionResponse(onvif_utils::SendRequestAndGetAnswer(
      eventsUrl, events::request::CreatePullPointSubscription(eventsUrl, kLogin, 60, {{0, "Doorbell/Ring"}}, {}), 5000,
      "Tag"));
  EXPECT_EQ(pullPoint.address, device.Server().Url("/onvif/subscription?id=1"));

  // The filter lets only its topic through.
  service.Push({"tns1:VideoSource/MotionAlarm", "Changed", {{"Source", "source1"}}, {{"State", "true"}}, {}});
  service.Push({"tnsacme:Doorbell/Ring", "", {{"Button", "front"}}, {{"Pressed", "true"}}, {{"Sequence", "9"}}});
  // The limit is one message and the motion event was pushed first, so without a working filter
  // this pull would return the motion and not the doorbell.
  const auto messages = events::parser::PullMessagesResponse(onvif_utils::SendRequestAndGetAnswer(
      pullPoint.address, events::request::PullMessages(kLogin, pullPoint, 3, 1), 5000, "PullMessages"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].topic, "tnsacme:Doorbell/Ring");
  // The event was pushed with an empty operation, which arrives as an unset one.
  EXPECT_FALSE(messages[0].operation);
  EXPECT_EQ(messages[0].key, (events::EventDataList{{"Sequence", "9"}}));

  // Any positive value will do: the exact time depends on the clock, and 0 would mean that the
  // answer could not be read.
  EXPECT_GT(events::parser::RenewResponse(onvif_utils::SendRequestAndGetAnswer(
                pullPoint.address, events::request::Renew(kLogin, pullPoint, 60), 5000, "Renew")),
            0);

  const auto requests = service.Requests();
  // The count is taken before the refused and the unsubscribe requests below, so it covers just
  // the four exchanges so far.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(service.Operations(),
            (std::vector<std::string>{"GetEventProperties", "CreatePullPointSubscription", "PullMessages", "Renew"}));
  EXPECT_EQ(requests[1].target, eventsUrl);
  EXPECT_EQ(requests[1].filter, "tns1:Doorbell/Ring");
  EXPECT_EQ(requests[2].target, pullPoint.address);
  for (const auto& request : requests) EXPECT_EQ(request.user, "admin");

  // Subscription requests are answered at the subscription only.
  EXPECT_THROW(onvif_utils::SendRequestAndGetAnswer(eventsUrl, events::request::PullMessages(kLogin, pullPoint, 3, 1),
                                                    5000, "PullMessages"),
               std::runtime_error);

  // An unsubscribed subscription is gone.
  onvif_utils::OnvifRequest unsubscribe("http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest",
                                        "<wsnt:Unsubscribe xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"/>",
                                        kLogin);
  // This request is put together by hand with the address block as its only header, instead of
  // coming from the Unsubscribe builder.
  unsubscribe.SetHeaders("<wsa:To>" + pullPoint.address + "</wsa:To>");
  EXPECT_NO_THROW(onvif_utils::SendRequestAndGetAnswer(pullPoint.address, unsubscribe, 5000, "Unsubscribe"));
  EXPECT_EQ(service.LiveSubscriptions(), 0u);
  EXPECT_EQ(service.Operations().back(), "Unsubscribe");
  // A try block is used instead of EXPECT_THROW because the text of the exception matters: it must
  // carry the device's fault name. ADD_FAILURE does not throw, so a renewal that succeeds is
  // reported and not caught below.
  try {
    onvif_utils::SendRequestAndGetAnswer(pullPoint.address, events::request::Renew(kLogin, pullPoint, 60), 5000,
                                         "Renew");
    ADD_FAILURE() << "renewed an unsubscribed subscription";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("ResourceUnknownFault"), std::string::npos) << e.what();
  }
}

// As on a camera, every subscription has a queue of its own: a notification
// reaches each subscription that lived when it happened, and one client's
// pull takes nothing from another's.
TEST(OnvifEventExchange, EachSubscriptionHasItsOwnQueue) {
  FakeOnvifDevice device;
  FakeOnvifEvents service(device);
  const std::string eventsUrl = device.Server().Url("/onvif/event_service");
  // Subscribes without a filter, so any difference between the subscriptions comes from when they
  // were made.
  const auto subscribe = [&] {
    return events::parser::CreatePullPointSubscriptionResponse(onvif_utils::SendRequestAndGetAnswer(
        eventsUrl, events::request::CreatePullPointSubscription(eventsUrl, kLogin, 60, {}, {}), 5000, "Tag"));
  };
  // A timeout of 0 asks for what is queued now without waiting, and the limit of 10 leaves room
  // for both events in one pull.
  const auto topicsPulled = [&](const events::PullPointData& pullPoint) {
    std::vector<std::string> topics;
    for (const auto& message : events::parser::PullMessagesResponse(onvif_utils::SendRequestAndGetAnswer(
             pullPoint.address, events::request::PullMessages(kLogin, pullPoint, 0, 10), 5000, "PullMessages"))) {
      topics.push_back(message.topic);
    }
    return topics;
  };
  // The order of the next steps is the test itself: two subscriptions live through both events,
  // the third only through the second one.
  const auto first = subscribe();
  const auto second = subscribe();
  service.Push({"tns1:VideoSource/MotionAlarm", "Changed", {}, {{"State", "true"}}, {}});
  const auto third = subscribe();  // after the motion: it never sees it
  service.Push({"tns1:Device/Trigger/DigitalInput", "Changed", {}, {{"LogicalState", "true"}}, {}});

  const std::vector<std::string> both = {"tns1:VideoSource/MotionAlarm", "tns1:Device/Trigger/DigitalInput"};
  EXPECT_EQ(topicsPulled(first), both);
  // A pull removes what it returns, so the same subscription gets nothing the second time.
  EXPECT_TRUE(topicsPulled(first).empty());
  // The first subscription has been emptied by now. The second still holds both events, which a
  // queue shared between them could not give.
  EXPECT_EQ(topicsPulled(second), both);
  EXPECT_EQ(topicsPulled(third), std::vector<std::string>{"tns1:Device/Trigger/DigitalInput"});
}

}  // namespace
