#include "events/DeviceEventList.h"

#include <string>

#include "onvif_events/custom_event.h"
#include "platform/vscore/json_storage.h"
#include "platform/vscore/strings.h"

namespace trovix {
namespace {

using onvif_utils::events::ReadText;

Json::Value ItemsObject(const onvif_utils::events::EventDataSet& items) {
  Json::Value object(Json::objectValue);
  for (const auto& item : items) object[item.name] = item.value;
  return object;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

Json::Value MakeDeviceEventList(const onvif_utils::events::EventTypeSet& description) {
  Json::Value list;
  for (const auto& type : description) {
    if (type.data.empty()) continue;
    Json::Value event(Json::objectValue);
    event["topic"] = type.topic;
    event["data"]["name"] = type.data.begin()->name;
    event["availableData"] = ItemsObject(type.data);
    event["sources"] = ItemsObject(type.source);
    list.append(event);
  }
  return list;
}

Json::Value SplitEventsPerSource(const Json::Value& events) {
  Json::Value split(Json::arrayValue);
  if (!events.isArray()) return split;
  for (const Json::Value& event : events) {
    if (!event.isObject() || !event["sources"].isObject()) continue;
    for (const std::string& source : event["sources"].getMemberNames()) {
      const std::string lower = utils::ToLower(source);
      if (!Contains(lower, "source") || !(Contains(lower, "video") || lower == "source")) continue;
      Json::Value copy = event;
      copy["channelId"]["type"] = Contains(lower, "config") ? "VideoSourceConfiguration" : "VideoSource";
      copy["channelId"]["source"] = source;
      split.append(copy);
    }
  }
  return split;
}

void MergeDefaultEvents(Json::Value& events) {
  if (!events.isArray()) return;
  for (Json::Value defaults : onvif_utils::events::MakeDefaultCustomEvents()) {
    defaults["use"] = "true";
    std::string topic;
    ReadText(defaults, "topic", topic);
    for (Json::Value& event : events) {
      if (!event.isObject() || !event.isMember("topic")) continue;
      std::string eventTopic;
      ReadText(event, "topic", eventTopic);
      if (eventTopic != topic) continue;
      utils::MergeJson(event, defaults);
      break;
    }
  }
}

Json::Value PrepareDeviceEvents(const Json::Value& events, bool perSource) {
  Json::Value prepared = perSource ? SplitEventsPerSource(events) : events;
  MergeDefaultEvents(prepared);
  return prepared;
}

Json::Value DefaultEventsOnDevice(const Json::Value& deviceEvents) {
  Json::Value events(Json::arrayValue);
  if (!deviceEvents.isArray() || deviceEvents.empty()) return events;
  for (const Json::Value& defaults : onvif_utils::events::MakeDefaultCustomEvents()) {
    std::string topic;
    ReadText(defaults, "topic", topic);
    const Json::Value found = onvif_utils::events::FindEventByTopic(deviceEvents, topic);
    if (!found.isNull()) events.append(found);
  }
  return events;
}

}  // namespace trovix
