/*
 * Tests the command-line parser by comparing whole results as one line of text. Parse and
 * ParseArgv run the two forms of ParseArguments, and Render turns the collected entries and
 * arguments into that line, followed by an error code where parsing threw. A large table covers
 * single command lines against a shared option list. The tests after it cover what the table
 * cannot show: the influence of list order, argv bounds, results kept over several calls, the
 * parser's states and the comparison of options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/getoptxx/argument_parser.h"
#include "utils/getoptxx/getoptxx.h"

namespace getoptxx = utils::getoptxx;

namespace {

// The table every case of the command-line table parses against.
getoptxx::OptionList TestOptions() {
  getoptxx::OptionList options;
  // "foo" is also the beginning of "foobar", which makes the pair serve for exact names,
  // abbreviations and ambiguity.
  getoptxx::Option("foo").AddToList(&options);
  getoptxx::Option("foobar").AddToList(&options);
  getoptxx::Option("name").SetHasArgument(true).SetArgumentName("NAME").AddToList(&options);
  getoptxx::Option('o').SetHasArgument(true).AddToList(&options);
  getoptxx::Option('a', "all").AddToList(&options);
  getoptxx::Option('b').AddToList(&options);
  getoptxx::Option('x', "extra").AddToList(&options);
  getoptxx::Option('c', "config").SetHasArgument(true).AddToList(&options);
  // Shadowed: the parser takes the first option with a letter.
  getoptxx::Option('a', "also").AddToList(&options);
  return options;
}

// An option with a long name is shown by it, any other as a dash and its letter. The option
// carried by an error holds the name as typed, so an abbreviation shows up unchanged.
std::string Label(const getoptxx::Option& option) {
  return option.GetLongName().empty() ? std::string("-") + option.GetShortName() : option.GetLongName();
}

// "name:[v1,v2] ... | arg1,arg2" so a whole result compares in one line.
std::string Render(const getoptxx::ParsedArguments& result) {
  std::string text;
  for (const auto& entry : result.GetEntries()) {
    text += Label(entry.option) + ":[";
    // A flag adds an empty value for each occurrence. One use therefore prints as [], the same as
    // a single empty value, and four uses print as [,,,].
    for (std::size_t i = 0; i < entry.values.size(); ++i) text += (i ? "," : "") + entry.values[i];
    text += "] ";
  }
  text += "|";
  for (const auto& argument : result.GetArguments()) text += " <" + argument + ">";
  return text;
}

// The result and, after a parse error, " !E<code> <label of the carried option>".
std::string Parse(const std::vector<std::string>& arguments, int mode,
                  const getoptxx::OptionList& options = TestOptions()) {
  // Declared outside the try block, so whatever was parsed before an error is still rendered.
  getoptxx::ParsedArguments result;
  std::string error;
  try {
    getoptxx::ParseArguments(arguments, options, &result, mode);
  } catch (const getoptxx::OptionParserError& e) {
    // The message is the same for each kind of error; the kind has to be read from the code and
    // the culprit from the carried option.
    EXPECT_STREQ("option parser error", e.what());
    EXPECT_TRUE(e.GetValue().empty());
    error = " !E" + std::to_string(e.GetErrorCode()) + " " + Label(e.GetOption());
  }
  return Render(result) + error;
}

// The same through an argv vector with its program name and terminating null.
std::string ParseArgv(const std::vector<std::string>& arguments, int mode,
                      const getoptxx::OptionList& options = TestOptions()) {
  // The vector holds pointers into the caller's strings, which stay alive and unchanged until
  // parsing is over.
  std::vector<const char*> argv{"prog"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  getoptxx::ParsedArguments result;
  std::string error;
  try {
    // The count includes the program name but not the terminating null, hence the minus one.
    getoptxx::ParseArguments(static_cast<int>(argv.size() - 1), argv.data(), options, &result, mode);
  } catch (const getoptxx::OptionParserError& e) {
    error = " !E" + std::to_string(e.GetErrorCode()) + " " + Label(e.GetOption());
  }
  return Render(result) + error;
}

// One command line and its expected outcome. In mode 1 the first non-option ends option parsing;
// the other modes used here let options and arguments mix.
struct Case {
  const char* what;
  std::vector<std::string> arguments;
  int mode;
  // The rendered result, followed by " !E", the code and a label where an error is expected.
  const char* expected;
};

// The codes are 0 for an unknown option, 1 for a missing argument, 2 for an unexpected one and 4
// for an ambiguous abbreviation. For example, "--all --fo --extra" keeps "all", fails at "--fo"
// because foo and foobar both start with it, and does not reach "--extra".
const Case kCases[] = {
    {"nothing", {}, 0, "|"},
    {"exact long name", {"--foo"}, 0, "foo:[] |"},
    {"unique abbreviation", {"--foob"}, 0, "foobar:[] |"},
    {"exact name before a longer one", {"--foo", "--foobar"}, 0, "foo:[] foobar:[] |"},
    {"ambiguous prefix", {"--fo"}, 0, "| !E4 fo"},
    {"ambiguous prefix keeps what came before", {"--all", "--fo", "--extra"}, 0, "all:[] | !E4 fo"},
    {"abbreviated with value", {"--na=v"}, 0, "name:[v] |"},
    {"unknown long", {"--nope"}, 0, "| !E0 nope"},
    {"unknown long with value", {"--nope=1"}, 0, "| !E0 nope"},
    {"longer than every name", {"--foobarx"}, 0, "| !E0 foobarx"},
    {"name part starting with equals", {"--=foo"}, 0, "| !E0 =foo"},
    {"value after equals", {"--name=a"}, 0, "name:[a] |"},
    {"empty value after equals", {"--name="}, 0, "name:[] |"},
    {"value holding equals", {"--name=a=b"}, 0, "name:[a=b] |"},
    {"value as next argument", {"--name", "v"}, 0, "name:[v] |"},
    {"next argument taken whatever it holds", {"--name", "--foo"}, 0, "name:[--foo] |"},
    {"empty next argument is a value", {"--name", ""}, 0, "name:[] |"},
    {"double dash as value", {"--name", "--"}, 0, "name:[--] |"},
    {"missing long argument", {"--foo", "--name"}, 0, "foo:[] | !E1 name"},
    {"missing argument keeps the typed abbreviation", {"--na"}, 0, "| !E1 na"},
    {"unexpected argument", {"--foo=1"}, 0, "| !E2 foo"},
    {"unexpected argument to abbreviation", {"--foob=1"}, 0, "| !E2 foob"},
    {"flag with empty value", {"--foo="}, 0, "| !E2 foo"},
    {"short flags clustered", {"-ab"}, 0, "all:[] -b:[] |"},
    {"short value glued", {"-ovalue"}, 0, "-o:[value] |"},
    {"short value after flags", {"-abofile"}, 0, "all:[] -b:[] -o:[file] |"},
    {"short value glued holds letters", {"-oab"}, 0, "-o:[ab] |"},
    {"short value as next argument", {"-o", "v"}, 0, "-o:[v] |"},
    {"short value taking a dash argument", {"-o", "-a"}, 0, "-o:[-a] |"},
    {"short cluster ending in value option", {"-ao", "v"}, 0, "all:[] -o:[v] |"},
    {"missing short argument", {"-o"}, 0, "| !E1 -o"},
    {"missing short argument after flags", {"-abo"}, 0, "all:[] -b:[] | !E1 -o"},
    {"unknown short letter", {"-q"}, 0, "| !E0 -q"},
    {"unknown letter after known ones", {"-abq"}, 0, "all:[] -b:[] | !E0 -q"},
    {"first option with a letter wins", {"-a", "--also"}, 0, "all:[] also:[] |"},
    {"short and long of one option", {"-c", "x", "--config=y"}, 0, "config:[x,y] |"},
    {"repeated option", {"--name=1", "--name", "2", "--na=3"}, 0, "name:[1,2,3] |"},
    {"repeated flag", {"-a", "--all", "-aa"}, 0, "all:[,,,] |"},
    {"entries in order of first occurrence", {"-b", "--foo", "-b"}, 0, "-b:[,] foo:[] |"},
    {"non-options mixed in mode 0", {"a", "-x", "b"}, 0, "extra:[] | <a> <b>"},
    {"mode 1 stops at first non-option", {"a", "-x", "--foo"}, 1, "| <a> <-x> <--foo>"},
    {"mode 1 parses options before it", {"-x", "a", "-b"}, 1, "extra:[] | <a> <-b>"},
    {"other modes mix", {"a", "-x"}, 7, "extra:[] | <a>"},
    {"single dash is a non-option", {"-", "-x"}, 0, "extra:[] | <->"},
    {"single dash stops mode 1", {"-", "-x"}, 1, "| <-> <-x>"},
    {"empty argument dropped", {"", "a", ""}, 0, "| <a>"},
    {"double dash ends options", {"--", "-x", "", "--", "--foo"}, 0, "| <-x> <> <--> <--foo>"},
    {"double dash not recorded", {"-x", "--"}, 0, "extra:[] |"},
    {"value option before double dash at end", {"--name", "--"}, 1, "name:[--] |"},
};

TEST(GetoptxxParser, CommandLineTable) {
  for (const Case& c : kCases) {
    // Names the case in a failure message, since the two comparisons below are shared by the whole
    // table.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, Parse(c.arguments, c.mode));
    EXPECT_EQ(c.expected, ParseArgv(c.arguments, c.mode));
  }
}

TEST(GetoptxxParser, TwoAbbreviationsBeforeExactMatchAreAmbiguous) {
  // The order of this list is the point. Both longer names begin with "foo" and come before the
  // exact one, so the search reports an ambiguity without reaching the exact match.
  getoptxx::OptionList options;
  getoptxx::Option("foobar").AddToList(&options);
  getoptxx::Option("foobaz").AddToList(&options);
  getoptxx::Option("foo").AddToList(&options);
  EXPECT_EQ("| !E4 foo", Parse({"--foo"}, 0, options));
  // This name matches its first option exactly, so the ambiguity between the longer names does not
  // arise.
  EXPECT_EQ("foobar:[] |", Parse({"--foobar"}, 0, options));

  // One abbreviation before the exact name does not stop it.
  getoptxx::OptionList oneBefore;
  getoptxx::Option("foobar").AddToList(&oneBefore);
  getoptxx::Option("foo").AddToList(&oneBefore);
  getoptxx::Option("foobaz").AddToList(&oneBefore);
  EXPECT_EQ("foo:[] |", Parse({"--foo"}, 0, oneBefore));
  // Here no name matches exactly, and "foob" begins both foobar and foobaz, so the order of the
  // list does not help.
  EXPECT_EQ("| !E4 foob", Parse({"--foob"}, 0, oneBefore));
}

TEST(GetoptxxParser, OptionsWithoutLongOrShortFormNeverMatchThem) {
  getoptxx::OptionList options;
  // This option has neither a letter nor a long name. It must not be picked by an empty or zero
  // name.
  getoptxx::Option().SetDescription("anonymous").AddToList(&options);
  getoptxx::Option("only-long").AddToList(&options);
  // A NUL letter must not select an option that merely has no short form.
  EXPECT_EQ(std::string("| !E0 -") + '\0', Parse({std::string("-\0", 2)}, 0, options));
  // "o" can only abbreviate "only-long"; the option without a long name does not count as a second
  // candidate.
  EXPECT_EQ("only-long:[] |", Parse({"--o"}, 0, options));
}

TEST(GetoptxxParser, ArgvIsReadUpToCountOrNull) {
  const getoptxx::OptionList options = TestOptions();
  getoptxx::ParsedArguments result;
  const char* argv[] = {"prog", "-x", "a", nullptr};

  // A count of 1 covers just the program name and a count of 0 not even that, so both calls add
  // nothing and the result can be used again.
  getoptxx::ParseArguments(1, argv, options, &result, 0);
  EXPECT_EQ("|", Render(result));
  getoptxx::ParseArguments(0, argv, options, &result, 0);
  EXPECT_EQ("|", Render(result));

  // A count that claims more than the vector holds stops at the null.
  getoptxx::ParseArguments(9, argv, options, &result, 0);
  EXPECT_EQ("extra:[] | <a>", Render(result));

  // A vector without its null is bounded by the count: the value option at
  // the end is the last argument, not waiting for one beyond the vector.
  const char* unterminated[] = {"prog", "--name"};
  // Parsing adds to the result, so the entries of the previous call have to be cleared first.
  result.Clear();
  try {
    getoptxx::ParseArguments(2, unterminated, options, &result, 0);
    ADD_FAILURE() << "missing argument not reported";
  } catch (const getoptxx::OptionParserError& e) {
    // Reading on past the count would take whatever lies behind the array as the value, so the
    // error also shows that the bound was kept.
    EXPECT_EQ(getoptxx::OptionParserError::kMissingArgument, e.GetErrorCode());
  }
}

TEST(GetoptxxParser, ResultAccumulatesUntilCleared) {
  const getoptxx::OptionList options = TestOptions();
  getoptxx::ParsedArguments result;
  getoptxx::ParseArguments(std::vector<std::string>{"--name=1", "a"}, options, &result, 0);
  // The second call adds its value to the existing entry for "name" and its argument behind "a". A
  // caller that reuses a result for a new command line has to clear it.
  getoptxx::ParseArguments(std::vector<std::string>{"--name=2", "b"}, options, &result, 0);
  EXPECT_EQ("name:[1,2] | <a> <b>", Render(result));
  result.Clear();
  EXPECT_EQ("|", Render(result));
  EXPECT_TRUE(result.GetEntries().empty());
}

TEST(GetoptxxParser, EachParseStartsInNormalState) {
  // A mode-1 parse that ended in "arguments only" does not leak into the next.
  const getoptxx::OptionList options = TestOptions();
  getoptxx::ParsedArguments result;
  // The double dash leaves this parser accepting plain arguments alone. Were that state kept, the
  // "-x" of the next call would come out as an argument.
  getoptxx::ParseArguments(std::vector<std::string>{"--"}, options, &result, 1);
  getoptxx::ParseArguments(std::vector<std::string>{"-x"}, options, &result, 1);
  EXPECT_EQ("extra:[] |", Render(result));
}

TEST(GetoptxxParser, StateMachineSteps) {
  const getoptxx::OptionList options = TestOptions();
  getoptxx::ParsedArguments result;
  getoptxx::details::ArgumentParser parser(options, &result, false);
  using P = getoptxx::details::ArgumentParser;
  EXPECT_EQ(P::kNormal, parser.GetState());
  // The second parameter tells whether this is the last argument. More are to come here, so the
  // parser waits for the value and reports no missing argument.
  parser.ParseArgument("--name", false);
  EXPECT_EQ(P::kValueExpected, parser.GetState());
  // Even the last argument is a value once one is expected.
  parser.ParseArgument("-x", true);
  EXPECT_EQ(P::kNormal, parser.GetState());
  // No value is expected at this point, so the double dash ends the options. After "--name" it
  // would have been taken as the value.
  parser.ParseArgument("--", false);
  EXPECT_EQ(P::kArgumentsOnly, parser.GetState());
  // An option that needs a value is no error in this state, even as the last argument; it is
  // recorded as a plain argument.
  parser.ParseArgument("--name", true);
  EXPECT_EQ("name:[-x] | <--name>", Render(result));
}

TEST(GetoptxxParser, ResultMatchesOptionsByAllFields) {
  getoptxx::OptionList options;
  // Keeps a copy of the option exactly as it was put on the list, for use as the key in the
  // queries below.
  const getoptxx::Option kVerbose = getoptxx::Option('v', "verbose").SetDescription("say more").AddToList(&options);
  getoptxx::ParsedArguments result;
  getoptxx::ParseArguments(std::vector<std::string>{"-v"}, options, &result, 0);

  EXPECT_TRUE(getoptxx::IsOptionSet(result, kVerbose));
  // The letter and the name agree but the description is missing, so it counts as another option.
  // The lines below change one field at a time on a copy. Code that asks for an option has to use
  // the same full definition that was listed.
  EXPECT_FALSE(getoptxx::IsOptionSet(result, getoptxx::Option('v', "verbose")));
  EXPECT_FALSE(getoptxx::IsOptionSet(result, getoptxx::Option(kVerbose).SetArgumentName("X")));
  EXPECT_FALSE(getoptxx::IsOptionSet(result, getoptxx::Option(kVerbose).SetHasArgument(true)));
  EXPECT_FALSE(getoptxx::IsOptionSet(result, getoptxx::Option(kVerbose).SetShortName('w')));
  EXPECT_FALSE(getoptxx::IsOptionSet(result, getoptxx::Option(kVerbose).SetLongName("verbos")));
}

TEST(GetoptxxOption, BuildsByChainAndListKeepsACopy) {
  getoptxx::OptionList options;
  getoptxx::Option option('c', "config");
  EXPECT_EQ("", option.GetDescription());
  EXPECT_EQ("", option.GetArgumentName());
  EXPECT_FALSE(option.HasArgument());
  // A letter of 0 means that there is no short form, and an empty long name that there is no long
  // one.
  EXPECT_EQ(0, getoptxx::Option("x").GetShortName());
  EXPECT_EQ("", getoptxx::Option('x').GetLongName());

  getoptxx::Option& same =
      option.SetDescription("path").SetHasArgument(true).SetArgumentName("FILE").AddToList(&options);
  // The chained calls hand back the original object, not a copy and not the list's element.
  EXPECT_EQ(&option, &same);
  // Changes the original after it was added. The list holds its own copy, so later changes to an
  // option do not reach the parser.
  option.SetDescription("changed later");
  ASSERT_EQ(1u, options.size());
  EXPECT_EQ("path", options[0].GetDescription());
  EXPECT_EQ('c', options[0].GetShortName());
  EXPECT_EQ("config", options[0].GetLongName());
  EXPECT_TRUE(options[0].HasArgument());
  EXPECT_EQ("FILE", options[0].GetArgumentName());
  EXPECT_NE(option, options[0]);
  // The description was the one difference, so setting it back on a copy makes the two equal
  // again.
  EXPECT_EQ(getoptxx::Option(option).SetDescription("path"), options[0]);
}

}  // namespace
