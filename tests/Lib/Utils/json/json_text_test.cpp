// The quick JSON parser and writer against the JSON library's reader and
// styled stream writer: the same values (types, texts byte for byte, member
// names), comments in the same places, the same offsets and the same text,
// on every fixture of the tests and on texts made to reach every path.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "json_built_alike.h"
#include "test_paths.h"
#include "utils/json_text.h"

namespace {

// Which parser takes a text ParseJsonText takes.
enum Taker_t { kQuick, kReader, kEither };

// Both parsers on the text: they agree on success, build alike and write
// the same text.
void ExpectSameAsTheReader(const std::string& text, const std::string& name, Taker_t taker) {
  SCOPED_TRACE(name);
  Json::Value theirs;
  bool theirsParsed = false;
  bool theyThrew = false;
  try {
    theirsParsed = Json::Reader().parse(text.data(), text.data() + text.size(), theirs, true);
  } catch (const Json::Exception&) {
    theyThrew = true;
  }
  Json::Value ours(7);
  bool oursParsed = false;
  bool weThrew = false;
  try {
    oursParsed = utils::ParseJsonText(text, ours);
  } catch (const Json::Exception&) {
    weThrew = true;
  }
  ASSERT_EQ(weThrew, theyThrew);
  ASSERT_EQ(oursParsed, theirsParsed);
  if (!oursParsed) {
    EXPECT_EQ(ours, 7);  // unchanged
    return;
  }
  EXPECT_EQ(test_support::JsonBuiltDifference(ours, theirs), "");
  EXPECT_EQ(utils::StyledJsonText(ours), test_support::LibraryStyledText(theirs));
  Json::Value quickly;
  const bool quick = utils::ParseJsonQuickly(text.data(), text.data() + text.size(), quickly);
  if (taker != kEither) {
    EXPECT_EQ(quick, taker == kQuick);
  }
  // The root object's largest array parsed on several threads, whatever its size.
  Json::Value inParallel;
  utils::QuickParseOptions always;
  always.parallelTextSize = 0;
  always.parallelElements = 1;
  EXPECT_EQ(utils::ParseJsonQuickly(text.data(), text.data() + text.size(), inParallel, always), quick);
  if (quick) {
    EXPECT_EQ(test_support::JsonBuiltDifference(inParallel, quickly), "");
  }
}

TEST(JsonText, EveryFixtureAsTheReaderReadsAndTheWriterWritesIt) {
  const std::filesystem::path data = test_support::DataPath("");
  std::size_t parsed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The quick parser takes every JSON fixture itself; the others (the
    // reader takes a Lua script's "--" for a number and ignores the rest)
    // only as the reader does.
    const std::string extension = entry.path().extension().string();
    const bool json = extension == ".json" || extension == ".config";
    ExpectSameAsTheReader(text.str(), entry.path().lexically_relative(data).string(), json ? kQuick : kEither);
    parsed += json ? 1 : 0;
  }
  EXPECT_GT(parsed, 20u);
}

TEST(JsonText, TextsOfEveryKindAsTheReaderReadsThem) {
  const std::string nul("\0", 1);
  const struct {
    std::string text;
    Taker_t taker;
  } cases[] = {
      // comments in every place
      {"// before\n{\"a\": 1, // after a\n \"b\": [1, /* in */ 2 /* after 2 */], /* own\nlines */ \"c\": {}\n}\n// end",
       kQuick},
      {"{\"a\": { // on the brace's line\n \"b\": 1}, \"x\": 1 /* same line */ , \"y\": [ // start\n 2 ]}", kQuick},
      {"{\r\n  \"a\": 1, // dos\r\n  \"b\": 2 // mac\r  }\r\n/* last */", kQuick},
      {"{ /* empty */ }", kQuick},
      {"[] // after the root", kQuick},
      {"{\"a\": 1} /*/", kQuick},
      {"{\"a\": 1 /*/ \"b\": 2}", kReader},
      {"/* unterminated", kReader},
      {"{\"a\" /* no */ : 1}", kReader},
      // texts and names byte for byte
      {"{\"caf\xc3\xa9\": \"\xff\xfe not UTF-8\", \"tab\\t\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", kQuick},
      {"{\"n" + nul + "ul\": \"a" + nul + "b\", \"esc\\u0000aped\": \"\\u0000\\u00e9\\u20ac\\udc00\"}", kQuick},
      {"[\"\\ud83d\\ude00\"]", kReader},
      {"[\"\\x\"]", kReader},
      {"[\"\\u12\"]", kReader},
      {"{\"a\": 1, \"a\": {\"b\": 2}}", kQuick},
      // numbers as the reader types them
      {"[0, -0, 7, 2147483647, 2147483648, -2147483648, -2147483649, 9223372036854775807]", kQuick},
      {"[9223372036854775808, 18446744073709551615, 18446744073709551616, -9223372036854775808]", kQuick},
      {"[-9223372036854775809, 1.5, -1.25e-3, 1E3, 1e+2, 01, -, 1., -.5]", kQuick},
      {"[1e400]", kReader},
      // what the reader refuses or takes oddly
      {"{\"a\": 1,}", kReader},
      {"{\"\": 1,}", kReader},
      {"[1,]", kReader},
      {"{\"a\": 1} trailing", kReader},
      {"{\"a\": 1}" + nul + "ignored", kQuick},
      {"{\"a\" 1}", kReader},
      {"[1 2]", kReader},
      {"tru", kReader},
      {"", kReader},
      {"   ", kReader},
      {"\"unterminated", kReader},
      {"\"ends in a backslash\\", kReader},
      {std::string(600, '[') + std::string(600, ']'), kReader},
      {std::string(1200, '['), kReader},
  };
  for (const auto& c : cases) ExpectSameAsTheReader(c.text, c.text.substr(0, 60), c.taker);
}

// A configuration's worth of cameras, long enough to be parsed on several
// threads at start-up, and the same with what sends the parse elsewhere.
TEST(JsonText, LargeArraysAsTheReaderReadsThem) {
  const std::string nul("\0", 1);
  std::string cameras;
  for (int i = 0; i < 2000; ++i) {
    if (i != 0) cameras += i % 7 == 0 ? " ,\n\t" : ",";
    cameras += "{\"id\": " + std::to_string(i) + ", \"name\": \"Camera \\\"" + std::to_string(i) +
               "\\\" [x], {y}\", \"rate\": " + std::to_string(i * 0.25) +
               ", \"big\": " + std::to_string(4294967296LL + i) +
               ", \"zones\": [[1, 2], [], {\"a\": null}], \"on\": " + (i % 2 ? "true" : "false") +
               ", \"text\": \"caf\xc3\xa9 \\u00e9" + nul + "\\n\"}";
  }
  const std::string head = "{\"gui\": {\"list\": [1, 2, 3]}, \"cameras\": [";
  const std::string tail = "], \"dvrs\": [[1, \"2\"]], \"n\": -0}";
  const std::string plain = head + cameras + tail;
  ASSERT_GT(plain.size(), utils::ParseLongTextsInParallel().parallelTextSize);
  const struct {
    std::string text;
    const char* what;
    Taker_t taker;
  } cases[] = {
      {plain, "plain", kQuick},
      {"// a comment first\n" + plain, "a comment", kQuick},
      {head + cameras + ", /* inside */ 5" + tail, "a comment inside", kQuick},
      {head + cameras + ", [\"\\ud83d\\ude00\"]" + tail, "a surrogate pair", kReader},
      {head + cameras + ",, 1" + tail, "an empty element", kReader},
      {head + cameras + ", 1 2" + tail, "two values in one", kReader},
      {head + cameras + tail + " trailing", "text after the root", kReader},
      {"{\"a\": " + head + cameras + tail + "}", "one level deeper", kQuick},
      {"[" + head + cameras + tail + "]", "in a root array", kQuick},
      {plain.substr(0, plain.size() - 1) + ", \"cameras\": [1]}", "the name twice", kQuick},
  };
  for (const auto& c : cases) ExpectSameAsTheReader(c.text, c.what, c.taker);
  Json::Value alone;
  Json::Value atStartUp;
  ASSERT_TRUE(utils::ParseJsonQuickly(plain.data(), plain.data() + plain.size(), alone));
  ASSERT_TRUE(
      utils::ParseJsonQuickly(plain.data(), plain.data() + plain.size(), atStartUp, utils::ParseLongTextsInParallel()));
  EXPECT_EQ(test_support::JsonBuiltDifference(atStartUp, alone), "");
}

// A text that is not JSON is refused with the reader's message, which says
// where and what: the line and column of the fault and what was expected.
TEST(JsonText, BadTextIsRefusedSayingWhereAndWhat) {
  const struct {
    std::string text;
    const char* where;
    const char* what;
  } cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": tru\n}", "Line 3, Column 8", "Syntax error: value, object or array expected."},
      {"{\n  \"a\": 1\n  \"b\": 2\n}", "Line 3, Column 3", "Missing ',' or '}' in object declaration"},
      {"[1,\n 2\n", "Line 3, Column 1", "Missing ',' or ']' in array declaration"},
      {"{\"a\": \"\\x\"}", "Line 1, Column 7", "Bad escape sequence in string"},
      {"{\"a\": \"\xff unterminated\n", "Line 1, Column 7", "Syntax error: value, object or array expected."},
      {"", "Line 1, Column 1", "Syntax error: value, object or array expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json::Reader reader;
    Json::Value ignored;
    ASSERT_FALSE(reader.parse(c.text.data(), c.text.data() + c.text.size(), ignored, true));
    Json::Value value("kept");
    std::string messages;
    EXPECT_FALSE(utils::ParseJsonText(c.text, value, &messages));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(messages, reader.getFormattedErrorMessages());
    EXPECT_NE(messages.find(c.where), std::string::npos) << messages;
    EXPECT_NE(messages.find(c.what), std::string::npos) << messages;
  }
}

// Every byte in a text and in a member name, and numbers of every kind,
// written as the library writes them.
TEST(JsonText, WritesWhatTheLibraryWrites) {
  Json::Value value(Json::objectValue);
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  value["text"] = bytes;
  value[bytes] = "name";
  Json::Value& numbers = value["numbers"];
  numbers.append(Json::Value::minLargestInt);
  numbers.append(Json::Value::maxLargestUInt);
  numbers.append(-0.0);
  numbers.append(1.0);
  numbers.append(0.1);
  numbers.append(1e300);
  numbers.append(-2.5e-300);
  numbers.append(std::numeric_limits<double>::infinity());
  numbers.append(-std::numeric_limits<double>::infinity());
  numbers.append(std::numeric_limits<double>::quiet_NaN());
  value["nested"]["empty"] = Json::Value(Json::arrayValue);
  value["nested"]["list"].append(Json::Value(Json::objectValue));
  value["nested"]["list"].append(Json::Value());
  value["nested"]["list"][1].setComment(std::string("/* before */"), Json::commentBefore);
  value["nested"]["list"][1].setComment(std::string("// same line"), Json::commentAfterOnSameLine);
  value["nested"]["list"][1].setComment(std::string("// after"), Json::commentAfter);
  value["nested"].setComment(std::string("// one\n// two"), Json::commentBefore);
  value.setComment(std::string("// end"), Json::commentAfter);
  EXPECT_EQ(utils::StyledJsonText(value), test_support::LibraryStyledText(value));
  EXPECT_EQ(utils::StyledJsonText(Json::Value()), test_support::LibraryStyledText(Json::Value()));
  EXPECT_EQ(utils::StyledJsonText(Json::Value("x")), test_support::LibraryStyledText(Json::Value("x")));
}

}  // namespace
