// JSON text written in a Qt test: parsing that fails the running test on a
// syntax error, and failed QCOMPARE of two values printing their text.
#pragma once

#include <QTest>

#include <json/reader.h>
#include <json/value.h>

#include <string>

namespace test_support {

// Comments allowed; a syntax error fails the running Qt test and gives null.
inline Json::Value ParseQtTestJson(const std::string& text) {
  Json::Reader reader;
  Json::Value value;
  if (!reader.parse(text, value)) {
    QTest::qFail(("invalid JSON in the test: " + reader.getFormattedErrorMessages()).c_str(), __FILE__, __LINE__);
  }
  return value;
}

}  // namespace test_support

namespace QTest {
template <>
inline char* toString(const Json::Value& value) {
  return qstrdup(value.toStyledString().c_str());
}
}  // namespace QTest
