#include <gtest/gtest.h>

#include <cstdint>

#include "platform/vscore/utils/maybe.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/strings.h"

namespace {

TEST(Strings, TrimAndCase) {
  EXPECT_EQ(utils::TrimString(" \t a b \r\n\v\f"), "a b");
  EXPECT_EQ(utils::TrimString("   "), "");
  std::string s = "  x ";
  utils::TrimStringInPlace(s);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(utils::ToLower("MoTion-1"), "motion-1");
  EXPECT_EQ(utils::ToUpper("ab1"), "AB1");
}

TEST(Strings, SplitKeepsOrDropsEmptyParts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(utils::SplitString("dahua?port=1", '?'), (V{"dahua", "port=1"}));
  EXPECT_EQ(utils::SplitString("dahua", '?'), (V{"dahua"}));
  EXPECT_EQ(utils::SplitString("?q", '?', true), (V{"", "q"}));
  EXPECT_EQ(utils::SplitString("a||b|", '|', true), (V{"a", "", "b", ""}));
  EXPECT_EQ(utils::SplitString("a||b|", '|', false), (V{"a", "b"}));
  EXPECT_EQ(utils::SplitString("", '|', true), (V{""}));
  EXPECT_EQ(utils::SplitString("", '|', false), V{});
  EXPECT_EQ(utils::SplitString("a::b", "::"), (V{"a", "b"}));
}

TEST(Strings, StringToIntTable) {
  struct Case {
    const char* text;
    bool strict;
    bool ok;
    long long value;
  } cases[] = {
      {"42", true, true, 42},
      {"-42", true, true, -42},
      {"+7", true, true, 7},
      {" 42", true, false, 0},
      {"42 ", true, false, 0},
      {"4x", true, false, 0},
      {"", true, false, 0},
      {"-", true, false, 0},
      {" 42abc", false, true, 42},
      {"abc", false, false, 0},
      {"9223372036854775807", true, true, 9223372036854775807LL},
      {"9223372036854775808", true, false, 0},
      {"-9223372036854775808", true, true, INT64_MIN},
  };
  for (const auto& c : cases) {
    long long value = 0;
    EXPECT_EQ(utils::StringToInt(std::string(c.text), &value, c.strict), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  int small = 5;
  EXPECT_FALSE(utils::StringToInt(std::string("2147483648"), &small));
  EXPECT_EQ(small, 5);  // untouched on failure
  EXPECT_TRUE(utils::StringToInt(std::string("-2147483648"), &small));
  EXPECT_EQ(small, INT32_MIN);
  unsigned u = 1;
  EXPECT_FALSE(utils::StringToInt(std::string("-1"), &u));
  EXPECT_TRUE(utils::StringToInt(std::string("-0"), &small));
  EXPECT_EQ(small, 0);
  // The range form with its stop pointer, as the port readers call it.
  const std::string port = "554/x";
  const char* stop = nullptr;
  EXPECT_TRUE(utils::StringToInt(port.data(), port.data() + port.size(), &small, false, &stop));
  EXPECT_EQ(small, 554);
  EXPECT_EQ(*stop, '/');
  EXPECT_FALSE(utils::StringToInt(port.data(), port.data() + port.size(), &small, true, &stop));
}

TEST(Strings, IntToString) {
  EXPECT_EQ(utils::IntToString(255u, false), "255");
  EXPECT_EQ(utils::IntToString(255u, true), "ff");
  EXPECT_EQ(utils::IntToString(0u, true), "0");
  EXPECT_EQ(utils::IntToString(-5), "-5");
  EXPECT_EQ(utils::IntToString(-1, true), "ffffffff");
}

TEST(Strings, Base64Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(utils::Base64Encode(std::string(v.first)), v.second);
    std::string back;
    EXPECT_TRUE(utils::Base64Decode(v.second, &back));
    EXPECT_EQ(back, v.first);
  }
  EXPECT_EQ(utils::Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(utils::Base64Decode(bad, nullptr)) << bad;
}

TEST(StringPairList, KeepsOrderAndFindsTheFirstPair) {
  utils::StringPairList list;
  list.AddValue("host", "a");
  list.AddValue("Port", "80");
  list.AddValue("host", "b");
  std::string value;
  unsigned long index = 99;
  EXPECT_TRUE(list.Value("host", &value, false, &index));
  EXPECT_EQ(value, "a");
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(list.Value("port", &value));
  EXPECT_TRUE(list.Value("port", &value, true, &index));
  EXPECT_EQ(value, "80");
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(list.RemoveAll("host"), 2u);
  ASSERT_EQ(list.Size(), 1u);
  std::string name;
  EXPECT_TRUE(list.Value(0, &name, &value));
  EXPECT_EQ(name + "=" + value, "Port=80");
  EXPECT_FALSE(list.Value(1, &name, &value));
}

TEST(StringPairList, TypedAddValueFormatsLikeAStream) {
  utils::StringPairList list;
  EXPECT_TRUE(list.AddValue("doCreateDummyIfNotFound", true));
  EXPECT_TRUE(list.AddValue("off", false));
  EXPECT_TRUE(list.AddValue("index", -3));
  EXPECT_TRUE(list.AddValue("width", 1280u));
  EXPECT_TRUE(list.AddValue("text", "plain"));
  const std::vector<utils::StringPairList::Pair> expected{
      {"doCreateDummyIfNotFound", "1"}, {"off", "0"}, {"index", "-3"}, {"width", "1280"}, {"text", "plain"}};
  EXPECT_EQ(list.Pairs(), expected);
}

TEST(Maybe, HoldsADefaultUntilSet) {
  utils::maybe::Maybe<std::string> m;
  EXPECT_FALSE(m.IsSet());
  std::string target = "keep";
  EXPECT_FALSE(m.Extract(target));
  EXPECT_EQ(target, "keep");
  m.Set("x");
  EXPECT_TRUE(m.Extract(target));
  EXPECT_EQ(target, "x");
  auto absent = utils::maybe::Maybe<std::string>::Absent("fallback");
  EXPECT_FALSE(absent);
  EXPECT_EQ(*absent, "fallback");
  utils::maybe::Maybe<int> present(3);
  EXPECT_TRUE(present);
}

}  // namespace
