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
// members); other kinds raise Json::Exception. Only while a JsonReadFaults
// collects on the thread do the helpers record such members instead and go on
// as if they were absent.
#pragma once

#include <json/value.h>

#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/maybe.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace utils {

// The identifier 0. The default archive carries it; places that draw a new
// identifier draw again when they get it.
extern const EntityId kZeroEntityId;

// A member a reader could not take, as a JsonReadFaults records it.
struct JsonReadFault {
  // Where it is in the document: member names joined by "." and array
  // positions in brackets ("cameras[0].useCamera"); empty for a member of a
  // copy taken out of the document.
  std::string path;
  std::string expected;  // what the reader wanted: "a boolean", "an object", ...
  std::string found;     // the member's JSON type: "a string", "an array", ...
};

// Collects the faults of the helpers on the thread that made it, and on the
// threads that join it, while it lives: a member the helpers cannot convert
// is recorded and read as if it were absent (the target keeps its value, a
// GetJsonValue gives its default), and an object of another kind reads as an
// object without members. Readers that read through the helpers thus take
// every value they can and name the others. Collectors nest; the innermost
// one of the thread collects.
class JsonReadFaults {
 public:
  enum Mode_t {
    kTolerate,  // as above
    // Nothing is tolerated: the helpers throw as ever, and the collector only
    // names the member that made them throw.
    kNameOnly,
  };
  // The document the faults are looked up in, which must outlive the collector.
  explicit JsonReadFaults(const Json::Value& document, Mode_t mode = kTolerate);
  ~JsonReadFaults();
  JsonReadFaults(const JsonReadFaults&) = delete;
  JsonReadFaults& operator=(const JsonReadFaults&) = delete;

  // In the document's order, each member once; those outside it last.
  std::vector<JsonReadFault> Faults() const;
  // The member recorded last (what made a reader throw, in kNameOnly); false
  // when none was.
  bool Last(JsonReadFault* fault) const;

  // The collector of the calling thread; null when none collects.
  static JsonReadFaults* Current();
  // Makes the collector the current one of this thread while it lives (a
  // null one: none), for work handed to other threads.
  class Join {
   public:
    explicit Join(JsonReadFaults* faults);
    ~Join();
    Join(const Join&) = delete;
    Join& operator=(const Join&) = delete;

   private:
    JsonReadFaults* previous_;
  };

  // Records the member with what was expected of it when a collector is
  // current, and answers whether the reader is to go on without it (a
  // collector that tolerates is current).
  static bool Record(const Json::Value& member, const char* expected);

 private:
  const Json::Value& document_;
  const Mode_t mode_;
  JsonReadFaults* previous_;
  mutable std::mutex mutex_;
  struct Member {
    const Json::Value* address;  // compared only: a copy's may be gone
    std::string expected;
    std::string found;
  };
  std::vector<Member> members_;
};

namespace details {

template <class T>
struct JsonConverter;

template <>
struct JsonConverter<bool> {
  static constexpr const char* kExpected = "a boolean";
  static bool Convert(const Json::Value& v) { return v.asBool(); }
};
template <>
struct JsonConverter<int> {
  static constexpr const char* kExpected = "an integer";
  static int Convert(const Json::Value& v) { return v.asInt(); }
};
template <>
struct JsonConverter<unsigned int> {
  static constexpr const char* kExpected = "a non-negative integer";
  static unsigned int Convert(const Json::Value& v) { return v.asUInt(); }
};
template <>
struct JsonConverter<long long> {
  static constexpr const char* kExpected = "an integer";
  static long long Convert(const Json::Value& v) { return v.asInt64(); }
};
template <>
struct JsonConverter<long> {
  static constexpr const char* kExpected = "an integer";
  static long Convert(const Json::Value& v) { return static_cast<long>(v.asInt64()); }
};
template <>
struct JsonConverter<unsigned long> {
  static constexpr const char* kExpected = "a non-negative integer";
  static unsigned long Convert(const Json::Value& v) { return static_cast<unsigned long>(v.asUInt64()); }
};
template <>
struct JsonConverter<unsigned long long> {
  static constexpr const char* kExpected = "a non-negative integer";
  static unsigned long long Convert(const Json::Value& v) { return v.asUInt64(); }
};
template <>
struct JsonConverter<double> {
  static constexpr const char* kExpected = "a number";
  static double Convert(const Json::Value& v) { return v.asDouble(); }
};
template <>
struct JsonConverter<float> {
  static constexpr const char* kExpected = "a number";
  static float Convert(const Json::Value& v) { return v.asFloat(); }
};
template <>
struct JsonConverter<std::string> {
  static constexpr const char* kExpected = "a text";
  static std::string Convert(const Json::Value& v) { return v.asString(); }
};
template <>
struct JsonConverter<EntityId> {
  static constexpr const char* kExpected = "an identifier";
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
  // Json::Exception for an object that is neither an object nor null, unless
  // a JsonReadFaults collects.
  const Json::Value* In(const Json::Value& object) const {
    if (!object.isObject() && !object.isNull() && JsonReadFaults::Record(object, "an object")) return nullptr;
    return object.find(begin_, end_);
  }

 private:
  const char* begin_;
  const char* end_;
};

namespace details {

// What a converter expects, for the faults: its kExpected when it names one.
template <class Converter, class = void>
struct ExpectedOf {
  static constexpr const char* kName = "another JSON type";
};
template <class Converter>
struct ExpectedOf<Converter, std::void_t<decltype(Converter::kExpected)>> {
  static constexpr const char* kName = Converter::kExpected;
};

// The member, which is not null, converted into the value: false when it
// cannot be while a JsonReadFaults collects (which then holds it), otherwise
// the conversion's Json::Exception goes on.
template <class T>
bool ConvertMember(const Json::Value& member, T& value) {
  try {
    value = JsonConverter<T>::Convert(member);
    return true;
  } catch (const Json::Exception&) {
    if (!JsonReadFaults::Record(member, ExpectedOf<JsonConverter<T>>::kName)) throw;
    return false;
  }
}

// The member converted to T; the default when it is null or missing.
template <class T>
T ConvertOr(const Json::Value* member, const T& defaultValue) {
  if (member == nullptr || member->isNull()) return defaultValue;
  T value{};
  return ConvertMember(*member, value) ? value : defaultValue;
}

// What the member sets a target to: T's zero value for null, else the
// converted member; false, with the target unchanged, for a fault collected.
template <class T>
bool ConvertInto(const Json::Value& member, T& target) {
  if (member.isNull()) {
    target = T();
    return true;
  }
  T value{};
  if (!ConvertMember(member, value)) return false;
  target = std::move(value);
  return true;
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
  return details::ConvertInto(*member, target);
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
  T value{};
  if (!details::ConvertInto(*member, value)) return false;
  holder.Set(std::move(value));
  return true;
}

// As ExtractJsonValue, storing the converter's result for the member's text.
template <class T, class Converter>
bool ExtractJsonValueF(Maybe<T>& holder, const Json::Value& object, JsonKey key, Converter converter) {
  if (holder.IsSet()) return false;
  const Json::Value* member = key.In(object);
  if (member == nullptr) return false;
  std::string text;
  if (!details::ConvertInto(*member, text)) return false;
  holder.Set(converter(text));
  return true;
}

}  // namespace maybe

template <class T, class Converter>
bool ExtractSettingsF(const Json::Value& object, JsonKey key, T& target, Converter converter) {
  const Json::Value* member = key.In(object);
  if (member == nullptr) return false;
  std::string text;
  if (!details::ConvertInto(*member, text)) return false;
  target = converter(text);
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
