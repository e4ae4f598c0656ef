#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_paths.h"
#include "utils/getoptxx/getoptxx.h"
#include "utils/getoptxx/usage.h"

namespace getoptxx = utils::getoptxx;

namespace {

using test_support::ReadFile;

std::string Usage(const std::string& text, const getoptxx::OptionList& options = {}) {
  std::ostringstream out;
  getoptxx::PrintUsage("tool", text, options, out);
  return out.str();
}

TEST(GetoptxxUsage, ListingLayoutMatchesGolden) {
  getoptxx::OptionList options;
  getoptxx::Option('h', "help").SetDescription("display this help and exit").AddToList(&options);
  getoptxx::Option('c', "config-filename")
      .SetHasArgument(true)
      .SetArgumentName("FILE")
      .SetDescription("path to configuration file")
      .AddToList(&options);
  getoptxx::Option("active-config")
      .SetHasArgument(true)
      .SetArgumentName("FILE")
      .SetDescription("path to active configuration file (lua script)")
      .AddToList(&options);
  getoptxx::Option('d', "dumps-path")
      .SetHasArgument(true)
      .SetArgumentName("DIR")
      .SetDescription("path to dumps dir")
      .AddToList(&options);
  getoptxx::Option("exactly-twenty-five").SetDescription("fits on its line").AddToList(&options);
  getoptxx::Option("width-twenty-columns").SetDescription("one column too wide").AddToList(&options);
  getoptxx::Option('o').SetHasArgument(true).SetDescription("short form with a value").AddToList(&options);
  getoptxx::Option('q').SetDescription("short form only").AddToList(&options);
  getoptxx::Option("timeout").SetHasArgument(true).SetDescription("no argument name").AddToList(&options);
  getoptxx::Option().SetDescription("neither form").AddToList(&options);
  getoptxx::Option('m', "multi").SetDescription("first line\nsecond line").AddToList(&options);
  getoptxx::Option("trailing").SetDescription("ends here\n").AddToList(&options);
  getoptxx::Option('e', "empty").AddToList(&options);

  const std::string text = "Usage: ${PROGRAM} [OPTION]...\n       ${PROGRAM} --help\n\nOptions:\n${OPTIONS}\n";
  EXPECT_EQ(ReadFile(test_support::DataPath("getoptxx/usage.golden")), Usage(text, options));
}

TEST(GetoptxxUsage, ListingEndsWithoutLineBreak) {
  getoptxx::OptionList options;
  getoptxx::Option('h', "help").SetDescription("help").AddToList(&options);
  EXPECT_EQ("[  -h, --help                 help]", Usage("[${OPTIONS}]", options));
  EXPECT_EQ("[]", Usage("[${OPTIONS}]"));
}

TEST(GetoptxxUsage, Substitution) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case kCases[] = {
      {"", ""},
      {"no markers { } at all", "no markers { } at all"},
      {"cost: $$5 and $$$$", "cost: $5 and $$"},
      {"${PROGRAM}:${PROGRAM}", "tool:tool"},
      {"<${}>", "<>"},
      {"<${ PROGRAM }>", "<>"},
      {"<${program}>", "<>"},
      {"<${UNKNOWN}>", "<>"},
      {"${${PROGRAM}}", "}"},  // the name runs to the first closing bracket
      {"}{", "}{"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, Usage(c.text));
  }
}

// A template engine with other markers, recording the names it is asked for.
class RecordingEngine : public getoptxx::details::AbstractTemaplateEngine {
 public:
  RecordingEngine() : AbstractTemaplateEngine('%', '(', ')') {}
  std::string names;

 protected:
  void GetVariable(const std::string& name, std::ostream& out) override {
    names += "[" + name + "]";
    out << name.size();
  }
};

TEST(GetoptxxTemplateEngine, SyntaxErrorsKeepWhatWasWritten) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case kCases[] = {
      {"abc%", "abc"},         // marker at the end
      {"a%(x)b%x", "a1b"},     // marker followed by another character
      {"%%%", "%"},            // a pair, then a lone marker at the end
      {"ab%(unclosed", "ab"},  // no closing bracket
      {"ab%(", "ab"},         {"%)(", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    RecordingEngine engine;
    std::ostringstream out;
    try {
      engine.Substitute(c.text, &out);
      ADD_FAILURE() << "no syntax error";
    } catch (const getoptxx::details::TemplateSyntaxError& e) {
      EXPECT_STREQ("template syntax error", e.what());
    }
    EXPECT_EQ(c.written, out.str());
  }
}

TEST(GetoptxxTemplateEngine, LooksUpNamesUnchanged) {
  RecordingEngine engine;
  std::ostringstream out;
  // "$" is plain text for an engine with other markers.
  engine.Substitute("%()%( a b )%(x)%%(y)${x}", &out);
  EXPECT_EQ("[][ a b ][x]", engine.names);
  EXPECT_EQ("051%(y)${x}", out.str());
}

TEST(GetoptxxUsage, SyntaxErrorBecomesInvalidUsageTemplate) {
  for (const char* text : {"Usage: ${PROGRAM", "Usage: $PROGRAM", "Usage: $"}) {
    SCOPED_TRACE(text);
    std::ostringstream out;
    try {
      getoptxx::PrintUsage("tool", text, {}, out);
      ADD_FAILURE() << "no error";
    } catch (const getoptxx::details::TemplateSyntaxError&) {
      ADD_FAILURE() << "syntax error leaked";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("invalid usage template", e.what());
    }
    EXPECT_EQ("Usage: ", out.str());
  }
}

}  // namespace
