/*
 * Pins the behaviour of ONVIF event descriptions: parsing them from JSON, deciding whether a value
 * is active, finding them by topic, and printing received messages. Describe flattens an event
 * into one line and ParseOutcome adds the error text to the same form, so a table row can state a
 * success or a failure as a single string. The default JSON list and the built-in table of known
 * events are compared in full, so a change to a topic, an order or a flag in them shows up here.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "json_text.h"
#include "onvif_events/custom_event.h"
#include "onvif_events/known_event_type.h"

namespace {

using onvif_utils::events::OnvifCustomEvent;
using E = OnvifCustomEvent;
using test_support::ParseJson;

// An event in one line: topic | data name [active values] | repeat | channel source/type | kind.
std::string Describe(const OnvifCustomEvent& event) {
  std::ostringstream out;
  // The enumerations print as numbers. Repeat: 0 off, 1 on, 2 auto. Source type: 0 VideoSource, 1
  // VideoSourceConfiguration, 2 AudioSourceConfiguration. Kind: 0 alarm, 1 motion, 2 sound. An
  // empty data name leaves two blanks in a row after the first bar.
  out << event.topic << " | " << event.data.name << " [";
  for (std::size_t i = 0; i < event.data.activeValues.size(); ++i) {
    out << (i ? "," : "") << event.data.activeValues[i];
  }
  out << "] | " << event.repeat << " | " << event.channel.source << "/" << event.channel.sourceType << " | "
      << event.kind;
  return out.str();
}

// The description of the parsed element, or "error: " and the exception's text.
std::string ParseOutcome(const Json::Value& element) {
  // Only runtime_error is turned into text. The JsonCpp exceptions for wrong value types do not
  // derive from it, so one that escapes the parser fails the test instead of passing as an
  // expected refusal.
  try {
    return Describe(OnvifCustomEvent::ParseFromJson(element));
  } catch (const std::runtime_error& e) {
    return std::string("error: ") + e.what();
  }
}

// Null, objects and arrays count as absent where a text is expected: such a topic is empty, such a
// repeat is off. Numbers are converted to text instead, so an active value of 3 becomes "3" and a
// repeat of 1 is refused as the unknown word "1".
TEST(CustomEventJson, ParseFromJson) {
  struct Case {
    const char* json;
    const char* outcome;
  };
  // Rows with two faults fix the order of the checks: the topic comes before repeat, and data.name
  // comes before repeat. A repeat text is checked even without data, so "" is refused there, while
  // a valid "auto" is accepted and then falls back to 0. An active value that is absent or "true"
  // expands to true and 1, "false" expands to false and 0, and other texts, "TRUE" among them,
  // stand for themselves alone.
  const Case cases[] = {
      // Only a topic: no data, repeat Off, no channel, kind Alarm.
      {R"({"topic": "A/B"})", "A/B |  [] | 0 | /0 | 0"},
      // The topic first, before any other key is looked at.
      {R"({})", "error: empty event topic"},
      {R"({"topic": ""})", "error: empty event topic"},
      {R"({"topic": null, "repeat": "bad"})", "error: empty event topic"},
      {R"({"topic": {"a": 1}, "data": {}})", "error: empty event topic"},
      {R"({"topic": ["A/B"]})", "error: empty event topic"},
      {R"(["A/B"])", "error: empty event topic"},
      {R"("A/B")", "error: empty event topic"},
      // Data and its active values.
      {R"({"topic": "T", "data": {"name": "State"}})", "T | State [true,1] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "State", "activeValue": "true"}})", "T | State [true,1] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "State", "activeValue": "false"}})", "T | State [false,0] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "State", "activeValue": "TRUE"}})", "T | State [TRUE] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "State", "activeValue": null}})", "T | State [true,1] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "Level", "activeValue": 3}})", "T | Level [3] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "S", "activeValue": {"v": 1}}})", "T | S [true,1] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {}})", "error: invalid data.name empty"},
      {R"({"topic": "T", "data": {"name": ""}})", "error: invalid data.name empty"},
      {R"({"topic": "T", "data": {"name": ["State"]}})", "error: invalid data.name empty"},
      {R"({"topic": "T", "data": {}, "repeat": "bad"})", "error: invalid data.name empty"},
      {R"({"topic": "T", "data": null})", "T |  [] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": "State"})", "T |  [] | 0 | /0 | 0"},
      // Repeat; without data it is always Off.
      {R"({"topic": "T", "data": {"name": "S"}, "repeat": "auto"})", "T | S [true,1] | 2 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "S"}, "repeat": "on"})", "T | S [true,1] | 1 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "S"}, "repeat": "off"})", "T | S [true,1] | 0 | /0 | 0"},
      {R"({"topic": "T", "repeat": "auto"})", "T |  [] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "S"}, "repeat": "AUTO"})", "error: invalid repeat value: AUTO"},
      {R"({"topic": "T", "repeat": ""})", "error: invalid repeat value: "},
      {R"({"topic": "T", "repeat": 1})", "error: invalid repeat value: 1"},
      {R"({"topic": "T", "data": {"name": "S"}, "repeat": null})", "T | S [true,1] | 0 | /0 | 0"},
      {R"({"topic": "T", "data": {"name": "S"}, "repeat": ["on"]})", "T | S [true,1] | 0 | /0 | 0"},
      // Kind: other texts, capitals included, leave Alarm.
      {R"({"topic": "T", "type": "motion"})", "T |  [] | 0 | /0 | 1"},
      {R"({"topic": "T", "type": "sound"})", "T |  [] | 0 | /0 | 2"},
      {R"({"topic": "T", "type": "alarm"})", "T |  [] | 0 | /0 | 0"},
      {R"({"topic": "T", "type": "MOTION"})", "T |  [] | 0 | /0 | 0"},
      {R"({"topic": "T", "type": {"kind": "motion"}})", "T |  [] | 0 | /0 | 0"},
      // Channel.
      {R"({"topic": "T", "channelId": {"source": "Src", "type": "VideoSource"}})", "T |  [] | 0 | Src/0 | 0"},
      {R"({"topic": "T", "channelId": {"source": "Tok", "type": "VideoSourceConfiguration"}})",
       "T |  [] | 0 | Tok/1 | 0"},
      {R"({"topic": "T", "channelId": {"source": "Tok", "type": "AudioSourceConfiguration"}})",
       "T |  [] | 0 | Tok/2 | 0"},
      {R"({"topic": "T", "channelId": {"source": "Src"}})", "error: invalid channelId.type: "},
      {R"({"topic": "T", "channelId": {"source": "Src", "type": "videosource"}})",
       "error: invalid channelId.type: videosource"},
      {R"({"topic": "T", "channelId": {"source": "Src", "type": null}})", "error: invalid channelId.type: "},
      {R"({"topic": "T", "channelId": {"type": "VideoSource"}})", "error: invalid channelId.source empty"},
      {R"({"topic": "T", "channelId": {"source": {"a": 1}, "type": "VideoSource"}})",
       "error: invalid channelId.source empty"},
      {R"({"topic": "T", "channelId": null})", "T |  [] | 0 | /0 | 0"},
      {R"({"topic": "T", "channelId": "Src"})", "T |  [] | 0 | /0 | 0"},
      // What the dialog stores besides is not read.
      {R"({"topic": "T", "name": "Door", "use": true, "availableData": {"State": "boolean"},
           "sources": {"Source": "ReferenceToken"}})",
       "T |  [] | 0 | /0 | 0"},
      {R"({"topic": "A/B/C", "type": "sound", "repeat": "on", "data": {"name": "Level", "activeValue": "high"},
           "channelId": {"source": "AudioSourceConfigurationToken", "type": "AudioSourceConfiguration"}})",
       "A/B/C | Level [high] | 1 | AudioSourceConfigurationToken/2 | 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOutcome(ParseJson(c.json)), c.outcome) << c.json;
}

TEST(CustomEventJson, ConstructorsAndActiveValues) {
  const OnvifCustomEvent empty;
  EXPECT_EQ(Describe(empty), " |  [] | 0 | /0 | 0");
  // This constructor takes no kind, so the event keeps the alarm kind, the final 0 of the expected
  // line.
  const OnvifCustomEvent full("T", E::Data("State", "on"), E::Auto, E::Channel("Src", E::VideoSourceConfiguration));
  EXPECT_EQ(Describe(full), "T | State [on] | 2 | Src/1 | 0");
  const OnvifCustomEvent copy(full);
  EXPECT_EQ(Describe(copy), Describe(full));

  // An empty active value selects the standard pair true and 1, just as a missing one does in
  // JSON.
  const E::Data standard("State", "");
  // An inverted event: it is active when the device reports false or 0.
  const E::Data negative("State", "false");
  // The capital letter makes this a custom text, which matches itself and not "true".
  const E::Data custom("State", "True");
  // Without a name the data is not active, even for a value equal to its active value.
  const E::Data none("", "true");
  struct Case {
    // Points at one of the four objects above, which outlive the table.
    const E::Data* data;
    const char* value;
    bool active;
  };
  const Case cases[] = {
      {&standard, "true", true}, {&standard, "1", true},   {&standard, "TRUE", false}, {&standard, "false", false},
      {&standard, "", false},    {&negative, "0", true},   {&negative, "false", true}, {&negative, "true", false},
      {&custom, "True", true},   {&custom, "true", false}, {&none, "true", false},     {&none, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.data->IsActive(c.value), c.active) << c.data->name << "/" << c.value;
  }
}

TEST(CustomEventJson, DefaultListIsExact) {
  const Json::Value expected = ParseJson(R"([
    {"topic": "VideoSource/MotionAlarm", "repeat": "auto", "type": "motion",
     "data": {"name": "State", "activeValue": "true"}},
    {"topic": "VideoAnalytics/MotionDetection", "repeat": "on", "type": "motion",
     "data": {"name": "motion", "activeValue": "true"}},
    {"topic": "RuleEngine/CellMotionDetector/Motion", "repeat": "off", "type": "motion",
     "data": {"name": "IsMotion", "activeValue": "true"}},
    {"topic": "RuleEngine/MotionRegionDetector/Motion", "repeat": "off", "type": "motion",
     "data": {"name": "State", "activeValue": "true"}}
  ])");
  // Compares the whole JSON value. The order of the array elements counts, the order of keys
  // within an object does not.
  EXPECT_EQ(onvif_utils::events::MakeDefaultCustomEvents(), expected);
  // Every default element parses.
  for (const Json::Value& element : expected) {
    // None of the default topics or data names contains the word "error", so finding it means that
    // the parser threw.
    EXPECT_EQ(ParseOutcome(element).find("error"), std::string::npos) << ParseOutcome(element);
  }
}

TEST(CustomEventJson, LookupsByTopic) {
  // The list mixes usable entries with ones a search must step over without throwing: a plain
  // string, an object without a topic, and a topic that is itself an object. Topic A appears twice
  // to show that the first match wins.
  const Json::Value events = ParseJson(R"([
    "not an object", {"name": "no topic"}, {"topic": "A", "name": "first"}, {"topic": "B"},
    {"topic": "A", "name": "second"}, {"topic": {"nested": "A"}}
  ])");
  EXPECT_EQ(onvif_utils::events::FindEventByTopic(events, "A")["name"].asString(), "first");
  // Nothing matches C, so this search has to get past all six elements, the nested topic at the
  // end included.
  EXPECT_TRUE(onvif_utils::events::FindEventByTopic(events, "C").isNull());
  EXPECT_TRUE(onvif_utils::events::FindEventByTopic(Json::Value(), "A").isNull());
  // Indexes count the unusable elements too: the string is 0, the object without a topic is 1, so
  // the first A is 2.
  EXPECT_EQ(onvif_utils::events::FindEventIndexByTopic(events, "A"), std::make_pair(true, 2u));
  EXPECT_EQ(onvif_utils::events::FindEventIndexByTopic(events, "B"), std::make_pair(true, 3u));
  // Topics are compared with case. Just the flag is checked, as the index has no meaning without a
  // match.
  EXPECT_FALSE(onvif_utils::events::FindEventIndexByTopic(events, "a").first);

  const Json::Value event = ParseJson(R"({"topic": "C"})");
  // An empty or null device list does not make an event missing. The same event is reported
  // missing below, once the list has elements and none of them carries topic C.
  EXPECT_FALSE(onvif_utils::events::IsEventMissingOnDevice(event, Json::Value(Json::arrayValue)));
  EXPECT_FALSE(onvif_utils::events::IsEventMissingOnDevice(event, Json::Value()));
  EXPECT_TRUE(onvif_utils::events::IsEventMissingOnDevice(event, events));
  EXPECT_FALSE(onvif_utils::events::IsEventMissingOnDevice(ParseJson(R"({"topic": "B"})"), events));
}

TEST(CustomEventDumps, DataAndMessages) {
  using onvif_utils::events::EventMessage;
  // The blanks inside the brackets are printed separately from the items, so an empty list shows
  // two of them. The pairs below follow each other without a separator.
  EXPECT_EQ(onvif_utils::events::FormatEventData("Data", {}), "Data: [  ]");
  EXPECT_EQ(onvif_utils::events::FormatEventData("Sources", {{"Token", "vsc-1"}, {"Rule", "R"}}),
            "Sources: [ (Token,vsc-1)(Rule,R) ]");

  // An operation that was not set prints as Unsupported, while the empty lists keep their
  // brackets.
  const EventMessage empty;
  EXPECT_EQ(onvif_utils::events::FormatEventMessage(empty),
            "Message: \nTopic: [  ]\nOperation: [ Unsupported ]\nData: [  ]\nSources: [  ]\n");

  EventMessage message;
  message.topic = "tns1:RuleEngine/CellMotionDetector/Motion";
  // The time here and the key below are filled in although the dump leaves both out, which the
  // exact text at the end confirms.
  message.time = 1709287204;
  message.operation = std::string("Changed");
  message.source = {{"VideoSourceConfigurationToken", "vsc-1"}};
  message.data = {{"IsMotion", "true"}};
  message.key = {{"ObjectId", "3"}};
  EXPECT_EQ(onvif_utils::events::FormatEventMessage(message),
            "Message: \nTopic: [ tns1:RuleEngine/CellMotionDetector/Motion ]\nOperation: [ Changed ]\n"
            "Data: [ (IsMotion,true) ]\nSources: [ (VideoSourceConfigurationToken,vsc-1) ]\n");
}

TEST(KnownEventTypes, BuiltInRowsInTableOrder) {
  using onvif_utils::events::KnownEventType;
  {
    // Registration changes a shared table, so the mutex is held around both calls. The second call
    // must add nothing, or the table would hold ten rows instead of five.
    utils::ScopedLock<utils::ThreadMutex> lock(onvif_utils::events::KnownEventTypesMutex);
    onvif_utils::events::RegisterBuiltInEventTypes();
    onvif_utils::events::RegisterBuiltInEventTypes();  // once only
  }
  std::vector<std::string> rows;
  for (const KnownEventType& row : onvif_utils::events::KnownEventTypes) {
    std::string sources;
    // Brackets around each name keep a row without sources, shown as an empty field, apart from
    // one with an empty name.
    for (const std::string& name : row.sourceItemNames) sources += "[" + name + "]";
    // The two list sizes are added up, so the 0 in each expected row proves that both lists are
    // empty. The property mark is appended for rows with operation support; no expected row has
    // it.
    rows.push_back(Describe(row) + " | " + (row.autoRepeat ? "repeats" : "once") + " | " + sources + " | " +
                   std::to_string(row.keyItemNames.size() + row.states.size()) +
                   (row.operationSupport ? " | property" : ""));
  }
  // The first four rows repeat the topics, active values and repeat modes of the default JSON list
  // in the same order and add the channel sources. The sound row exists in this table alone. The
  // repeats flag is separate from the repeat number: it is set for the rows with 2 and 1 and clear
  // for those with 0.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "VideoSource/MotionAlarm | State [true,1] | 2 | Source/0 | 1 | repeats | [Source] | 0",
                      "VideoAnalytics/MotionDetection | motion [true,1] | 1 | /0 | 1 | repeats |  | 0",
                      "RuleEngine/CellMotionDetector/Motion | IsMotion [true,1] | 0 | "
                      "VideoSourceConfigurationToken/1 | 1 | once | [VideoSourceConfigurationToken] | 0",
                      "RuleEngine/MotionRegionDetector/Motion | State [true,1] | 0 | VideoSource/0 | 1 | once | "
                      "[VideoSource] | 0",
                      "AudioAnalytics/Audio/DetectedSound | isSoundDetected [true,1] | 0 | "
                      "AudioSourceConfigurationToken/2 | 2 | once | [AudioSourceConfigurationToken] | 0",
                  }));
}

}  // namespace
