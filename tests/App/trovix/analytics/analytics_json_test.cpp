// The JSON rules of the analytics pages: the write-if-changed setters, the
// size member, the time limits, and reading that takes a hand-edited value
// of the wrong kind as absent instead of throwing.
#include <gtest/gtest.h>

#include <functional>

#include "analytics/AnalyticsJson.h"
#include "json_text.h"

namespace {

using test_support::ParseJson;
using trovix::GetJsonSize;

// One row of the table below: `before` and `after` are JSON texts, and `set` is run once on the
// parsed `before`.
struct SetterCase {
  const char* name;
  const char* before;
  std::function<void(Json::Value&)> set;
  const char* after;
};

// The setters take the value, then its default. They write when the member is already there or
// when the value differs from the default. So 10 against a default of 10 adds nothing to {}, but
// turns a present 25 into 10 instead of dropping the member.
TEST(AnalyticsJson, SettersWriteWhenPresentOrChanged) {
  const SetterCase cases[] = {
      {"every value its default: nothing", "{}",
       [](Json::Value& o) {
         // All four setters share this row: one of them writing its default would add a member and
         // break the match with {}.
         trovix::SetJsonStringIfChanged(o, "s", "alg2", "alg2");
         trovix::SetJsonIntIfChanged(o, "i", 10, 10);
         trovix::SetJsonBoolIfChanged(o, "b", true, true);
         trovix::SetJsonSizeIfChanged(o, "z", QSize(0, 0), QSize(0, 0));
       },
       "{}"},
      {"a present member follows back to the default", R"({"match_limit": 25})",
       [](Json::Value& o) { trovix::SetJsonIntIfChanged(o, "match_limit", 10, 10); }, R"({"match_limit": 10})"},
      {"present of another type is replaced", R"({"b": "yes"})",
       [](Json::Value& o) { trovix::SetJsonBoolIfChanged(o, "b", true, true); }, R"({"b": true})"},
      {"false against the default true", "{}",
       [](Json::Value& o) { trovix::SetJsonBoolIfChanged(o, "b", false, true); }, R"({"b": false})"},
      {"strings by their bytes", "{}", [](Json::Value& o) { trovix::SetJsonStringIfChanged(o, "s", "alg1", "alg2"); },
       R"({"s": "alg1"})"},
      {"a size that differs in one half", "{}",
       [](Json::Value& o) { trovix::SetJsonSizeIfChanged(o, "z", QSize(10, 0), QSize(0, 0)); },
       R"({"z": {"width": 10, "height": 0}})"},
      {"a present size drops its other members", R"({"z": {"width": 5, "depth": 1}})",
       [](Json::Value& o) { trovix::SetJsonSizeIfChanged(o, "z", QSize(0, 0), QSize(0, 0)); },
       R"({"z": {"width": 0, "height": 0}})"},
      {"null becomes an object", "null", [](Json::Value& o) { trovix::SetJsonIntIfChanged(o, "i", 3, 0); },
       R"({"i": 3})"},
      {"null stays null when nothing is written", "null",
       [](Json::Value& o) { trovix::SetJsonIntIfChanged(o, "i", 0, 0); }, "{}"},
      {"a value of another kind becomes an object", "[1, 2]",
       [](Json::Value& o) { trovix::SetJsonStringIfChanged(o, "s", "x", ""); }, R"({"s": "x"})"},
  };
  // The rows check with EXPECT, so a failing row is reported by its name and the later ones still
  // run.
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value object = ParseJson(c.before);
    c.set(object);
    // Both sides are compared as parsed values, so the spacing and member order of the texts do
    // not matter.
    EXPECT_EQ(object, ParseJson(c.after));
  }
}

// Width and height fall back separately: {"width": 30} gives 30 x 100. A bare whole number, 30 or
// 30.0, is taken as the width alone. Negative numbers, fractions and numbers beyond the range of
// int count as absent, so 4294967295 with 2.5 gives 100 x 100.
TEST(AnalyticsJson, SizeMembers) {
  const struct {
    const char* object;
    QSize expected;
  } cases[] = {
      {R"({"z": {"width": 30}})", QSize(30, 100)},
      {R"({"z": 30})", QSize(30, 100)},
      {R"({"z": 30.0})", QSize(30, 100)},
      {"{}", QSize(100, 100)},
      {"null", QSize(100, 100)},
      {R"({"z": {"width": 60, "height": 10, "x": 1}})", QSize(60, 10)},
      // Hand-edited values of the wrong kind or range read as absent.
      {R"({"z": {"width": -5, "height": "ten"}})", QSize(100, 100)},
      {R"({"z": {"width": 4294967295, "height": 2.5}})", QSize(100, 100)},
      {R"({"z": -30})", QSize(100, 100)},
      {R"({"z": "30"})", QSize(100, 100)},
      {R"({"z": [30, 40]})", QSize(100, 100)},
      {R"({"z": true})", QSize(100, 100)},
      {"[1]", QSize(100, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    // The default is 100 in both halves, so a 100 in an expected size marks a half that was not
    // read.
    EXPECT_EQ(GetJsonSize(ParseJson(c.object), "z", QSize(100, 100)), c.expected);
  }
}

TEST(AnalyticsJson, ReadersTakeAWrongKindAsAbsent) {
  // One member for each kind a reader may meet. "whole" is a real without a fraction, "big" does
  // not fit in 32 bits, and "n" is present but null.
  const Json::Value object = ParseJson(R"({"b": true, "i": 7, "r": 2.5, "whole": 4.0, "s": "text", "o": {"x": 1},
                                           "big": 5000000000, "n": null})");
  EXPECT_TRUE(trovix::ReadJsonBool(object, "b", false));
  // The default is true here, so a reader that turned null or a missing member into false would be
  // caught.
  for (const char* key : {"s", "o", "n", "missing"}) EXPECT_TRUE(trovix::ReadJsonBool(object, key, true)) << key;
  EXPECT_EQ(trovix::ReadJsonInt(object, "i", -1), 7);
  EXPECT_EQ(trovix::ReadJsonInt(object, "whole", -1), 4);
  // No conversion is made up: 2.5 is not cut to 2, true does not become 1, and 5000000000, above
  // 2147483647, is neither wrapped nor clamped. Each gives the default -1.
  for (const char* key : {"r", "s", "b", "o", "big", "n", "missing"})
    EXPECT_EQ(trovix::ReadJsonInt(object, key, -1), -1) << key;
  EXPECT_EQ(trovix::ReadJsonDouble(object, "r", -1), 2.5);
  // Whole numbers are numbers too, so the double reader takes an integer member.
  EXPECT_EQ(trovix::ReadJsonDouble(object, "i", -1), 7.0);
  for (const char* key : {"s", "b", "o", "missing"}) EXPECT_EQ(trovix::ReadJsonDouble(object, key, -1), -1) << key;
  EXPECT_EQ(trovix::ReadJsonString(object, "s", "d"), "text");
  // JsonCpp's own asString() would turn 7 into "7" and true into "true"; this reader must give the
  // default instead.
  for (const char* key : {"i", "b", "o", "missing"}) EXPECT_EQ(trovix::ReadJsonString(object, key, "d"), "d") << key;
  // The raw string leaves the escape to the JSON parser, which stores the letter as the two UTF-8
  // bytes C3 BC. Read as Latin-1 they would become two characters and the comparison would fail.
  EXPECT_EQ(trovix::ReadJsonQString(ParseJson(R"({"p": "/home/\u00fc"})"), "p", QString()),
            QStringLiteral("/home/\u00fc"));
  EXPECT_EQ(trovix::JsonObjectMember(object, "o"), ParseJson(R"({"x": 1})"));
  EXPECT_TRUE(trovix::JsonObjectMember(object, "s").isNull());
  // Not an object at all.
  for (const char* text : {"[1, 2]", "5", "\"x\"", "null"}) {
    // JsonCpp throws when a member is looked up by name in an array, number or text, so the
    // readers have to test the kind of the outer value first.
    EXPECT_EQ(trovix::ReadJsonInt(ParseJson(text), "i", -1), -1) << text;
    EXPECT_TRUE(trovix::JsonMember(ParseJson(text), "i").isNull()) << text;
  }
}

// A flag written as a number reads as the modules read it, and a save that
// leaves it as read keeps its number.
TEST(AnalyticsJson, FlagsWrittenAsNumbers) {
  // Any number but zero reads as true, and 0.5 is not cut to 0. In the number and boolean rows the
  // default is the opposite of the expected value, so falling back to it cannot pass. A text, null
  // or an array gives the default.
  const struct {
    const char* member;  // the JSON text of "f"
    bool defaultValue;
    bool read;
  } cases[] = {
      {"1", false, true},      {"0", true, false},   {"2", false, true},    {"-1", false, true},
      {"0.5", false, true},    {"0.0", true, false}, {"true", false, true}, {"false", true, false},
      {"\"1\"", false, false}, {"null", true, true}, {"[1]", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const Json::Value object = ParseJson(std::string(R"({"f": )") + c.member + "}");
    EXPECT_EQ(trovix::ReadJsonBool(object, "f", c.defaultValue), c.read);
  }

  // WriteJsonBool leaves a member alone when it already reads as the wanted flag: writing true
  // over 1 keeps 1, writing false over it stores false. Unlike the if-changed setter it also
  // writes an absent member.
  const struct {
    const char* name;
    const char* before;
    std::function<void(Json::Value&)> write;
    const char* after;
  } writes[] = {
      {"an untouched 1 stays 1", R"({"f": 1})", [](Json::Value& o) { trovix::WriteJsonBool(o, "f", true); },
       R"({"f": 1})"},
      {"an untouched 0 stays 0", R"({"f": 0})", [](Json::Value& o) { trovix::WriteJsonBool(o, "f", false); },
       R"({"f": 0})"},
      {"a changed 1 becomes false", R"({"f": 1})", [](Json::Value& o) { trovix::WriteJsonBool(o, "f", false); },
       R"({"f": false})"},
      {"a text is no flag", R"({"f": "1"})", [](Json::Value& o) { trovix::WriteJsonBool(o, "f", true); },
       R"({"f": true})"},
      {"absent is written", "{}", [](Json::Value& o) { trovix::WriteJsonBool(o, "f", false); }, R"({"f": false})"},
      {"if changed: an untouched 1 at its default stays", R"({"f": 1})",
       [](Json::Value& o) { trovix::SetJsonBoolIfChanged(o, "f", true, true); }, R"({"f": 1})"},
      {"if changed: a changed 1", R"({"f": 1})",
       [](Json::Value& o) { trovix::SetJsonBoolIfChanged(o, "f", false, true); }, R"({"f": false})"},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(c.name);
    Json::Value object = ParseJson(c.before);
    c.write(object);
    const Json::Value expected = ParseJson(c.after);
    EXPECT_EQ(object, expected);
    // The kind matters as much as the value: an untouched flag must stay a number and a rewritten
    // one must be a JSON boolean.
    EXPECT_EQ(object["f"].type(), expected["f"].type());
  }
}

// The returned reference points into the object, so what is assigned through it lands there. A
// member of another kind, such as the 5 in "a", gives way to an object; an existing object keeps
// its members.
TEST(AnalyticsJson, ObjectMembersForWriting) {
  Json::Value object = ParseJson(R"({"a": 5, "b": {"keep": 1}})");
  trovix::JsonObjectMemberRef(object, "a")["x"] = 1;
  trovix::JsonObjectMemberRef(object, "b")["y"] = 2;
  // The call alone creates the member, even when nothing is assigned through the reference.
  trovix::JsonObjectMemberRef(object, "c");
  EXPECT_EQ(object, ParseJson(R"({"a": {"x": 1}, "b": {"keep": 1, "y": 2}, "c": {}})"));
}

// A limit is a whole number, possibly negative, followed by a unit. Blanks around and between the
// two are skipped, but not inside the number: "12 h" parses, "1 2h" does not. The unit is handed
// back as written, so "5H" gives "H" and the unknown "5x" still parses.
TEST(AnalyticsJson, TimeLimits) {
  const struct {
    const char* text;
    int number;
    const char* unit;  // null: does not parse
  } cases[] = {
      {"12h", 12, "h"},    {" 12h ", 12, "h"},    {"90m", 90, "m"},     {"250d", 250, "d"}, {"5H", 5, "H"},
      {"5x", 5, "x"},      {"-3d", -3, "d"},      {"1.5h", 0, nullptr}, {"d", 0, nullptr},  {"", 0, nullptr},
      {"  ", 0, nullptr},  {"h12", 0, nullptr},   {"1 2h", 0, nullptr}, {"12 h", 12, "h"},  {"12\th", 12, "h"},
      {" 12 h ", 12, "h"}, {"1 2 h", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto limit = trovix::ParseTimeLimit(c.text);
    // ASSERT ends the test on a mismatch; past it, an empty limit belongs to a row without a unit,
    // whose number is not compared.
    ASSERT_EQ(limit.has_value(), c.unit != nullptr);
    if (!limit) continue;
    EXPECT_EQ(limit->number, c.number);
    EXPECT_EQ(limit->unit, QString::fromLatin1(c.unit));
  }
}

}  // namespace
