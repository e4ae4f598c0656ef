#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "utils/getoptxx/getoptxx.h"

namespace getoptxx = utils::getoptxx;

namespace {

class GetoptxxValues : public ::testing::Test {
 protected:
  GetoptxxValues() {
    count_ = getoptxx::Option('n', "count").SetHasArgument(true).AddToList(&options_);
    name_ = getoptxx::Option("name").SetHasArgument(true).AddToList(&options_);
    flag_ = getoptxx::Option('f', "flag").AddToList(&options_);
    absent_ = getoptxx::Option("absent").SetHasArgument(true).AddToList(&options_);
  }

  void Parse(const std::vector<std::string>& arguments) { getoptxx::ParseArguments(arguments, options_, &result_, 0); }

  getoptxx::OptionList options_;
  getoptxx::Option count_, name_, flag_, absent_;
  getoptxx::ParsedArguments result_;
};

TEST_F(GetoptxxValues, TextGettersReturnTheLastValueOrTheDefault) {
  Parse({"--name=first", "--name", "second", "--na=third", "-f"});
  EXPECT_EQ(3u, result_.GetCount(name_));
  EXPECT_EQ("third", getoptxx::GetOptionValue(result_, name_));
  EXPECT_EQ("third", getoptxx::GetOptionValueOr(result_, name_, "default"));
  EXPECT_EQ("", getoptxx::GetOptionValueOr(result_, flag_, "default"));
  EXPECT_EQ("default", getoptxx::GetOptionValueOr(result_, absent_, "default"));
  EXPECT_EQ("", getoptxx::GetOptionValue(result_, absent_));
  EXPECT_EQ(0u, result_.GetCount(absent_));
  EXPECT_TRUE(getoptxx::IsOptionSet(result_, flag_));
  EXPECT_FALSE(getoptxx::IsOptionSet(result_, absent_));
}

TEST_F(GetoptxxValues, NumericGetterConvertsTheLastValue) {
  Parse({"-n", "oops", "-n7"});
  EXPECT_EQ(7, getoptxx::GetOptionValueOr<int>(result_, count_, -1));
  EXPECT_EQ(7u, getoptxx::GetOptionValueOr<unsigned int>(result_, count_, 0u));
  EXPECT_EQ(-1, getoptxx::GetOptionValueOr<int>(result_, absent_, -1));
  EXPECT_EQ(42u, getoptxx::GetOptionValueOr<unsigned int>(result_, absent_, 42u));
}

TEST_F(GetoptxxValues, NumericGetterThrowsInvalidValueWithOptionAndText) {
  for (const std::string bad : {"abc", "", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    result_.Clear();
    Parse({"--count=" + bad});
    try {
      getoptxx::GetOptionValueOr<int>(result_, count_, 5);
      ADD_FAILURE() << "no error";
    } catch (const getoptxx::OptionParserError& e) {
      EXPECT_STREQ("option parser error", e.what());
      EXPECT_EQ(getoptxx::OptionParserError::kInvalidValue, e.GetErrorCode());
      EXPECT_EQ(count_, e.GetOption());
      EXPECT_EQ(bad, e.GetValue());
    }
    EXPECT_THROW(getoptxx::GetOptionValueOr<unsigned int>(result_, count_, 5u), getoptxx::OptionParserError);
  }
}

TEST_F(GetoptxxValues, TryGetLeavesTheDecisionToTheCaller) {
  bool failed = false;
  std::string text = "untouched";
  EXPECT_EQ(9u, getoptxx::details::TryGetOptionValue<unsigned int>(result_, count_, 9u, &failed, &text));
  EXPECT_FALSE(failed);
  EXPECT_EQ("untouched", text);

  Parse({"--count=12", "--count=x1"});
  failed = false;
  EXPECT_EQ(0u, getoptxx::details::TryGetOptionValue<unsigned int>(result_, count_, 9u, &failed, &text));
  EXPECT_TRUE(failed);
  EXPECT_EQ("x1", text);

  // The text is only copied when the flag is asked for as well.
  text = "untouched";
  getoptxx::details::TryGetOptionValue<unsigned int>(result_, count_, 9u, nullptr, &text);
  EXPECT_EQ("untouched", text);

  result_.Clear();
  Parse({"--count=12abc"});
  EXPECT_EQ(12, getoptxx::details::TryGetOptionValue<int>(result_, count_, 9, &failed, &text));
  EXPECT_FALSE(failed);
  EXPECT_EQ("12abc", text);
}

TEST(GetoptxxFromString, ConvertsByStreamExtraction) {
  struct Case {
    const char* text;
    int value;
    bool failed;
  };
  const Case kInt[] = {
      {" 12abc", 12, false},
      {"-7", -7, false},
      {"+3", 3, false},
      {"abc", 0, true},
      {"", 0, true},
      {"   ", 0, true},
      {"2147483648", INT_MAX, true},
      {"-2147483649", INT_MIN, true},
  };
  for (const Case& c : kInt) {
    SCOPED_TRACE(c.text);
    bool failed = !c.failed;
    EXPECT_EQ(c.value, getoptxx::details::FromString<int>(c.text, &failed));
    EXPECT_EQ(c.failed, failed);
  }
  EXPECT_EQ(5, getoptxx::details::FromString<int>("5"));

  bool failed = true;
  EXPECT_EQ(4294967295u, getoptxx::details::FromString<unsigned int>("4294967295", &failed));
  EXPECT_FALSE(failed);
  getoptxx::details::FromString<unsigned int>("4294967296", &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(18446744073709551615ul, getoptxx::details::FromString<unsigned long>("18446744073709551615", &failed));
  EXPECT_FALSE(failed);
  getoptxx::details::FromString<unsigned long>("dumps", &failed);
  EXPECT_TRUE(failed);
}

}  // namespace
