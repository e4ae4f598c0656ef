// The lists behind the custom events dialog: the device's events from its
// description, split per video source and merged with the defaults; the
// defaults a reset takes; the enabled events a monitor watches; reading a
// hand-edited list; the connection the event clients use.
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "events/DeviceEventList.h"
#include "events/EventJson.h"
#include "events/EventMonitorModel.h"
#include "events/OnvifConnection.h"
#include "json_text.h"
#include "log_capture.h"

namespace {

using test_support::ParseJson;

using onvif_utils::events::EventType;
using onvif_utils::events::EventTypeSet;

// The sets are taken by value and moved into the type, so the calls below can write them as braced
// lists; without a third argument the topic has no source items.
EventType Type(const std::string& topic, onvif_utils::events::EventDataSet data,
               onvif_utils::events::EventDataSet source = {}) {
  EventType type;
  type.topic = topic;
  type.data = std::move(data);
  type.source = std::move(source);
  return type;
}

// One device element as the fetch makes it, with the source items named.
Json::Value DeviceEvent(const std::string& topic, const std::vector<std::string>& sources) {
  Json::Value event(Json::objectValue);
  event["topic"] = topic;
  event["data"]["name"] = "State";
  event["availableData"]["State"] = "boolean";
  // Set explicitly, so that an element without sources has an empty object here, as the fetch
  // makes it, and not a missing member.
  event["sources"] = Json::Value(Json::objectValue);
  for (const auto& source : sources) event["sources"][source] = "ReferenceToken";
  return event;
}

TEST(DeviceEventList, OneElementPerTopicWithData) {
  // The topics are given out of order and the result is sorted. The relay has source items but no
  // data, so it yields no element.
  const EventTypeSet description{
      Type("RuleEngine/CellMotionDetector/Motion", {{"IsMotion", "boolean"}},
           {{"VideoSourceConfigurationToken", "ReferenceToken"}, {"Rule", "string"}}),
      Type("Device/Trigger/Relay", {}, {{"RelayToken", "ReferenceToken"}}),
      Type("Monitoring/Health", {{"Status", "string"}, {"Level", "int"}}),
  };
  // With several data items the first in sorted order becomes the event's data, here "Level"
  // before "Status"; availableData still lists both.
  EXPECT_EQ(trovix::MakeDeviceEventList(description), ParseJson(R"([
    {"topic": "Monitoring/Health", "data": {"name": "Level"},
     "availableData": {"Level": "int", "Status": "string"}, "sources": {}},
    {"topic": "RuleEngine/CellMotionDetector/Motion", "data": {"name": "IsMotion"},
     "availableData": {"IsMotion": "boolean"},
     "sources": {"Rule": "string", "VideoSourceConfigurationToken": "ReferenceToken"}}
  ])"));
  // No topic with a data item: no list at all.
  EXPECT_TRUE(trovix::MakeDeviceEventList({Type("Device/Trigger/Relay", {})}).isNull());
  EXPECT_TRUE(trovix::MakeDeviceEventList({}).isNull());
}

TEST(DeviceEventList, PerSourceSplitKeepsOneElementPerVideoSourceItem) {
  Json::Value list(Json::arrayValue);
  list.append(DeviceEvent("Cell", {"VideoSourceConfigurationToken", "Rule"}));
  list.append(DeviceEvent("Region", {"Source", "VideoSource"}));
  list.append(DeviceEvent("Audio", {"AudioSourceConfigurationToken"}));
  list.append(DeviceEvent("Input", {"InputToken"}));

  const Json::Value split = trovix::SplitEventsPerSource(list);
  // One element from "Cell", whose "Rule" names no video source, and two from "Region". "Audio"
  // and "Input" have no video source item and drop out.
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0]["topic"], "Cell");
  EXPECT_EQ(split[0]["channelId"], ParseJson(R"({"type": "VideoSourceConfiguration",
                                             "source": "VideoSourceConfigurationToken"})"));
  // Member names in their sorted order: "Source" before "VideoSource".
  EXPECT_EQ(split[1]["topic"], "Region");
  // A plain "Source" is also taken as a video source, and the type says so although the item's
  // name does not.
  EXPECT_EQ(split[1]["channelId"], ParseJson(R"({"type": "VideoSource", "source": "Source"})"));
  EXPECT_EQ(split[2]["topic"], "Region");
  EXPECT_EQ(split[2]["channelId"], ParseJson(R"({"type": "VideoSource", "source": "VideoSource"})"));
  // The rest of each element is copied.
  EXPECT_EQ(split[0]["availableData"], list[0]["availableData"]);

  // Nothing to split: an empty list, never null.
  EXPECT_EQ(trovix::SplitEventsPerSource(Json::Value()), Json::Value(Json::arrayValue));
}

// "VideoSourceToken0007": names of one length, so that every copy of a split
// has the same size.
std::string Padded(std::size_t number, std::size_t width) {
  const std::string digits = std::to_string(number);
  // The comparison guards an unsigned subtraction: for 12345 and width 4 the difference would wrap
  // to a huge length. Such a number is returned unpadded; 7 with width 4 gives "0007".
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// With four digits the sorted order of the names is also their numeric order up to 9999, so
// element i of a split can be expected to carry source i.
std::string VideoSourceName(std::size_t index) { return "VideoSourceToken" + Padded(index, 4); }

// A recorder's topic with one video source item per channel, two data
// items and one source item that names no video source.
EventType RecorderTopic(const std::string& topic, std::size_t videoSources) {
  // "Rule" sorts before the video source names and takes one of the places when the source items
  // are cut to their limit.
  EventType type = Type(topic, {{"State", "boolean"}, {"Level", "int"}}, {{"Rule", "string"}});
  for (std::size_t i = 0; i < videoSources; ++i) type.source.insert({VideoSourceName(i), "ReferenceToken"});
  return type;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  // Without indentation the text has no line breaks or spaces between elements, so its length
  // depends on the content alone.
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

TEST(DeviceEventList, EachPerSourceCopyNamesOnlyItsOwnSource) {
  std::vector<std::size_t> sizes;
  // With the limit of 64 these are 16 and 32 video sources. Together with "Rule" both stay below
  // the limit, so nothing is cut and the sizes can be compared.
  for (const std::size_t count : {trovix::kMaxTopicItems / 4, trovix::kMaxTopicItems / 2}) {
    SCOPED_TRACE(count);
    const Json::Value split =
        trovix::SplitEventsPerSource(trovix::MakeDeviceEventList({RecorderTopic("Recorder/Alarm", count)}));
    ASSERT_EQ(split.size(), count);
    for (Json::ArrayIndex i = 0; i < split.size(); ++i) {
      // The copy's sources hold its own item and nothing else; even "Rule", which names no video
      // source, is left out.
      Json::Value expected(Json::objectValue);
      expected["topic"] = "Recorder/Alarm";
      expected["data"]["name"] = "Level";
      expected["availableData"] = ParseJson(R"({"Level": "int", "State": "boolean"})");
      expected["sources"][VideoSourceName(i)] = "ReferenceToken";
      expected["channelId"]["type"] = "VideoSource";
      expected["channelId"]["source"] = VideoSourceName(i);
      EXPECT_EQ(split[i], expected);
    }
    // For n elements of e characters the text has n*e, n-1 commas and 2 brackets, so n*(e+1)+1.
    // With e = 200, 16 elements make 3217 and 32 make 6433, which is twice 3217 less 1.
    sizes.push_back(Compact(split).size());
  }
  // Twice the sources, twice the list (copies of every source in every copy
  // would make it four times as large).
  EXPECT_EQ(sizes[1], 2 * sizes[0] - 1);
}

TEST(DeviceEventList, OneAnswerMakesABoundedListAndWhatIsLeftOutIsLogged) {
  test_support::LogCapture log;
  // 3000 video sources and "Rule" make the 3001 source items named in the log.
  EventTypeSet description{RecorderTopic("Recorder/Alarm", 3000)};
  // 1034 of these, the recorder's topic and "Aaa/Wide" make 1036 topics, 12 above the limit of
  // 1024.
  for (std::size_t i = 0; i < trovix::kMaxDeviceTopics + 10; ++i) {
    description.insert(
        Type("Vendor/Topic" + Padded(i, 5), {{"State", "boolean"}}, {{"VideoSourceToken", "ReferenceToken"}}));
  }
  EventType wide = Type("Aaa/Wide", {}, {{"VideoSource", "ReferenceToken"}});
  // Counting from 1000 keeps the names equally long, so they sort by number and the 64 that are
  // kept start with "Item1000".
  for (std::size_t i = 0; i < 100; ++i) wide.data.insert({"Item" + std::to_string(1000 + i), "int"});
  description.insert(wide);

  const Json::Value list = trovix::MakeDeviceEventList(description);
  // The topics are cut in sorted order: "Aaa/Wide" and "Recorder/Alarm" come before "Vendor/..."
  // and stay, and the 12 left out are vendor topics.
  ASSERT_EQ(list.size(), trovix::kMaxDeviceTopics);
  EXPECT_EQ(list[0]["topic"], "Aaa/Wide");
  EXPECT_EQ(list[0]["availableData"].size(), trovix::kMaxTopicItems);
  EXPECT_TRUE(list[0]["availableData"].isMember("Item1000"));
  EXPECT_EQ(list[1]["topic"], "Recorder/Alarm");
  EXPECT_EQ(list[1]["sources"].size(), trovix::kMaxTopicItems);
  EXPECT_TRUE(log.Contains("the device describes 100 data items of the topic Aaa/Wide; only the first 64 are taken"));
  EXPECT_TRUE(
      log.Contains("the device describes 3001 source items of the topic Recorder/Alarm; only the first 64 are taken"));
  EXPECT_TRUE(log.Contains("the device describes 1036 topics with data; only the first 1024 are taken"));

  // The split stops at its own bound: 1024 topics with one or more video
  // sources each make more elements than it takes.
  Json::Value many(Json::arrayValue);
  // The recorder's element kept 64 sources, one of them "Rule", so it splits into 63. A hundred
  // copies would make 6300 elements, above the limit of 4096.
  for (Json::ArrayIndex i = 0; i < 100; ++i) many.append(list[1]);
  const Json::Value split = trovix::SplitEventsPerSource(many);
  EXPECT_EQ(split.size(), trovix::kMaxDeviceEvents);
  EXPECT_TRUE(log.Contains("make 6300 elements per video source; only the first 4096 are taken"));
}

TEST(DeviceEventList, DefaultsMergeIntoTheFirstElementOfTheirTopic) {
  Json::Value list(Json::arrayValue);
  list.append(DeviceEvent("Device/Trigger/DigitalInput", {"InputToken"}));
  list.append(DeviceEvent("RuleEngine/CellMotionDetector/Motion", {"VideoSourceConfigurationToken"}));
  list.append(DeviceEvent("RuleEngine/CellMotionDetector/Motion", {"VideoSourceConfigurationToken"}));
  // The list is changed in place.
  trovix::MergeDefaultEvents(list);

  EXPECT_FALSE(list[0].isMember("use"));
  // The default's data item replaces "State", while availableData stays what the device described;
  // the merge does not check that the one is contained in the other.
  EXPECT_EQ(list[1], ParseJson(R"({
    "topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "repeat": "off", "type": "motion",
    "data": {"name": "IsMotion", "activeValue": "true"},
    "availableData": {"State": "boolean"}, "sources": {"VideoSourceConfigurationToken": "ReferenceToken"}})"));
  // A second element of the same topic, as a split makes them, stays without "use", so one default
  // does not switch on several sources.
  EXPECT_EQ(list[2], DeviceEvent("RuleEngine/CellMotionDetector/Motion", {"VideoSourceConfigurationToken"}));

  // Prepared per source: the split first, then the defaults.
  Json::Value offered(Json::arrayValue);
  offered.append(DeviceEvent("VideoSource/MotionAlarm", {"Source", "VideoSource"}));
  const Json::Value prepared = trovix::PrepareDeviceEvents(offered, true);
  ASSERT_EQ(prepared.size(), 2u);
  // The split made two elements of one topic and the default went to the first, the one for
  // "Source".
  EXPECT_EQ(prepared[0]["use"], "true");
  EXPECT_EQ(prepared[0]["channelId"]["source"], "Source");
  EXPECT_FALSE(prepared[1].isMember("use"));
  EXPECT_EQ(trovix::PrepareDeviceEvents(offered, false).size(), 1u);
}

TEST(DeviceEventList, ResetTakesTheOfferedDefaultsInTheDefaultOrder) {
  Json::Value device(Json::arrayValue);
  device.append(DeviceEvent("RuleEngine/MotionRegionDetector/Motion", {}));
  device.append(DeviceEvent("Device/Trigger/DigitalInput", {}));
  device.append(DeviceEvent("VideoSource/MotionAlarm", {}));
  // The elements are taken over as they stand in the device list, without a merge of their own, so
  // default settings have to be in that list already.
  const Json::Value reset = trovix::DefaultEventsOnDevice(device);
  ASSERT_EQ(reset.size(), 2u);
  // The defaults have the motion alarm before the motion region, the reverse of the device's
  // order; the digital input is no default and drops out.
  EXPECT_EQ(reset[0], device[2]);
  EXPECT_EQ(reset[1], device[0]);
  EXPECT_EQ(trovix::DefaultEventsOnDevice(Json::Value()), Json::Value(Json::arrayValue));
  EXPECT_EQ(trovix::DefaultEventsOnDevice(Json::Value(Json::arrayValue)), Json::Value(Json::arrayValue));
}

TEST(EnabledEvents, OnlyEventsInUseAndARejectedOneIsSkippedWithAWarning) {
  test_support::LogCapture log;
  // Both the text "true" and the boolean count as in use. A missing "use", an array and an element
  // that is no object are skipped.
  const auto events = trovix::ParseEnabledEvents(ParseJson(R"([
    {"topic": "A", "use": "true", "data": {"name": "State"}},
    {"topic": "B", "use": true},
    {"topic": "Broken", "use": "true", "repeat": "sometimes", "data": {"name": "State"}},
    {"topic": "C", "use": "false"},
    {"topic": "D"},
    {"topic": "E", "use": ["true"]},
    "not an event",
    {"topic": "F", "use": "true", "repeat": "on", "data": {"name": "Level", "activeValue": "3"}}
  ])"));
  std::vector<std::string> topics;
  for (const auto& event : events) topics.push_back(event.topic);
  EXPECT_EQ(topics, (std::vector<std::string>{"A", "B", "F"}));
  // Index 2 is "F", since the rejected event leaves no gap.
  EXPECT_EQ(events[2].data.activeValues, std::vector<std::string>{"3"});
  // The whole list of messages is compared, so the events not in use and the malformed elements
  // must be passed over without a warning.
  EXPECT_EQ(log.Messages("trovix"),
            std::vector<std::string>{
                "OnvifOutputWidget: event \"Broken\" is not monitored: invalid repeat value: sometimes"});
  // A single event that is not inside an array is not taken as a list of one.
  EXPECT_TRUE(trovix::ParseEnabledEvents(ParseJson(R"({"topic": "A", "use": "true"})")).empty());
}

TEST(EventJson, AHandEditedListReadsWithoutThrowing) {
  // Each member has a type that the readers do not expect; a direct asString() of JsonCpp would
  // throw on the array and on the object.
  const Json::Value event = ParseJson(R"({"topic": ["A"], "name": {"x": 1}, "use": 1, "data": "State",
                                      "channelId": {"source": 7}})");
  EXPECT_EQ(trovix::EventTopic(event), QString());
  EXPECT_EQ(trovix::EventDisplayName(event), QString());
  // The number 1 does not count as in use.
  EXPECT_FALSE(trovix::IsEventEnabled(event));
  EXPECT_EQ(trovix::EventText(event, "data", "name"), QString());
  // A number is given as its text, whereas arrays and objects give an empty string.
  EXPECT_EQ(trovix::EventText(event, "channelId", "source"), QStringLiteral("7"));
  EXPECT_EQ(trovix::EventText(Json::Value(5), "topic"), QString());
  EXPECT_EQ(trovix::EventListOf(ParseJson(R"({"topic": "A"})")), Json::Value(Json::arrayValue));
  EXPECT_EQ(trovix::EventListOf(Json::Value("text")), Json::Value(Json::arrayValue));

  Json::Value number(3);
  // Adding a member to a number would throw in JsonCpp, so a value that is no object has to be
  // left as it is.
  trovix::SetEventEnabled(number, true);
  EXPECT_EQ(number, Json::Value(3));

  const Json::Value named = ParseJson(R"({"topic": "RuleEngine/CellMotionDetector/Motion", "name": ""})");
  // An empty name is treated like a missing one and falls back to the last part of the topic.
  EXPECT_EQ(trovix::EventDisplayName(named), QStringLiteral("Motion"));
  EXPECT_EQ(trovix::LastTopicPart(QStringLiteral("Single")), QStringLiteral("Single"));
  EXPECT_TRUE(trovix::IsEventEnabled(ParseJson(R"({"use": true})")));
}

struct ConnectionCase {
  utils::StringPairList params;
  std::string user;
  std::string password;
  std::string url;
};

TEST(OnvifConnection, TheStoredLoginIsUnescapedOnceAndTheSchemeFollowsTheFlag) {
  // Traced for the first password: %40 gives "@", %3A gives ":" and %25 gives "%". In the later
  // cases a missing port leaves it out of the URL, port 443 alone does not switch to https, and of
  // the flag values used here "1" does while "0" and "yes" do not.
  const std::vector<ConnectionCase> cases = {
      {{{"host", "127.0.0.1"}, {"http_port", "8080"}, {"username", "admin"}, {"password", "p%40ss%3Aw%25rd"}},
       "admin",
       "p@ss:w%rd",
       "http://127.0.0.1:8080/onvif/device_service"},
      // "%2540" is the escaped form of "%40": unescaped once it stays "%40".
      {{{"host", "cam"}, {"username", "a%20b"}, {"password", "%2540"}, {"specific_use_https", "1"}},
       "a b",
       "%40",
       "https://cam/onvif/device_service"},
      {{{"host", "cam"}, {"http_port", "443"}, {"specific_use_https", "0"}},
       "",
       "",
       "http://cam:443/onvif/device_service"},
      {{{"host", "cam"}, {"specific_use_https", "yes"}}, "", "", "http://cam/onvif/device_service"},
  };
  for (const auto& c : cases) {
    // User and password come back as fields of their own and not inside the URL, so they need no
    // escaping there; without a stored login both are empty.
    const auto connect = trovix::MakeOnvifConnectParams(c.params);
    EXPECT_EQ(connect.user, c.user);
    EXPECT_EQ(connect.password, c.password);
    EXPECT_EQ(connect.url, c.url);
  }
}

}  // namespace
