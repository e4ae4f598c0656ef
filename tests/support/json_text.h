// JSON text written in a test.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <ostream>
#include <string>

namespace Json {
// Failed comparisons print the JSON text.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.toStyledString(); }
}  // namespace Json

namespace test_support {

// Parses JSON text written in a test (comments allowed); a syntax error fails
// the test and gives null. Whole numbers above the int range come out as
// unsigned values, and comparisons of Json::Value tell the two kinds apart.
inline Json::Value ParseJson(const std::string& text) {
  Json::Reader reader;
  Json::Value value;
  if (!reader.parse(text, value)) {
    ADD_FAILURE() << "invalid JSON in the test: " << reader.getFormattedErrorMessages() << text;
    return Json::Value();
  }
  return value;
}

// The value as one line of JSON text, members in name order.
inline std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace test_support
