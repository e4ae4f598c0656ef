// The JSON field helpers (utils/json_helpers.h) for the Qt types of the
// desktop configuration: a QString is the member's text decoded from UTF-8,
// and a list of integers is an array read with asInt (a null member gives the
// empty list). Include this header wherever the helpers are used with them.
#pragma once

#include <QString>

#include <json/value.h>

#include <vector>

#include "utils/json_helpers.h"

namespace utils {
namespace details {

template <>
struct JsonConverter<QString> {
  static constexpr const char* kExpected = "a text";
  static QString Convert(const Json::Value& v) {
    if (v.isString()) {
      const char* begin = nullptr;
      const char* end = nullptr;
      v.getString(&begin, &end);
      return QString::fromUtf8(begin, static_cast<int>(end - begin));
    }
    return QString::fromStdString(v.asString());
  }
};

template <>
struct JsonConverter<std::vector<int>> {
  static constexpr const char* kExpected = "an array of integers";
  static std::vector<int> Convert(const Json::Value& v) {
    std::vector<int> result;
    if (v.isNull()) return result;
    if (!v.isArray()) throw Json::LogicError("a list of integers must be a JSON array");
    result.reserve(v.size());
    for (const auto& item : v) result.push_back(item.asInt());
    return result;
  }
};

}  // namespace details
}  // namespace utils

// UTF-8 JSON text of a QString.
inline Json::Value QStringToJson(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Json::Value(utf8.constData(), utf8.constData() + utf8.size());
}
