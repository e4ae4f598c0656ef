// Small helpers of the configuration writer for merging into objects of the
// document it read: a written object is the object the document held, the
// desktop's keys are set in it, and keys the desktop leaves out are removed
// one by one, so anything else in the object survives. Each helper notes
// whether it changed the document (utils/json_merge.h), so the writer can
// tell its caller whether the file needs writing.
#pragma once

#include <QString>

#include <json/value.h>

#include "config/JsonQtHelpers.h"
#include "utils/json_merge.h"

namespace json_merge {

// True when the member holds the text in UTF-8 (comments aside); the common
// ASCII text is compared without converting it.
inline bool HoldsText(const Json::Value& member, const QString& text) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!member.isString() || !member.getString(&begin, &end) || end - begin < text.size()) return false;
  if (end - begin == text.size()) {
    const QChar* c = text.constData();
    const char* p = begin;
    for (; p != end && c->unicode() < 0x80; ++p, ++c) {
      if (static_cast<unsigned char>(*p) != c->unicode()) return false;
    }
    if (p == end) return true;
  }
  const QByteArray utf8 = text.toUtf8();
  return utils::HoldsJsonText(member, utf8.constData(), utf8.constData() + utf8.size());
}

// A copy of the previous object to write over; an empty object when there is
// none.
inline Json::Value StartFrom(const Json::Value& previous) {
  return previous.isObject() ? previous : Json::Value(Json::objectValue);
}

// An object of the document with the desktop's texts (QString, stored in
// UTF-8) among the values it sets.
class Object : public utils::JsonMergeObject {
 public:
  using JsonMergeObject::JsonMergeObject;
  explicit Object(const JsonMergeObject& object) : JsonMergeObject(object) {}
  using JsonMergeObject::Set;
  using JsonMergeObject::SetIf;

  Object Child(const char* key) const { return Object(JsonMergeObject::Object(key)); }

  void Set(const char* key, const QString& text) const {
    Json::Value& member = Member(key);
    if (HoldsText(member, text)) {
      utils::DropJsonComments(member);
      return;
    }
    Changed() = true;
    member = QStringToJson(text);
  }

  void SetIf(const char* key, bool write, const QString& text) const {
    if (write) {
      Set(key, text);
    } else {
      Remove(key);
    }
  }
};

}  // namespace json_merge
