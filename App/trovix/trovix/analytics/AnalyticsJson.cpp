/*
 * Turns JSON members into typed values and back for the settings pages. The readers go through
 * JsonMember, which answers with a shared null instead of failing, so a wrong type ends in the
 * caller's default. The write-if-changed setters share SetIfChanged, which first makes its target
 * an object, while flags pass through Flag and JsonFlag so that the spelling already stored
 * survives. Time limits are split by ParseTimeLimit, and JsonTimeLimit uses the same split to
 * decide whether the stored text may stay.
 */
#include "analytics/AnalyticsJson.h"

#include <algorithm>
#include <climits>

namespace trovix {

namespace {

// Static because the member lookups return references: the null must outlive each call that hands
// it out.
const Json::Value& Null() {
  static const Json::Value kNull;
  return kNull;
}

Json::Value SizeJson(QSize size) {
  Json::Value json(Json::objectValue);
  json["width"] = size.width();
  json["height"] = size.height();
  return json;
}

// A JSON integer from 0 to INT_MAX (the range of a QSize half).
std::optional<int> SizeHalf(const Json::Value& value) {
  // An integral real such as 640.0 passes isUInt; -1 and 640.5 do not. 3000000000 passes too but
  // exceeds INT_MAX, hence the second test before the cast.
  if (!value.isUInt() || value.asUInt() > static_cast<unsigned>(INT_MAX)) return std::nullopt;
  return static_cast<int>(value.asUInt());
}

template <class T>
void SetIfChanged(Json::Value& object, const std::string& key, const T& value, const T& defaultValue,
                  const Json::Value& json) {
  // Comes before isMember and the subscript, which accept only an object or null. The object is
  // therefore created even when no member is written.
  MakeJsonObject(object);
  // With a default of 5, a 5 is not written into {}, but a 7 is. Going back to 5 later overwrites
  // the 7, because the key is there by then.
  if (object.isMember(key) || !(value == defaultValue)) object[key] = json;
}

}  // namespace

const Json::Value& JsonMember(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return Null();
  // A lookup with find adds no member and tells a missing one by a null pointer. The key goes in
  // as a range, so its length does not depend on a terminator.
  const Json::Value* member = object.find(key.data(), key.data() + key.size());
  return member != nullptr ? *member : Null();
}

const Json::Value& JsonObjectMember(const Json::Value& object, const std::string& key) {
  const Json::Value& member = JsonMember(object, key);
  return member.isObject() ? member : Null();
}

namespace {

// A flag as the modules read one: a boolean, or a number (zero is off).
std::optional<bool> Flag(const Json::Value& value) {
  if (value.isBool() || value.isNumeric()) return value.asBool();
  return std::nullopt;
}

}  // namespace

bool ReadJsonBool(const Json::Value& object, const std::string& key, bool defaultValue) {
  return Flag(JsonMember(object, key)).value_or(defaultValue);
}

int ReadJsonInt(const Json::Value& object, const std::string& key, int defaultValue) {
  const Json::Value& member = JsonMember(object, key);
  return member.isInt() ? member.asInt() : defaultValue;
}

double ReadJsonDouble(const Json::Value& object, const std::string& key, double defaultValue) {
  const Json::Value& member = JsonMember(object, key);
  return member.isNumeric() ? member.asDouble() : defaultValue;
}

std::string ReadJsonString(const Json::Value& object, const std::string& key, const std::string& defaultValue) {
  const Json::Value& member = JsonMember(object, key);
  return member.isString() ? member.asString() : defaultValue;
}

QString ReadJsonQString(const Json::Value& object, const std::string& key, const QString& defaultValue) {
  const Json::Value& member = JsonMember(object, key);
  if (!member.isString()) return defaultValue;
  const char* begin = nullptr;
  const char* end = nullptr;
  member.getString(&begin, &end);
  // The length comes from the two pointers, so a text with a NUL inside is not cut short there.
  return QString::fromUtf8(begin, static_cast<int>(end - begin));
}

bool HasNoMembers(const Json::Value& value) { return !value.isObject() || value.empty(); }

Json::Value& MakeJsonObject(Json::Value& value) {
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  return value;
}

Json::Value& JsonObjectMemberRef(Json::Value& object, const std::string& key) {
  // The subscript adds a missing member as null, which the outer call turns into {}: a null object
  // and the key "core" give {"core": {}}. The result refers into the object, so it lasts only as
  // long as that member does.
  return MakeJsonObject(MakeJsonObject(object)[key]);
}

Json::Value JsonText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Json::Value(utf8.constData(), utf8.constData() + utf8.size());
}

void SetJsonStringIfChanged(Json::Value& object, const std::string& key, const std::string& value,
                            const std::string& defaultValue) {
  SetIfChanged(object, key, value, defaultValue, Json::Value(value));
}

void SetJsonIntIfChanged(Json::Value& object, const std::string& key, const int& value, const int& defaultValue) {
  SetIfChanged(object, key, value, defaultValue, Json::Value(value));
}

void SetJsonBoolIfChanged(Json::Value& object, const std::string& key, const bool& value, const bool& defaultValue) {
  // JsonFlag sees the old member before anything is written: a stored 1 set to true is written
  // back as 1, a missing member as true.
  SetIfChanged(object, key, value, defaultValue, JsonFlag(JsonMember(object, key), value));
}

Json::Value JsonFlag(const Json::Value& current, bool value) {
  // An empty optional never equals a bool, so a text or null is replaced. A stored 0 stays for
  // false and becomes true for true.
  return Flag(current) == value ? current : Json::Value(value);
}

void WriteJsonBool(Json::Value& object, const std::string& key, bool value) {
  MakeJsonObject(object);
  object[key] = JsonFlag(JsonMember(object, key), value);
}

void SetJsonSizeIfChanged(Json::Value& object, const std::string& key, QSize value, QSize defaultValue) {
  SetIfChanged(object, key, value, defaultValue, SizeJson(value));
}

QSize GetJsonSize(const Json::Value& object, const std::string& key, QSize defaultValue) {
  const Json::Value& member = JsonMember(object, key);
  if (member.isObject()) {
    // Each half falls back by itself: {"width": 640} with a default of 320 by 240 gives 640 by
    // 240.
    return QSize(SizeHalf(member["width"]).value_or(defaultValue.width()),
                 SizeHalf(member["height"]).value_or(defaultValue.height()));
  }
  if (const std::optional<int> width = SizeHalf(member)) return QSize(*width, defaultValue.height());
  return defaultValue;
}

std::optional<TimeLimit> ParseTimeLimit(const std::string& text) {
  const QString trimmed = QString::fromUtf8(text.data(), static_cast<int>(text.size())).trimmed();
  // A number and its unit need two characters. This also keeps the length passed to left() below
  // from going negative for an empty text.
  if (trimmed.size() <= 1) return std::nullopt;
  // Blanks may part the number from its unit ("12 h"), never split the number.
  const QString number = trimmed.left(trimmed.size() - 1).trimmed();
  // The conversion would skip blanks around the number.
  if (std::any_of(number.cbegin(), number.cend(), [](QChar c) { return c.isSpace(); })) return std::nullopt;
  bool ok = false;
  TimeLimit limit;
  // Accepts a sign, so "-5h" gives -5; a caller that wants only positive limits must check. Fails
  // on an empty number and on one that does not fit an int.
  limit.number = number.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  limit.unit = trimmed.right(1);
  return limit;
}

Json::Value JsonTimeLimit(const Json::Value& current, int number, const QString& unit) {
  if (current.isString()) {
    const std::optional<TimeLimit> read = ParseTimeLimit(current.asString());
    // "12 h" is kept for 12 and "h", but gives way to "24h" when the number becomes 24. The unit
    // is compared with its case, so "12H" becomes "12h".
    if (read && read->number == number && read->unit == unit) return current;
  }
  return JsonText(QString::number(number) + unit);
}

}  // namespace trovix
