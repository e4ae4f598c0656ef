// The custom ONVIF events configured for a camera (its "onvif" array), their
// JSON form, and the lookups and text dumps built on them.
//
//   auto event = onvif_utils::events::OnvifCustomEvent::ParseFromJson(camera["onvif"][0]);
//   if (event.data.IsActive("true")) ...
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/devices/onvif_events.h"

namespace onvif_utils {
namespace events {

class OnvifCustomEvent {
 public:
  // How a session repeats an active state (JSON "repeat": "off", "on", "auto").
  enum AutoRepeatType : std::int32_t { Off = 0, On = 1, Auto = 2 };
  // What the value of the channel's source item is (JSON "channelId"."type").
  enum SourceTokenType : std::int32_t { VideoSource = 0, VideoSourceConfiguration = 1, AudioSourceConfiguration = 2 };
  // JSON "type": "alarm", "motion", "sound".
  enum EventKind : std::int32_t { Alarm = 0, Motion = 1, Sound = 2 };

  // The data item of a notification that carries the event's state.
  struct Data {
    Data() = default;
    // The active values: none without a name; "true" and "1" for an empty
    // value or "true"; "false" and "0" for "false"; else the value alone.
    Data(const std::string& name, const std::string& activeValue);
    // The value equals one of the active values exactly.
    bool IsActive(const std::string& value) const;

    std::string name;  // empty: the event has no data item
    std::vector<std::string> activeValues;
  };

  // How a notification names the channel it belongs to.
  struct Channel {
    Channel() = default;
    Channel(std::string source, SourceTokenType sourceType);

    std::string source;  // the Source item naming the channel; empty: not split by channel
    SourceTokenType sourceType = VideoSource;
  };

  // An empty topic, for containers and queued signals.
  OnvifCustomEvent() = default;
  // No data item, repeat Off, no channel, kind Alarm.
  explicit OnvifCustomEvent(std::string topic);
  // Kind Alarm.
  OnvifCustomEvent(std::string topic, Data data, AutoRepeatType repeat, Channel channel);

  // One element of a camera's "onvif" array. Throws std::runtime_error with
  // one of the texts "empty event topic", "invalid data.name empty", "invalid
  // repeat value: <text>", "invalid channelId.source empty", "invalid
  // channelId.type: <text>". A key that is null, or whose value is an object
  // or array where text is expected (or not an object where one is), counts
  // as missing.
  static OnvifCustomEvent ParseFromJson(const Json::Value& event);

  std::string topic;  // without namespace prefixes, parts separated by "/"
  Data data;
  AutoRepeatType repeat = Off;
  Channel channel;
  EventKind kind = Alarm;
};

// The member of a custom-event object (or of one of its nested objects) read
// as text when it holds a string, number or boolean. A missing or null
// member, an object or array (which the JSON library cannot read as text),
// or a value that is no object at all counts as missing: false, and the text
// unchanged. Every reader of the "onvif" list goes through it, so a
// hand-edited list never makes the JSON library throw.
bool ReadText(const Json::Value& object, const char* key, std::string& text);

// The list a camera starts with: four motion events, each with exactly the
// keys "topic", "repeat", "type" and "data" ("name", "activeValue").
Json::Value MakeDefaultCustomEvents();

// A copy of the first element of the array whose "topic" is the topic; null
// when there is none.
Json::Value FindEventByTopic(const Json::Value& events, const std::string& topic);
// Whether an element with that "topic" exists, and the index of the first.
std::pair<bool, unsigned> FindEventIndexByTopic(const Json::Value& events, const std::string& topic);
// True when the device list is not empty and holds no element with the
// event's "topic".
bool IsEventMissingOnDevice(const Json::Value& event, const Json::Value& deviceEvents);

// "<title>: [ (name,value)(name,value) ]"; "<title>: [  ]" for no items.
std::string FormatEventData(const std::string& title, const EventDataList& items);
// Five lines: "Message: ", the topic, the operation ("Unsupported" when
// absent), the Data items and the Source items.
std::string FormatEventMessage(const EventMessage& message);

}  // namespace events
}  // namespace onvif_utils
