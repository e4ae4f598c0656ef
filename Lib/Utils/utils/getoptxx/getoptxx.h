// GNU-style command-line parsing for both front ends of the executable.
//
//   utils::getoptxx::OptionList options;
//   const auto kHelp = utils::getoptxx::Option('h', "help")
//                          .SetDescription("display this help and exit")
//                          .AddToList(&options);
//   utils::getoptxx::ParsedArguments args;
//   utils::getoptxx::ParseArguments(argc, argv, options, &args, 0);
//   if (utils::getoptxx::IsOptionSet(args, kHelp)) ...
//
// The result identifies options by value (all five fields), so callers keep
// the option values they built the table from and query with them.
#pragma once

#include <cstddef>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace utils {
namespace getoptxx {

// One option of a command-line table; a plain value, copied freely.
class Option {
 public:
  Option();
  explicit Option(char shortName);
  explicit Option(const std::string& longName);
  Option(char shortName, const std::string& longName);

  // 0 means no short form.
  Option& SetShortName(char shortName);
  // Without the leading "--"; empty means no long form.
  Option& SetLongName(const std::string& longName);
  // Help text of the usage listing; may hold line breaks.
  Option& SetDescription(const std::string& description);
  Option& SetHasArgument(bool hasArgument);
  // Placeholder of the value in the usage listing ("ARG" when empty).
  Option& SetArgumentName(const std::string& argumentName);

  char GetShortName() const { return shortName_; }
  const std::string& GetLongName() const { return longName_; }
  const std::string& GetDescription() const { return description_; }
  bool HasArgument() const { return hasArgument_; }
  const std::string& GetArgumentName() const { return argumentName_; }

  // Appends a copy; the list must not be null.
  Option& AddToList(std::vector<Option>* list);

  bool operator==(const Option& other) const;
  bool operator!=(const Option& other) const { return !(*this == other); }

 private:
  char shortName_ = 0;
  std::string longName_;
  std::string description_;
  std::string argumentName_;
  bool hasArgument_ = false;
};

// The table: its order is the order of the usage listing and the search order
// of the parser.
using OptionList = std::vector<Option>;

// What a parse found. Not cleared by the parser: a second parse adds to it.
class ParsedArguments {
 public:
  struct Entry {
    Option option;
    // One text per occurrence; the empty text for an option without value.
    std::vector<std::string> values;
  };

  // Number of occurrences of the equal option, 0 when it never occurred.
  std::size_t GetCount(const Option& option) const;
  // Every text recorded for the equal option, empty when it never occurred.
  const std::vector<std::string>& GetValues(const Option& option) const;
  // Entries in order of first occurrence.
  const std::vector<Entry>& GetEntries() const { return entries_; }
  // Arguments that are not options, in order.
  const std::vector<std::string>& GetArguments() const { return arguments_; }

  void AddValue(const Option& option, const std::string& value);
  void AddArgument(const std::string& argument);
  void Clear();

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> arguments_;
};

// The one error of the parser and of the numeric value getters.
class OptionParserError : public std::runtime_error {
 public:
  enum ErrorCode_t {
    kUnknownOption = 0,
    kMissingArgument = 1,
    kUnexpectedArgument = 2,
    kInvalidValue = 3,
    kAmbiguousOption = 4,
  };

  OptionParserError(const Option& option, ErrorCode_t code, const std::string& value = std::string());

  // For parse errors an option carrying the name as typed (long form) or the
  // letter (short form); for code 3 the option the getter was asked about.
  const Option& GetOption() const { return option_; }
  ErrorCode_t GetErrorCode() const { return code_; }
  // The text that did not convert (code 3); empty otherwise.
  const std::string& GetValue() const { return value_; }

 private:
  Option option_;
  ErrorCode_t code_;
  std::string value_;
};

// Parses argv[1] .. argv[argc - 1]; parsing also ends at a null element.
// Mode 1 stops option recognition at the first non-option argument; every
// other mode lets options and other arguments mix.
void ParseArguments(int argc, const char* const* argv, const OptionList& options, ParsedArguments* result, int mode);
// Parses every element; the last element is the last argument.
void ParseArguments(const std::vector<std::string>& arguments, const OptionList& options, ParsedArguments* result,
                    int mode);

// Calls `visit` with each element of argv that ends with a value given to one
// of `options` (the element after "--password", or the end of
// "--password=secret" and "-psecret"), the option and the value's first
// character, walking the arguments as ParseArguments does in mode 0, so that
// a caller can overwrite secrets in place. The walk ends where that parse
// fails (nothing runs with such arguments).
void ForEachOptionValue(int argc, char** argv, const OptionList& list, const OptionList& options,
                        const std::function<void(const Option& option, char* value)>& visit);

bool IsOptionSet(const ParsedArguments& result, const Option& option);

// The last text given for the option, or the default when it never occurred.
std::string GetOptionValueOr(const ParsedArguments& result, const Option& option, const std::string& defaultValue);
std::string GetOptionValue(const ParsedArguments& result, const Option& option);

namespace details {

// Stream extraction of a T from the text; *failed receives whether the
// extraction failed. Leading blanks are skipped and trailing text is ignored.
template <typename T>
T FromString(const std::string& text, bool* failed = nullptr) {
  std::stringstream stream;
  stream << text;
  T value{};
  stream >> value;
  if (failed) *failed = stream.fail() || stream.bad();
  return value;
}

// The last text of the option converted to T, or the default when the option
// never occurred (then nothing is written). Leaves judging a failed
// conversion to the caller and never throws.
template <typename T>
T TryGetOptionValue(const ParsedArguments& result, const Option& option, T defaultValue, bool* failed = nullptr,
                    std::string* text = nullptr) {
  const std::vector<std::string>& values = result.GetValues(option);
  if (values.empty()) return defaultValue;
  bool conversionFailed = false;
  T value = FromString<T>(values.back(), &conversionFailed);
  if (failed) {
    *failed = conversionFailed;
    if (text) *text = values.back();
  }
  return value;
}

}  // namespace details

// The last text of the option converted to a number, or the default when the
// option never occurred. A text that does not convert throws code 3.
template <typename T, typename = std::enable_if_t<std::is_arithmetic<T>::value>>
T GetOptionValueOr(const ParsedArguments& result, const Option& option, T defaultValue) {
  const std::vector<std::string>& values = result.GetValues(option);
  if (values.empty()) return defaultValue;
  bool failed = false;
  T value = details::FromString<T>(values.back(), &failed);
  if (failed) throw OptionParserError(option, OptionParserError::kInvalidValue, values.back());
  return value;
}

}  // namespace getoptxx
}  // namespace utils
