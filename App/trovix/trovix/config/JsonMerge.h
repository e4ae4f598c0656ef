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

inline void Set(Json::Value& object, const char* key, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  utils::SetJsonText(object[key], utf8.constData(), utf8.constData() + utf8.size());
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
