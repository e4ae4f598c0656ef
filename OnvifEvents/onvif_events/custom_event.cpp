/*
 * Turns the JSON elements of a camera's event list into OnvifCustomEvent values and back into
 * lookups and log text. The readers share one path: ReadText tests the kind of a member before
 * touching its text, TopicOf builds on it, and the index search compares TopicOf of each element.
 * ParseFromJson is the strict side, throwing on values it cannot use, while the searches only
 * report that nothing was found. Nothing here keeps state between calls.
 */
#include "onvif_events/custom_event.h"

#include <algorithm>
#include <stdexcept>

#include "utils/json_helpers.h"

namespace onvif_utils {
namespace events {
namespace {

// The member when it is an object; a member of any other kind counts as missing.
const Json::Value* ObjectMember(const Json::Value& object, const char* key) {
  // JsonCpp's const operator[] accepts only an object or null, so the kind is tested before the
  // subscript.
  if (!object.isObject()) return nullptr;
  const Json::Value& member = object[key];
  return member.isObject() ? &member : nullptr;
}

// An element without a readable topic yields an empty string, so a search for the empty topic
// matches the first such element.
std::string TopicOf(const Json::Value& element) {
  std::string topic;
  ReadText(element, "topic", topic);
  return topic;
}

// All values are stored as text, "true" included; Data later widens that "true" to the pair "true"
// and "1".
Json::Value DefaultEvent(const char* topic, const char* repeat, const char* dataName) {
  Json::Value event(Json::objectValue);
  event["topic"] = topic;
  event["repeat"] = repeat;
  event["type"] = "motion";
  // The non-const operator[] inserts the nested "data" object on first use, so it needs no
  // creation of its own.
  event["data"]["name"] = dataName;
  event["data"]["activeValue"] = "true";
  return event;
}

}  // namespace

bool ReadText(const Json::Value& object, const char* key, std::string& text) {
  if (!object.isObject()) return false;
  const Json::Value& member = object[key];
  // A missing key comes back from the const operator[] as a null value, so isNull covers both an
  // absent and a null member.
  if (member.isNull() || member.isObject() || member.isArray()) return false;
  return utils::ExtractSettings(object, key, text);
}

// ------------------------------------------------------------ the event

OnvifCustomEvent::Data::Data(const std::string& name, const std::string& activeValue) : name(name) {
  // activeValues stays empty here, so IsActive is false for any value; DataStateOf in the session
  // tests the name first and never gets that far.
  if (name.empty()) return;
  // XML Schema booleans may be written as words or digits, so both spellings are kept: with
  // "false" configured, IsActive("0") is true and IsActive("1") is false.
  if (activeValue.empty() || activeValue == "true") {
    activeValues = {"true", "1"};
  } else if (activeValue == "false") {
    activeValues = {"false", "0"};
  } else {
    activeValues = {activeValue};
  }
}

// Case counts: a device value "True" does not match a configured "true".
bool OnvifCustomEvent::Data::IsActive(const std::string& value) const {
  return std::find(activeValues.begin(), activeValues.end(), value) != activeValues.end();
}

OnvifCustomEvent::Channel::Channel(std::string source, SourceTokenType sourceType)
    : source(std::move(source)), sourceType(sourceType) {}

OnvifCustomEvent::OnvifCustomEvent(std::string topic) : topic(std::move(topic)) {}

// The kind is no parameter and keeps its default; MakeKnownEventType sets it afterwards.
OnvifCustomEvent::OnvifCustomEvent(std::string topic, Data data, AutoRepeatType repeat, Channel channel)
    : topic(std::move(topic)), data(std::move(data)), repeat(repeat), channel(std::move(channel)) {}

// The topic is the only required key. The result is a local value, so an exception leaves the
// caller with no half-filled event. The checks run in the order topic, data, repeat, channel,
// which decides the error text when several parts are bad.
OnvifCustomEvent OnvifCustomEvent::ParseFromJson(const Json::Value& event) {
  const std::string topic = TopicOf(event);
  if (topic.empty()) throw std::runtime_error("empty event topic");
  OnvifCustomEvent result(topic);

  // An absent "data" is accepted, but an object without a name is not: "data": {} throws, whereas
  // "data": [] counts as missing.
  if (const Json::Value* data = ObjectMember(event, "data")) {
    std::string name;
    std::string activeValue;
    ReadText(*data, "name", name);
    if (name.empty()) throw std::runtime_error("invalid data.name empty");
    ReadText(*data, "activeValue", activeValue);
    // A missing activeValue is still the empty string, which Data treats like "true".
    result.data = Data(name, activeValue);
  }

  std::string repeat;
  if (ReadText(event, "repeat", repeat)) {
    if (repeat == "auto") {
      result.repeat = Auto;
    } else if (repeat == "on") {
      result.repeat = On;
    } else if (repeat == "off") {
      result.repeat = Off;
    } else {
      throw std::runtime_error("invalid repeat value: " + repeat);
    }
  }

  std::string kind;
  // Unlike "repeat", an unknown type is not an error; the kind stays Alarm.
  if (ReadText(event, "type", kind)) {
    if (kind == "alarm") result.kind = Alarm;
    if (kind == "motion") result.kind = Motion;
    if (kind == "sound") result.kind = Sound;
  }

  // Without a data item there is no state to repeat.
  if (result.data.name.empty()) result.repeat = Off;

  // A channelId object must carry both keys, since a missing type leaves an empty text that ends
  // in the last branch below. The type matters later: it decides whether ChannelIdOf uses the
  // token directly or looks it up.
  if (const Json::Value* channel = ObjectMember(event, "channelId")) {
    std::string source;
    std::string type;
    ReadText(*channel, "source", source);
    if (source.empty()) throw std::runtime_error("invalid channelId.source empty");
    ReadText(*channel, "type", type);
    if (type == "VideoSource") {
      result.channel = Channel(source, VideoSource);
    } else if (type == "VideoSourceConfiguration") {
      result.channel = Channel(source, VideoSourceConfiguration);
    } else if (type == "AudioSourceConfiguration") {
      result.channel = Channel(source, AudioSourceConfiguration);
    } else {
      throw std::runtime_error("invalid channelId.type: " + type);
    }
  }
  return result;
}

// ------------------------------------------------------------ lists

Json::Value MakeDefaultCustomEvents() {
  // Topics, data names and repeat modes equal those of the four motion rows in
  // RegisterBuiltInEventTypes. No "channelId" is written, so these elements parse to events that
  // are not split by channel.
  Json::Value events(Json::arrayValue);
  events.append(DefaultEvent("VideoSource/MotionAlarm", "auto", "State"));
  events.append(DefaultEvent("VideoAnalytics/MotionDetection", "on", "motion"));
  events.append(DefaultEvent("RuleEngine/CellMotionDetector/Motion", "off", "IsMotion"));
  events.append(DefaultEvent("RuleEngine/MotionRegionDetector/Motion", "off", "State"));
  return events;
}

// The index is 0 both for a hit on the first element and for no hit, so callers must look at the
// flag first.
std::pair<bool, unsigned> FindEventIndexByTopic(const Json::Value& events, const std::string& topic) {
  if (!events.isArray()) return {false, 0};
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    if (TopicOf(events[i]) == topic) return {true, i};
  }
  return {false, 0};
}

Json::Value FindEventByTopic(const Json::Value& events, const std::string& topic) {
  const auto found = FindEventIndexByTopic(events, topic);
  return found.first ? events[found.second] : Json::Value();
}

// An empty device list says nothing about the topics, so no event is reported as missing then.
bool IsEventMissingOnDevice(const Json::Value& event, const Json::Value& deviceEvents) {
  if (!deviceEvents.isArray() || deviceEvents.empty()) return false;
  return !FindEventIndexByTopic(deviceEvents, TopicOf(event)).first;
}

// ------------------------------------------------------------ dumps

std::string FormatEventData(const std::string& title, const EventDataList& items) {
  std::string text = title + ": [ ";
  for (const EventData& item : items) text += "(" + item.name + "," + item.value + ")";
  return text + " ]";
}

std::string FormatEventMessage(const EventMessage& message) {
  // The operation is tested before it is dereferenced. Key items of the message are not part of
  // this dump.
  return "Message: \nTopic: [ " + message.topic + " ]\nOperation: [ " +
         (message.operation ? *message.operation : std::string("Unsupported")) + " ]\n" +
         FormatEventData("Data", message.data) + "\n" + FormatEventData("Sources", message.source) + "\n";
}

}  // namespace events
}  // namespace onvif_utils
