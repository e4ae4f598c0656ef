// JSON text written in a test.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <string>

namespace test_support {

// Parses JSON text written in a test (comments allowed); a syntax error fails
// the test and gives null.
inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "invalid JSON in the test: " << errors << text;
    return Json::Value();
  }
  return value;
}

}  // namespace test_support
