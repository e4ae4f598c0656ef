// Small helpers of the configuration writer for merging into objects of the
// document it read: a written object starts from what the document held, the
// desktop's keys are set, and keys the desktop leaves out are removed one by
// one, so anything else in the object survives.
#pragma once

#include <QString>

#include <json/value.h>

#include <cstdint>

#include "config/JsonQtHelpers.h"

namespace json_merge {

// The member as an object: a missing member, or one that is not an object,
// becomes an empty object.
inline Json::Value& ObjectMember(Json::Value& parent, const char* key) {
  Json::Value& member = parent[key];
  if (!member.isObject()) member = Json::Value(Json::objectValue);
  return member;
}

// A copy of the previous object to write over; an empty object when there is
// none.
inline Json::Value StartFrom(const Json::Value& previous) {
  return previous.isObject() ? previous : Json::Value(Json::objectValue);
}

// True when the member holds the text in UTF-8 and no comment; the common
// ASCII text is compared without converting it.
inline bool HoldsUncommented(const Json::Value& member, const QString& text) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!member.isString() || !member.getString(&begin, &end) || end - begin < text.size()) return false;
  if (end - begin == text.size()) {
    const QChar* c = text.constData();
    const char* p = begin;
    for (; p != end && c->unicode() < 0x80; ++p, ++c) {
      if (static_cast<unsigned char>(*p) != c->unicode()) return false;
    }
    if (p == end) return utils::HoldsUncommentedText(member, begin, end);
  }
  const QByteArray utf8 = text.toUtf8();
  return utils::HoldsUncommentedText(member, utf8.constData(), utf8.constData() + utf8.size());
}

inline void Set(Json::Value& object, const char* key, const QString& text) {
  Json::Value& member = object[key];
  if (!HoldsUncommented(member, text)) member = QStringToJson(text);
}

// Sets the member when `write` holds, removes it otherwise.
template <class T>
void SetIf(Json::Value& object, const char* key, bool write, const T& value) {
  if (write) {
    object[key] = value;
  } else {
    object.removeMember(key);
  }
}

inline void SetIf(Json::Value& object, const char* key, bool write, const QString& value) {
  if (write) {
    Set(object, key, value);
  } else {
    object.removeMember(key);
  }
}

// Removes the member when present; never adds one (removeMember on a missing
// parent member would).
inline void Remove(Json::Value& object, const char* key) {
  if (object.isObject()) object.removeMember(key);
}

}  // namespace json_merge
