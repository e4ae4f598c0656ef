// Reading and writing the JSON objects of the analytics and local events
// pages.
//
// Reading is tolerant: the objects come from hand-edited, restored or older
// configurations, so a member of the wrong type or outside the range of its
// type reads as absent, that is as its default, and nothing throws. Numbers
// of the three JSON kinds are one type (an integer member may be written as
// 5.0, not as 5.5). A flag may be written as a number, as the modules read
// it: zero is off, any other number on.
//
// Writing follows the write-if-changed rule: a member is written when it is
// already there (whatever it holds) or when the new value differs from the
// value the module assumes when the member is absent, so that an object
// keeps the members a user set and gains no defaults no one touched. A flag
// that already reads as the value written stays as it was written (a 1
// stays 1). A value written into that is not an object (null, or a value of
// another kind) becomes an object first. Setters never remove a member.
#pragma once

#include <QSize>
#include <QString>

#include <json/value.h>

#include <optional>
#include <string>

namespace trovix {

// The member; null when the value is not an object or lacks it.
const Json::Value& JsonMember(const Json::Value& object, const std::string& key);
// The member when it is an object, else null.
const Json::Value& JsonObjectMember(const Json::Value& object, const std::string& key);

bool ReadJsonBool(const Json::Value& object, const std::string& key, bool defaultValue);
int ReadJsonInt(const Json::Value& object, const std::string& key, int defaultValue);
double ReadJsonDouble(const Json::Value& object, const std::string& key, double defaultValue);
std::string ReadJsonString(const Json::Value& object, const std::string& key, const std::string& defaultValue);
// The text decoded from UTF-8.
QString ReadJsonQString(const Json::Value& object, const std::string& key, const QString& defaultValue);

// An object without members, null, or a value of another kind (which holds
// no settings either).
bool HasNoMembers(const Json::Value& value);

// The value, made an empty object first when it is not an object.
Json::Value& MakeJsonObject(Json::Value& value);
// The member, made (or made again) an empty object when it is not one.
Json::Value& JsonObjectMemberRef(Json::Value& object, const std::string& key);
// UTF-8 JSON text of a QString.
Json::Value JsonText(const QString& text);

void SetJsonStringIfChanged(Json::Value& object, const std::string& key, const std::string& value,
                            const std::string& defaultValue);
void SetJsonIntIfChanged(Json::Value& object, const std::string& key, const int& value, const int& defaultValue);
void SetJsonBoolIfChanged(Json::Value& object, const std::string& key, const bool& value, const bool& defaultValue);
// The flag as JSON: `current` itself when it already reads as the flag (a
// true or a nonzero number for on), else the JSON boolean.
Json::Value JsonFlag(const Json::Value& current, bool value);
// Writes the flag whatever its default, keeping a member that already reads
// as it.
void WriteJsonBool(Json::Value& object, const std::string& key, bool value);
// A size is the object {"width": w, "height": h}.
void SetJsonSizeIfChanged(Json::Value& object, const std::string& key, QSize value, QSize defaultValue);
// A size member: an object gives its "width" and "height" (each the half of
// the default when it is missing, negative or no integer); a plain
// non-negative integer is the width with the default's height. Anything else
// gives the default.
QSize GetJsonSize(const Json::Value& object, const std::string& key, QSize defaultValue);

// A time limit "<decimal number><unit letter>" such as "12h", white space
// around it and between the number and the unit allowed ("12 h"), but not
// inside the number. The unit is the last character, whatever it is; the
// caller checks it against its units.
struct TimeLimit {
  int number = 0;
  QString unit;
};
// Nothing for a text of fewer than two characters or without a base-10
// number before the unit.
std::optional<TimeLimit> ParseTimeLimit(const std::string& text);
// The member to store for a time limit the page shows: the current member as
// it stands when it reads as that limit (the user's spelling survives a save
// that did not change it), otherwise the limit's plain text ("12h").
Json::Value JsonTimeLimit(const Json::Value& current, int number, const QString& unit);

}  // namespace trovix
