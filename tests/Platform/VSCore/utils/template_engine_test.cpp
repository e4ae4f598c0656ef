#include <gtest/gtest.h>

#include "platform/vscore/utils/template_engine.h"

namespace {

using utils::StringPairList;
using utils::template_engine::Substitute;

const char kAuthority[] = "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/live?ch=1";

TEST(TemplateEngine, UrlTemplatesTable) {
  struct Case {
    const char* what;
    StringPairList params;
    const char* expected;
  } cases[] = {
      {"all values",
       {{"username", "admin"}, {"password", "p%40w"}, {"host", "cam"}, {"port", "554"}},
       "rtsp://admin:p%40w@cam:554/live?ch=1"},
      {"no password", {{"username", "admin"}, {"host", "cam"}, {"port", "554"}}, "rtsp://admin@cam:554/live?ch=1"},
      {"empty password", {{"username", "admin"}, {"password", ""}, {"host", "cam"}}, "rtsp://admin@cam/live?ch=1"},
      {"password without user", {{"password", "pw"}, {"host", "cam"}}, "rtsp://cam/live?ch=1"},
      {"nothing", {}, "rtsp:///live?ch=1"},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    Substitute(kAuthority, c.params, &out, nullptr, {'{', '}', '|', '\\', '='});
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(TemplateEngine, GroupsEscapesAndDefaults) {
  const StringPairList params{{"x", ""}, {"y", "Y"}, {"host", "h"}, {"HOME", "/home/u"}};
  struct Case {
    const char* text;
    const char* expected;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"plain text", "plain text", true},
      {"{a{|x|}b|y|}", "abY", true},  // the dropped inner group does not drop its parent
      {"{a|x|{b|y|}}", "", true},     // a direct placeholder without value drops the group
      {"{{{|y|}}}", "Y", true},
      {"\\{a\\}\\|\\\\b", "{a}|\\b", true},  // escapes
      {"{\\||y|}", "|Y", true},
      {"|host|:|missing|", "h:", false},  // a missing placeholder outside any group
      {"{:|missing|}", "", true},         // inside a group it only drops the group
      {"|port=80|/|y=z|", "80/Y", true},  // defaults
      {"|x=dflt|", "dflt", true},
      {"{HOME}/.KorvaneServer", "/home/u/.KorvaneServer", true},  // references
      {"{NOPE}/x", "{NOPE}/x", false},
      {"{NOPE=fallback}", "fallback", true},
      {"{}", "{}", true},
      {"a{b", "a{b", false},  // unclosed symbols stand for themselves
      {"a|b", "a|b", false},
      {"a}b", "a}b", true},
      {"trailing\\", "trailing\\", true},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Substitute(c.text, params, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// Templates come from configuration files: runs of unclosed or deeply nested
// groups are read in one pass, without a recursion as deep as the text.
TEST(TemplateEngine, DeepAndUnclosedGroups) {
  const StringPairList params{{"y", "Y"}};
  const std::size_t kDepth = 100000;
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
    bool ok;
  } cases[] = {
      {"unclosed opens", repeat("{", kDepth), repeat("{", kDepth), false},
      {"unclosed opens before placeholders", repeat("{|y|", kDepth), repeat("{Y", kDepth), false},
      {"unclosed opens before a group", repeat("{", kDepth) + "{|y|}", repeat("{", kDepth) + "Y", false},
      {"nested groups", repeat("{", kDepth) + "|y|" + repeat("}", kDepth), "Y", true},
      {"nested groups with text", repeat("{a", kDepth) + "|y|" + repeat("}", kDepth), repeat("a", kDepth) + "Y", true},
      {"a dropped group deep inside", repeat("{a", kDepth) + "{|x|}" + repeat("}", kDepth), repeat("a", kDepth), true},
      {"a reference deep inside", repeat("{a", kDepth) + repeat("}", kDepth), repeat("a", kDepth - 2), true},
      {"one open too many", "{" + repeat("{a", 3) + "|y|" + repeat("}", 3), "{aaaY", false},
      {"one close too many", repeat("{a", 3) + "|y|" + repeat("}", 4), "aaaY}", true},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Substitute(c.text, params, &out), c.ok) << c.what;
    EXPECT_TRUE(out == c.expected) << c.what << ": " << out.substr(0, 40);
  }
}

TEST(TemplateEngine, CollectsEveryName) {
  std::set<std::string> names{"kept"};
  std::string out;
  Substitute(std::string(kAuthority) + "{&channel=|channel|}{ENV}", StringPairList(), &out, &names);
  EXPECT_EQ(names, (std::set<std::string>{"kept", "username", "password", "host", "port", "channel", "ENV"}));
  names.clear();
  Substitute("|a=1|{b=2}\\|c\\|", StringPairList(), &out, &names);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
}

TEST(TemplateEngine, OtherSymbols) {
  const StringPairList params{{"name", "v"}};
  std::string out;
  EXPECT_TRUE(Substitute("<$name$>!$name$", params, &out, nullptr, {'<', '>', '$', '^', ':'}));
  EXPECT_EQ(out, "v!v");
}

}  // namespace
