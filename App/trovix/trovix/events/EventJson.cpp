/*
 * Reads and writes single fields of an event's JSON for the GUI, giving empty values instead of
 * failing when the JSON has another shape.
 */
#include "events/EventJson.h"

#include <string>

#include "onvif_events/custom_event.h"

namespace trovix {

QString EventText(const Json::Value& object, const char* key) {
  std::string text;
  onvif_utils::events::ReadText(object, key, text);
  return QString::fromStdString(text);
}

QString EventText(const Json::Value& object, const char* outer, const char* key) {
  return EventText(EventObject(object, outer), key);
}

Json::Value EventObject(const Json::Value& object, const char* key) {
  // Indexing a JSON value that is neither an object nor null is an error in JsonCpp, so the type
  // is checked first; a missing member reads as null.
  if (!object.isObject()) return Json::Value();
  const Json::Value& member = object[key];
  return member.isObject() ? member : Json::Value();
}

QString EventTopic(const Json::Value& event) { return EventText(event, "topic"); }

// "Device/Trigger/Relay" gives "Relay"; a topic without a slash comes back whole.
QString LastTopicPart(const QString& topic) { return topic.section(QLatin1Char('/'), -1); }

QString EventDisplayName(const Json::Value& event) {
  const QString name = EventText(event, "name");
  return name.isEmpty() ? LastTopicPart(EventTopic(event)) : name;
}

bool IsEventEnabled(const Json::Value& event) { return EventText(event, "use") == QLatin1String("true"); }

void SetEventEnabled(Json::Value& event, bool enabled) {
  // Stored as text, not as a JSON boolean, to match the comparison in IsEventEnabled.
  if (event.isObject()) event["use"] = enabled ? "true" : "false";
}

Json::Value EventListOf(const Json::Value& list) { return list.isArray() ? list : Json::Value(Json::arrayValue); }

}  // namespace trovix
