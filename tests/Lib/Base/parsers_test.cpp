/*
 * Checks a doubly linked list, a command line parser, and searches and number reading in character
 * buffers, mostly through tables of cases. The list tests build a ListFixture, which owns the
 * integers the list points to, change the list through element handles or its cursor, and then
 * read it in both directions so that a broken link shows up. The parser tests parse once per
 * object and question the result through lookups, while the buffer functions are called statically
 * with explicit ranges.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCharBufferParser.h"
#include "CCommandLineParser.h"
#include "CListData.h"

namespace {

using Element = CListData::LIST_ELEMENT;

// A list of the given values; elements[i] holds values[i].
class ListFixture {
 public:
  // The list stores the addresses of the ints, so the vector must be in its final place first and
  // must not grow afterwards.
  explicit ListFixture(std::vector<int> values) : values_(std::move(values)) {
    for (int& value : values_) elements_.push_back(list_.AddToEnd(&value));
  }
  ~ListFixture() { list_.DeleteAll(); }

  // The values front to back, checked against the walk back to front.
  std::vector<int> Order() {
    std::vector<int> forward, backward;
    Element* element = nullptr;
    void* data = nullptr;
    // These overloads keep their place in element and leave the list's own cursor alone, so Order
    // can be called in the middle of a cursor test.
    for (bool ok = list_.GetFirst(&element, &data); ok; ok = list_.GetNext(&element, &data))
      forward.push_back(*static_cast<int*>(data));
    for (bool ok = list_.GetLast(&element, &data); ok; ok = list_.GetPrev(&element, &data))
      backward.insert(backward.begin(), *static_cast<int*>(data));
    EXPECT_EQ(forward, backward) << "the links disagree";
    EXPECT_EQ(static_cast<int>(forward.size()), list_.GetCount());
    return forward;
  }
  int ValueOf(Element* element) { return element == nullptr ? -1 : *static_cast<int*>(element->data); }

  CListData list_;
  std::vector<int> values_;
  std::vector<Element*> elements_;
};

TEST(BaseListData, CursorWalksBothWaysAndStopsAtTheEnds) {
  ListFixture f({1, 2, 3});
  int zero = 0;
  f.list_.AddToStart(&zero);
  EXPECT_EQ(f.Order(), (std::vector<int>{0, 1, 2, 3}));

  void* data = nullptr;
  EXPECT_FALSE(f.list_.GetNext(&data));  // no cursor yet
  ASSERT_TRUE(f.list_.GetLast(&data));
  EXPECT_EQ(*static_cast<int*>(data), 3);
  EXPECT_FALSE(f.list_.GetNext(&data));
  ASSERT_TRUE(f.list_.GetPrev(&data));  // the cursor stayed on the last element
  EXPECT_EQ(*static_cast<int*>(data), 2);

  // Walking with an element leaves the cursor alone.
  Element* element = nullptr;
  ASSERT_TRUE(f.list_.GetFirst(&element, &data));
  EXPECT_EQ(*static_cast<int*>(data), 0);
  ASSERT_TRUE(f.list_.GetCurrent(&element, &data));
  EXPECT_EQ(*static_cast<int*>(data), 0);
  EXPECT_FALSE(f.list_.GetPrev(&element, &data));
  EXPECT_EQ(f.ValueOf(element), 0);
  // The cursor still stands on 2 after the element walk, so the next value is 3 and not 1.
  ASSERT_TRUE(f.list_.GetNext(&data));
  EXPECT_EQ(*static_cast<int*>(data), 3);

  Element* none = nullptr;
  EXPECT_FALSE(f.list_.GetCurrent(&none, &data));
  EXPECT_FALSE(f.list_.GetNext(&none, &data));

  CListData empty;
  EXPECT_FALSE(empty.GetFirst(&data));
  EXPECT_FALSE(empty.GetLast(&element, &data));
}

// MoveToStart and MoveToEnd take the element to move in out and replace it with its former
// successor, so a caller in a loop can carry on. Moving 2 to the start of 1, 2, 3 gives 2, 1, 3
// and hands back 3. MoveAfter takes the element and its new predecessor separately and uses out
// only for the result.
TEST(BaseListData, MovesKeepTheLinksAndHandBackTheSuccessor) {
  struct Case {
    const char* name;
    std::function<bool(ListFixture&, Element*& out)> move;
    bool result;
    std::vector<int> order;
    int out;  // value of the handed-back element, -1 for null
  };
  const std::vector<Case> cases = {
      {"second to start",
       [](ListFixture& f, Element*& out) {
         out = f.elements_[1];
         return f.list_.MoveToStart(&out);
       },
       true,
       {2, 1, 3},
       3},
      {"last to start",
       [](ListFixture& f, Element*& out) {
         out = f.elements_[2];
         return f.list_.MoveToStart(&out);
       },
       true,
       {3, 1, 2},
       -1},
      {"first to start",
       [](ListFixture& f, Element*& out) {
         // Already first: the call returns false and out keeps the element itself, 1, not its
         // successor 2.
         out = f.elements_[0];
         return f.list_.MoveToStart(&out);
       },
       false,
       {1, 2, 3},
       1},
      {"null to start",
       [](ListFixture& f, Element*& out) {
         out = nullptr;
         return f.list_.MoveToStart(&out);
       },
       false,
       {1, 2, 3},
       -1},
      {"after own predecessor",
       [](ListFixture& f, Element*& out) { return f.list_.MoveAfter(f.elements_[1], f.elements_[0], &out); },
       true,
       {1, 2, 3},
       3},
      {"first after last",
       [](ListFixture& f, Element*& out) { return f.list_.MoveAfter(f.elements_[0], f.elements_[2], &out); },
       true,
       {2, 3, 1},
       2},
      {"last after first",
       [](ListFixture& f, Element*& out) { return f.list_.MoveAfter(f.elements_[2], f.elements_[0], &out); },
       true,
       {1, 3, 2},
       -1},
      {"after itself",
       [](ListFixture& f, Element*& out) {
         out = nullptr;
         return f.list_.MoveAfter(f.elements_[1], f.elements_[1], &out);
       },
       false,
       {1, 2, 3},
       -1},
      {"after null",
       [](ListFixture& f, Element*& out) {
         out = nullptr;
         return f.list_.MoveAfter(f.elements_[1], nullptr, &out);
       },
       false,
       {1, 2, 3},
       -1},
      {"first to end",
       [](ListFixture& f, Element*& out) {
         out = f.elements_[0];
         return f.list_.MoveToEnd(&out);
       },
       true,
       {2, 3, 1},
       2},
      {"last to end",
       [](ListFixture& f, Element*& out) {
         out = f.elements_[2];
         return f.list_.MoveToEnd(&out);
       },
       false,
       {1, 2, 3},
       3},
  };
  for (const Case& c : cases) {
    ListFixture f({1, 2, 3});
    Element* out = nullptr;
    EXPECT_EQ(c.move(f, out), c.result) << c.name;
    EXPECT_EQ(f.Order(), c.order) << c.name;
    EXPECT_EQ(f.ValueOf(out), c.out) << c.name;
  }
}

TEST(BaseListData, DeletingFixesFirstLastAndCount) {
  {
    ListFixture f({1});
    f.list_.DeleteAt(f.elements_[0]);
    void* data = nullptr;
    EXPECT_EQ(f.list_.GetCount(), 0);
    EXPECT_FALSE(f.list_.GetFirst(&data));
    EXPECT_FALSE(f.list_.GetLast(&data));
    f.list_.AddToStart(&f.values_[0]);  // usable again
    EXPECT_EQ(f.Order(), std::vector<int>{1});
  }
  // Covers the first, two middle and the last position; without the first the order is 2, 3, 4.
  for (std::size_t victim = 0; victim < 4; ++victim) {
    ListFixture f({1, 2, 3, 4});
    f.list_.DeleteAt(f.elements_[victim]);
    std::vector<int> expected = {1, 2, 3, 4};
    expected.erase(expected.begin() + static_cast<long>(victim));
    EXPECT_EQ(f.Order(), expected) << "victim " << victim;
  }
  ListFixture f({1, 2, 3});
  // The fixture's destructor calls DeleteAll again, so it must also work on an empty list.
  f.list_.DeleteAll();
  EXPECT_EQ(f.list_.GetCount(), 0);
  void* data = nullptr;
  EXPECT_FALSE(f.list_.GetFirst(&data));
}

struct ParsedKey {
  std::string name;
  std::vector<std::string> values;
  bool operator==(const ParsedKey& o) const { return name == o.name && values == o.values; }
};

// Lets a failed comparison print keys readably, as --name[a;b;].
std::ostream& operator<<(std::ostream& out, const ParsedKey& key) {
  out << key.name << "[";
  for (const auto& value : key.values) out << value << ";";
  return out << "]";
}

TEST(BaseCommandLineParser, SplitsKeysValuesAndTail) {
  const std::string key64 = "--" + std::string(62, 'k');
  // One character over the limit of 64, dashes included. Such a key makes the whole parse fail,
  // even though --a before it was fine.
  const std::string key65 = "--" + std::string(63, 'k');
  struct Case {
    std::vector<std::string> arguments;
    bool result;
    std::vector<ParsedKey> keys;
    std::string tail;
  };
  // Arguments before the first key are dropped from both keys and tail: prog x --k -v y --m has
  // the tail --k -v y --m. Only two dashes make a key, so -v is a value, and -- alone is a key
  // too.
  const std::vector<Case> cases = {
      {{"prog", "--port", "8080", "--verbose", "--name", "a", "b"},
       true,
       {{"--port", {"8080"}}, {"--verbose", {}}, {"--name", {"a", "b"}}},
       "--port 8080 --verbose --name a b"},
      {{"prog"}, true, {}, ""},
      {{"prog", "a", "-b"}, true, {}, ""},
      {{"prog", "x", "--k", "-v", "y", "--m"}, true, {{"--k", {"-v", "y"}}, {"--m", {}}}, "--k -v y --m"},
      {{"prog", "--", "v"}, true, {{"--", {"v"}}}, "-- v"},
      {{"prog", key64, "v"}, true, {{key64, {"v"}}}, key64 + " v"},
      {{"prog", "--a", "1", key65, "v"}, false, {}, ""},
      {{"", "--a", "1"}, false, {}, ""},
      {{}, false, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv;
    for (const auto& argument : c.arguments) argv.push_back(argument.c_str());
    CCommandLineParser parser;
    EXPECT_EQ(parser.ParseCommandLine(static_cast<std::int32_t>(argv.size()), argv.data()), c.result)
        << testing::PrintToString(c.arguments);
    std::vector<ParsedKey> keys;
    // Looks up each argument in command line order to rebuild the list of keys. Values are
    // skipped, and after a failed parse there is nothing to find.
    for (const auto& argument : c.arguments) {
      const CCommandLineParser::KEY_DATA* data = parser.GetAllKeyData(argument.c_str());
      if (data == nullptr || !CCommandLineParser::IsKeyName(argument.c_str())) continue;
      EXPECT_EQ(data->valueCount, static_cast<std::int32_t>(data->values.size()));
      keys.push_back({data->name, data->values});
    }
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parser.GetTail(), c.tail) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parser.GetProgramName(), c.result && !c.arguments.empty() ? c.arguments[0] : "");
  }
}

TEST(BaseCommandLineParser, LookupsIgnoreCaseAndConvertValues) {
  // Exactly 64 characters, so a longer lookup name can match it once it is cut.
  const std::string longKey = "--" + std::string(62, 'a');
  const char* argv[] = {"prog",  "--port",  "8080",  "--verbose", "--name", "Alpha", "B",   "--five",
                        "abcde", "--mixed", "12abc", "--word",    "abc",    "--neg", " -5", longKey.c_str()};
  CCommandLineParser parser;
  ASSERT_TRUE(parser.ParseCommandLine(static_cast<std::int32_t>(std::size(argv)), argv));

  EXPECT_TRUE(parser.IsKeyExist("--PORT"));
  EXPECT_FALSE(parser.IsKeyExist("--por"));
  EXPECT_FALSE(parser.IsKeyExist("8080"));
  // Only the first 64 characters take part.
  EXPECT_TRUE(parser.IsKeyExist(("--" + std::string(62, 'A') + "beyond").c_str()));

  EXPECT_STREQ(parser.GetFirstKeyValue("--Name"), "Alpha");
  // A key without values gives the same null as a missing key; IsKeyExist tells them apart.
  EXPECT_EQ(parser.GetFirstKeyValue("--verbose"), nullptr);
  EXPECT_EQ(parser.GetFirstKeyValue("--missing"), nullptr);

  // The value abcde needs 6 bytes with its terminator. With 5 the copy is refused and the target
  // keeps its old text instead of a cut value.
  char small[5] = "zzzz";
  EXPECT_FALSE(parser.CopyFirstKeyValue("--five", small, sizeof small));
  EXPECT_STREQ(small, "zzzz");
  char fits[6] = {};
  EXPECT_TRUE(parser.CopyFirstKeyValue("--five", fits, sizeof fits));
  EXPECT_STREQ(fits, "abcde");
  EXPECT_FALSE(parser.CopyFirstKeyValue("--verbose", fits, sizeof fits));

  const CCommandLineParser::KEY_DATA* name = parser.GetAllKeyData("--name");
  // Compares with each value of the key, not just the first: b finds the second one, B.
  EXPECT_TRUE(CCommandLineParser::IsKeyDataEqual("b", name));
  EXPECT_TRUE(CCommandLineParser::IsKeyDataEqual("ALPHA", name));
  EXPECT_FALSE(CCommandLineParser::IsKeyDataEqual("c", name));
  // Null counts as no match, so the result of a failed lookup can be passed straight in.
  EXPECT_FALSE(CCommandLineParser::IsKeyDataEqual("b", nullptr));

  struct IntegerCase {
    const char* key;
    bool result;
    std::int32_t value;
  };
  // True says only that the key has a value: 12abc reads as 12 up to the letter, and abc gives 0.
  // Without a value the variable keeps its 77.
  const IntegerCase integers[] = {
      {"--port", true, 8080}, {"--mixed", true, 12},    {"--word", true, 0},
      {"--neg", true, -5},    {"--verbose", false, 77}, {"--missing", false, 77},
  };
  for (const IntegerCase& c : integers) {
    std::int32_t value = 77;
    EXPECT_EQ(parser.GetIntegerValue(c.key, value), c.result) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }

  parser.Reset();
  EXPECT_FALSE(parser.IsKeyExist("--port"));
  EXPECT_EQ(parser.GetTail(), "");
}

TEST(BaseCharBufferParser, FindStringIgnoresCaseWithinTheRange) {
  // Has no terminating zero, so the search must rely on the range alone.
  const char buffer[] = {'x', 'x', 'a', 'b', 'c', 'x', 'x'};
  struct Case {
    std::int32_t start, end;
    const char* pattern;
    std::int32_t found;
  };
  // The end is exclusive: abc fills 2 to 4, so an end of 5 finds it and 4 does not. Results count
  // from the start of the buffer, not of the range, hence 5 for xx from 1. An empty pattern, one
  // longer than the range or a negative start gives -1.
  const Case cases[] = {
      {0, 7, "AbC", 2}, {0, 4, "AbC", -1}, {0, 5, "abc", 2}, {2, 7, "ABC", 2},       {3, 7, "abc", -1},
      {0, 7, "XX", 0},  {1, 7, "xx", 5},   {0, 7, "", -1},   {0, 7, "xxabcxxx", -1}, {-1, 7, "x", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CCharBufferParser::FindString(buffer, c.start, c.end, c.pattern), c.found)
        << c.pattern << " in [" << c.start << "," << c.end << ")";
}

TEST(BaseCharBufferParser, NumbersAreReadInBaseTen) {
  // 63 characters are the longest number accepted; one more digit gives the failure value.
  const std::string digits63 = std::string(62, '0') + "7";
  struct Case {
    std::string text;
    std::int32_t offset, length;
    std::int32_t asInt;
    std::uint32_t asDword;
    std::int64_t asInt64;
  };
  // Despite the Hex in the names, 10 reads as ten and 0x1A stops at the x with 0. Narrow results
  // are the low 32 bits of the number: 9000000000 - 2 * 4294967296 = 410065408. Failure gives -1,
  // which is 0xFFFFFFFF as a dword and cannot be told from a real 4294967295.
  const std::vector<Case> cases = {
      {"10", 0, 2, 10, 10u, 10},
      {"abc123def", 3, 3, 123, 123u, 123},
      {"  -42", 0, 5, -42, static_cast<std::uint32_t>(-42), -42},
      {"+7", 0, 2, 7, 7u, 7},
      {"0x1A", 0, 4, 0, 0u, 0},
      {"4294967295", 0, 10, static_cast<std::int32_t>(0xFFFFFFFFu), 0xFFFFFFFFu, 4294967295LL},
      {"9000000000", 0, 10, static_cast<std::int32_t>(9000000000LL), static_cast<std::uint32_t>(9000000000LL),
       9000000000LL},
      {"10", 0, 0, -1, 0xFFFFFFFFu, -1},
      {digits63, 0, 63, 7, 7u, 7},
      {digits63 + "0", 0, 64, -1, 0xFFFFFFFFu, -1},
  };
  for (const Case& c : cases) {
    const char* text = c.text.c_str();
    EXPECT_EQ(CCharBufferParser::HexStringToInt(text, c.offset, c.length), c.asInt) << c.text;
    EXPECT_EQ(CCharBufferParser::HexStringToDword(text, c.offset, c.length), c.asDword) << c.text;
    EXPECT_EQ(CCharBufferParser::HexStringToInt64(text, c.offset, c.length), c.asInt64) << c.text;
  }
}

}  // namespace
