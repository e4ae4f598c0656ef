/*
 * Holds the option values, the store of parse results and the loops that feed a command line to
 * the parser. A caller builds a table of options, runs ParseArguments over it and then queries the
 * result with the same option values. Lookups compare whole options, so an option changed after it
 * joined the table no longer finds its entry. ForEachOptionValue drives the same parser, but
 * watches the result after each argument to locate values inside argv.
 */
#include "utils/getoptxx/getoptxx.h"

#include <cassert>
#include <cstring>

#include "utils/getoptxx/argument_parser.h"

namespace utils {
namespace getoptxx {

Option::Option() = default;

Option::Option(char shortName) : shortName_(shortName) {}

Option::Option(const std::string& longName) : longName_(longName) {}

Option::Option(char shortName, const std::string& longName) : shortName_(shortName), longName_(longName) {}

Option& Option::SetShortName(char shortName) {
  shortName_ = shortName;
  return *this;
}

Option& Option::SetLongName(const std::string& longName) {
  longName_ = longName;
  return *this;
}

Option& Option::SetDescription(const std::string& description) {
  description_ = description;
  return *this;
}

Option& Option::SetHasArgument(bool hasArgument) {
  hasArgument_ = hasArgument;
  return *this;
}

Option& Option::SetArgumentName(const std::string& argumentName) {
  argumentName_ = argumentName;
  return *this;
}

// Setters called after this change only the caller's object, not the copy in the list, so this
// call belongs at the end of the chain.
Option& Option::AddToList(std::vector<Option>* list) {
  assert(list);
  list->push_back(*this);
  return *this;
}

// All fields count: Option('h') does not equal Option('h', "help") and finds nothing recorded for
// it.
bool Option::operator==(const Option& other) const {
  return shortName_ == other.shortName_ && longName_ == other.longName_ && description_ == other.description_ &&
         hasArgument_ == other.hasArgument_ && argumentName_ == other.argumentName_;
}

std::size_t ParsedArguments::GetCount(const Option& option) const { return GetValues(option).size(); }

const std::vector<std::string>& ParsedArguments::GetValues(const Option& option) const {
  // Static, so that the reference returned for an option that never occurred stays valid after the
  // call.
  static const std::vector<std::string> kNone;
  for (const Entry& entry : entries_) {
    if (entry.option == option) return entry.values;
  }
  return kNone;
}

// Values of equal options gather in one entry, in the order given. Adding one may move the
// storage, so references from GetValues should not be held across this call.
void ParsedArguments::AddValue(const Option& option, const std::string& value) {
  for (Entry& entry : entries_) {
    if (entry.option == option) {
      entry.values.push_back(value);
      return;
    }
  }
  entries_.push_back(Entry{option, {value}});
}

void ParsedArguments::AddArgument(const std::string& argument) { arguments_.push_back(argument); }

void ParsedArguments::Clear() {
  entries_.clear();
  arguments_.clear();
}

// The text of what() is the same for every code; the details are in the option, the code and the
// value.
OptionParserError::OptionParserError(const Option& option, ErrorCode_t code, const std::string& value)
    : std::runtime_error("option parser error"), option_(option), code_(code), value_(value) {}

void ParseArguments(int argc, const char* const* argv, const OptionList& options, ParsedArguments* result, int mode) {
  assert(result);
  // With nothing but the program name the result is left untouched.
  if (argc < 2 || !argv) return;
  details::ArgumentParser parser(options, result, mode == 1);
  // The count bounds the walk as well as the terminating null, so a vector
  // without its null is never read past its end.
  for (int i = 1; i < argc && argv[i]; ++i) {
    // Mirrors the loop condition, so an option before an early null is told that no value follows.
    const bool isLast = i + 1 >= argc || !argv[i + 1];
    parser.ParseArgument(argv[i], isLast);
  }
}

void ParseArguments(const std::vector<std::string>& arguments, const OptionList& options, ParsedArguments* result,
                    int mode) {
  assert(result);
  details::ArgumentParser parser(options, result, mode == 1);
  // Starts at 0, since this form takes no program name in front.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    parser.ParseArgument(arguments[i], i + 1 == arguments.size());
  }
}

void ForEachOptionValue(int argc, char** argv, const OptionList& list, const OptionList& options,
                        const std::function<void(const Option& option, char* value)>& visit) {
  if (argc < 2 || !argv) return;
  ParsedArguments args;
  details::ArgumentParser parser(list, &args, false);
  // Occurrences seen so far, one counter for each element of options.
  std::vector<std::size_t> counts(options.size(), 0);
  try {
    for (int i = 1; i < argc && argv[i]; ++i) {
      parser.ParseArgument(argv[i], i + 1 >= argc || !argv[i + 1]);
      for (std::size_t k = 0; k < options.size(); ++k) {
        // A changed count means that the argument just parsed completed a value for this option.
        if (args.GetCount(options[k]) == counts[k]) continue;
        // One step is enough for an option with a value: the value takes up the rest of its
        // argument, so one argument adds at most one.
        ++counts[k];
        const std::size_t size = args.GetValues(options[k]).back().size();
        // The value is the tail of the element, so it is found from the end: "--password=secret"
        // has 17 characters and the value 6, which gives offset 11. An empty value points at the
        // terminating zero.
        visit(options[k], argv[i] + std::strlen(argv[i]) - size);
      }
    }
  } catch (const OptionParserError&) {
    // The parse refused these arguments: nothing runs with them.
  }
}

bool IsOptionSet(const ParsedArguments& result, const Option& option) { return result.GetCount(option) != 0; }

// When an option is repeated, the last value wins.
std::string GetOptionValueOr(const ParsedArguments& result, const Option& option, const std::string& defaultValue) {
  const std::vector<std::string>& values = result.GetValues(option);
  return values.empty() ? defaultValue : values.back();
}

// An option that is absent and one given an empty value both yield the empty text; IsOptionSet
// tells them apart.
std::string GetOptionValue(const ParsedArguments& result, const Option& option) {
  return GetOptionValueOr(result, option, std::string());
}

}  // namespace getoptxx
}  // namespace utils
