// Helpers through which the configuration readers take optional values out of
// a JSON object and typed values out of a (name, value) text list.
//
// The convention they carry: an absent key leaves the target as it was, a key
// present with null resets the target to its type's zero value (false, 0, the
// empty text, the none identifier), and a key with older names is read through
// a utils::maybe::Maybe holder so that the first name present wins.
//
// Nothing here catches: a member that JsonCpp cannot convert to the requested
// type raises Json::Exception to the caller, and the target stays unchanged.
// The object must be a JSON object or null (null behaves as an object without
// members); other kinds raise Json::Exception.
#pragma once

#include <json/value.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "platform/vscore/entity_id.h"
#include "platform/vscore/maybe.h"
#include "platform/vscore/string_pair_list.h"

namespace utils {

// The identifier 0. The default archive carries it; places that draw a new
// identifier draw again when they get it.
extern const EntityId kZeroEntityId;

namespace details {

template <class T>
struct JsonConverter;

template <>
struct JsonConverter<bool> {
  static bool Convert(const Json::Value& v) { return v.asBool(); }
};
template <>
struct JsonConverter<int> {
  static int Convert(const Json::Value& v) { return v.asInt(); }
};
template <>
struct JsonConverter<unsigned int> {
  static unsigned int Convert(const Json::Value& v) { return v.asUInt(); }
};
template <>
struct JsonConverter<long long> {
  static long long Convert(const Json::Value& v) { return v.asInt64(); }
};
template <>
struct JsonConverter<long> {
  static long Convert(const Json::Value& v) { return static_cast<long>(v.asInt64()); }
};
template <>
struct JsonConverter<unsigned long> {
  static unsigned long Convert(const Json::Value& v) { return static_cast<unsigned long>(v.asUInt64()); }
};
template <>
struct JsonConverter<unsigned long long> {
  static unsigned long long Convert(const Json::Value& v) { return v.asUInt64(); }
};
template <>
struct JsonConverter<double> {
  static double Convert(const Json::Value& v) { return v.asDouble(); }
};
template <>
struct JsonConverter<float> {
  static float Convert(const Json::Value& v) { return v.asFloat(); }
};
template <>
struct JsonConverter<std::string> {
  static std::string Convert(const Json::Value& v) { return v.asString(); }
};
template <>
struct JsonConverter<EntityId> {
  static EntityId Convert(const Json::Value& v) { return EntityId(v); }
};

}  // namespace details

// A member name as the helpers take it: a text or a literal, looked up once
// and never copied.
class JsonKey {
 public:
  JsonKey(const char* key) : begin_(key), end_(key + std::strlen(key)) {}                 // NOLINT: implicit by design
  JsonKey(const std::string& key) : begin_(key.data()), end_(key.data() + key.size()) {}  // NOLINT

  // The object's member of this name; null when it has none. Raises
  // Json::Exception for an object that is neither an object nor null.
  const Json::Value* In(const Json::Value& object) const { return object.find(begin_, end_); }

 private:
  const char* begin_;
  const char* end_;
};

namespace details {

// The member converted to T; the default when it is null or missing.
template <class T>
T ConvertOr(const Json::Value* member, const T& defaultValue) {
  if (member == nullptr || member->isNull()) return defaultValue;
  return JsonConverter<T>::Convert(*member);
}

}  // namespace details

// The member converted to T; the default when it is null or missing.
template <class T>
T GetJsonValue(const Json::Value& object, JsonKey key, const T& defaultValue) {
  return details::ConvertOr(key.In(object), defaultValue);
}

inline std::string GetJsonValue(const Json::Value& object, JsonKey key, const char* defaultValue) {
  return GetJsonValue<std::string>(object, key, std::string(defaultValue ? defaultValue : ""));
}

// When the object has the member, the target receives it converted (null gives
// the zero value of T). Answers whether the member exists.
template <class T>
bool ExtractSettings(const Json::Value& object, JsonKey key, T& target) {
  const Json::Value* member = key.In(object);
  if (member == nullptr) return false;
  target = details::ConvertOr(member, T());
  return true;
}

// As ExtractSettings, the value being the converter's result for the member's
// text (null gives the empty text).
template <class T, class Converter>
bool ExtractSettingsF(const Json::Value& object, JsonKey key, T& target, Converter converter);

namespace maybe {

// The converter's result for the member read as text (null or missing give
// the empty text).
template <class Converter>
auto FunctorHelper(const Json::Value& object, JsonKey key, Converter converter) -> decltype(converter(std::string())) {
  return converter(GetJsonValue<std::string>(object, key, std::string()));
}

// Fills an unset holder from the member when it exists. False, and nothing
// changed, when the holder is set already or the member is missing.
template <class T>
bool ExtractJsonValue(Maybe<T>& holder, const Json::Value& object, JsonKey key) {
  if (holder.IsSet()) return false;
  const Json::Value* member = key.In(object);
  if (member == nullptr) return false;
  holder.Set(details::ConvertOr(member, T()));
  return true;
}

// As ExtractJsonValue, storing the converter's result for the member's text.
template <class T, class Converter>
bool ExtractJsonValueF(Maybe<T>& holder, const Json::Value& object, JsonKey key, Converter converter) {
  if (holder.IsSet()) return false;
  const Json::Value* member = key.In(object);
  if (member == nullptr) return false;
  holder.Set(converter(details::ConvertOr(member, std::string())));
  return true;
}

}  // namespace maybe

template <class T, class Converter>
bool ExtractSettingsF(const Json::Value& object, JsonKey key, T& target, Converter converter) {
  const Json::Value* member = key.In(object);
  if (member == nullptr) return false;
  target = converter(details::ConvertOr(member, std::string()));
  return true;
}

// Looks the key up in the list and answers whether it was found. When found,
// a T is read from the text with an input string stream (a text: its first
// word; a bool: a leading "0" or "1"); ok receives whether that worked and the
// target receives the value only then.
template <class T>
bool ValueOf(const StringPairList& list, const std::string& key, T* target = nullptr, bool* ok = nullptr,
             bool flag = false) {
  std::string text;
  if (!list.Value(key, &text, flag, nullptr)) return false;
  std::istringstream in(text);
  T value{};
  in >> value;
  const bool success = !in.fail();
  if (ok) *ok = success;
  if (success && target) *target = std::move(value);
  return true;
}

}  // namespace utils

// The spelling the configuration readers use.
using utils::kZeroEntityId;
