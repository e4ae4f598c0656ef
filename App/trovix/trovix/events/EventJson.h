// Reading a camera's "onvif" list of custom events, element by element, as
// the event dialogs show and edit it. The list is hand-editable, so nothing
// here assumes a member's JSON type: a member that is not text reads as
// empty, and nothing throws.
#pragma once

#include <json/value.h>

#include <QString>

namespace trovix {

// The member read as text and decoded from UTF-8; empty when it is missing,
// null, an object or an array, or when the object is none.
QString EventText(const Json::Value& object, const char* key);
// The member `key` of the object member `outer` ("data", "name"), read the
// same way.
QString EventText(const Json::Value& object, const char* outer, const char* key);
// The object member; null when missing or of another kind.
Json::Value EventObject(const Json::Value& object, const char* key);

QString EventTopic(const Json::Value& event);
// The last "/"-separated part of a topic ("Motion" for
// "RuleEngine/CellMotionDetector/Motion").
QString LastTopicPart(const QString& topic);
// The event's "name", or the last part of its topic when the name is empty.
QString EventDisplayName(const Json::Value& event);
// "use" read as text is "true" (the JSON string or the JSON boolean).
bool IsEventEnabled(const Json::Value& event);
// Sets "use" to the JSON string "true" or "false"; an element that is not an
// object is left alone.
void SetEventEnabled(Json::Value& event, bool enabled);

// The list when it is an array, otherwise an empty array.
Json::Value EventListOf(const Json::Value& list);

}  // namespace trovix
