/*
 * Turns a device's event description into the JSON list the custom events dialog works on.
 * MakeDeviceEventList builds the list, PrepareDeviceEvents optionally splits it per video source
 * and merges the defaults in, and DefaultEventsOnDevice picks the default topics out of a list so
 * prepared. The functions share no state; size limits apply while the lists are built, and each
 * overrun is logged once with its total.
 */
#include "events/DeviceEventList.h"

#include <string>

#include "onvif_events/custom_event.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/channels.h"
#include "ulxlog/log.h"

namespace trovix {
namespace {

using onvif_utils::events::ReadText;

// The first kMaxTopicItems items, name to type name.
Json::Value ItemsObject(const std::string& topic, const char* kind, const onvif_utils::events::EventDataSet& items) {
  Json::Value object(Json::objectValue);
  for (const auto& item : items) {
    // Counts the names stored so far, so a repeated name below the limit overwrites its value and
    // takes no further place.
    if (object.size() == kMaxTopicItems) {
      ULX_WARN(trovix) << "OnvifCustomEventsDialog: the device describes " << items.size() << " " << kind
                       << " items of the topic " << topic << "; only the first " << kMaxTopicItems << " are taken";
      break;
    }
    object[item.name] = item.value;
  }
  return object;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

Json::Value MakeDeviceEventList(const onvif_utils::events::EventTypeSet& description) {
  Json::Value list;
  std::size_t left = 0;
  for (const auto& type : description) {
    // Skipped before the limit is tested, so topics without data use up no place; it also makes
    // begin() below valid.
    if (type.data.empty()) continue;
    if (list.size() == kMaxDeviceTopics) {
      // Counting goes on past the limit for the warning: 1027 topics with data give left = 3 and a
      // reported 1024 + 3.
      ++left;
      continue;
    }
    Json::Value event(Json::objectValue);
    event["topic"] = type.topic;
    event["data"]["name"] = type.data.begin()->name;
    event["availableData"] = ItemsObject(type.topic, "data", type.data);
    event["sources"] = ItemsObject(type.topic, "source", type.source);
    list.append(std::move(event));
  }
  if (left > 0) {
    ULX_WARN(trovix) << "OnvifCustomEventsDialog: the device describes " << kMaxDeviceTopics + left
                     << " topics with data; only the first " << kMaxDeviceTopics << " are taken";
  }
  return list;
}

Json::Value SplitEventsPerSource(const Json::Value& events) {
  Json::Value split(Json::arrayValue);
  if (!events.isArray()) return split;
  std::size_t left = 0;
  for (const Json::Value& event : events) {
    if (!event.isObject() || !event.isMember("sources") || !event["sources"].isObject()) continue;
    const Json::Value& sources = event["sources"];
    // Each copy names its own source only: copies of the whole list of
    // sources would grow with the square of its length.
    Json::Value base = event;
    base.removeMember("sources");
    for (const std::string& source : sources.getMemberNames()) {
      const std::string lower = utils::ToLower(source);
      // "VideoSourceConfigurationToken" passes and gets the configuration type, "VideoSourceToken"
      // and a bare "Source" get "VideoSource", and "AudioSourceToken" is passed over.
      if (!Contains(lower, "source") || !(Contains(lower, "video") || lower == "source")) continue;
      if (split.size() == kMaxDeviceEvents) {
        ++left;
        continue;
      }
      Json::Value copy = base;
      copy["sources"] = Json::Value(Json::objectValue);
      copy["sources"][source] = sources[source];
      copy["channelId"]["type"] = Contains(lower, "config") ? "VideoSourceConfiguration" : "VideoSource";
      copy["channelId"]["source"] = source;
      split.append(std::move(copy));
    }
  }
  if (left > 0) {
    ULX_WARN(trovix) << "OnvifCustomEventsDialog: the device's events make " << kMaxDeviceEvents + left
                     << " elements per video source; only the first " << kMaxDeviceEvents << " are taken";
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
      // The search ends at the first match, so when a split made several copies of a topic, only
      // the first takes the defaults and "use".
      if (eventTopic != topic) continue;
      utils::MergeJson(event, defaults);
      break;
    }
  }
}

Json::Value PrepareDeviceEvents(const Json::Value& events, bool perSource) {
  // A split always yields an array; unsplit, a null list stays null and MergeDefaultEvents leaves
  // it alone.
  Json::Value prepared = perSource ? SplitEventsPerSource(events) : events;
  MergeDefaultEvents(prepared);
  return prepared;
}

Json::Value DefaultEventsOnDevice(const Json::Value& deviceEvents) {
  Json::Value events(Json::arrayValue);
  if (!deviceEvents.isArray() || deviceEvents.empty()) return events;
  // Walking the defaults rather than the device's list gives the result their order and at most
  // one element for each default.
  for (const Json::Value& defaults : onvif_utils::events::MakeDefaultCustomEvents()) {
    std::string topic;
    ReadText(defaults, "topic", topic);
    const Json::Value found = onvif_utils::events::FindEventByTopic(deviceEvents, topic);
    if (!found.isNull()) events.append(found);
  }
  return events;
}

}  // namespace trovix
