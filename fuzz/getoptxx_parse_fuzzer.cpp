// Feeds arbitrary command lines to the option parser.
//
// Input: one flag byte, then NUL-separated fields. Flag bit 0 selects mode 1,
// bit 1 makes the first field a list of extra options (comma-separated; one
// character is a short name, anything longer a long name, a trailing ':' takes
// a value). The remaining fields are the arguments.
//
// Checks beyond "no crash": only OptionParserError leaves the parser, the argv
// and the vector forms agree, every recorded entry belongs to the table, and
// the value getters agree with the recorded texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "utils/getoptxx/getoptxx.h"

namespace getoptxx = utils::getoptxx;

namespace {

// Aborts rather than throws, so a failed check cannot be mistaken for a parser error by the catch
// blocks below.
void Check(bool condition) {
  if (!condition) std::abort();
}

// The names overlap on purpose of coverage: "foo" begins both "foobar" and "foobaz", "config"
// begins "config-sections", 'a' is entered twice, and one option has neither name.
getoptxx::OptionList BaseOptions() {
  getoptxx::OptionList options;
  getoptxx::Option('h', "help").AddToList(&options);
  getoptxx::Option('c', "config").SetHasArgument(true).AddToList(&options);
  getoptxx::Option("config-sections").SetHasArgument(true).AddToList(&options);
  getoptxx::Option("foo").AddToList(&options);
  getoptxx::Option("foobar").AddToList(&options);
  getoptxx::Option("foobaz").SetHasArgument(true).AddToList(&options);
  getoptxx::Option('o').SetHasArgument(true).AddToList(&options);
  getoptxx::Option('a').AddToList(&options);
  getoptxx::Option('a', "again").AddToList(&options);
  getoptxx::Option().AddToList(&options);
  return options;
}

// For the table "v,name:" this appends the flag 'v', then the long option "name" that takes a
// value.
void AddOptions(const std::string& table, getoptxx::OptionList* options) {
  std::string::size_type begin = 0;
  // The bound is inclusive so that an empty table or a trailing comma still yields an option with
  // an empty name. After the last piece begin is table.size() + 1, which ends the loop.
  while (begin <= table.size()) {
    std::string::size_type end = table.find(',', begin);
    if (end == std::string::npos) end = table.size();
    std::string name = table.substr(begin, end - begin);
    begin = end + 1;
    bool hasArgument = false;
    if (!name.empty() && name.back() == ':') {
      hasArgument = true;
      name.pop_back();
    }
    // The colon is already gone here, so "o:" counts as one character and becomes a short name. An
    // empty name takes the long-name constructor.
    getoptxx::Option option = name.size() == 1 ? getoptxx::Option(name[0]) : getoptxx::Option(name);
    option.SetHasArgument(hasArgument).AddToList(options);
  }
}

// The defaults stand when parsing succeeds, so two successful runs compare equal in code and
// option too.
struct Outcome {
  getoptxx::ParsedArguments result;
  bool failed = false;
  int code = -1;
  getoptxx::Option option;
};

bool SameResult(const getoptxx::ParsedArguments& a, const getoptxx::ParsedArguments& b) {
  if (a.GetArguments() != b.GetArguments() || a.GetEntries().size() != b.GetEntries().size()) return false;
  for (std::size_t i = 0; i < a.GetEntries().size(); ++i) {
    if (a.GetEntries()[i].option != b.GetEntries()[i].option) return false;
    if (a.GetEntries()[i].values != b.GetEntries()[i].values) return false;
  }
  return true;
}

// The parser writes straight into the outcome, so whatever it recorded before throwing is kept and
// compared as well. An exception of another type is not caught and ends the run.
template <typename Parse>
Outcome Run(Parse parse) {
  Outcome outcome;
  try {
    parse(&outcome.result);
  } catch (const getoptxx::OptionParserError& e) {
    outcome.failed = true;
    outcome.code = e.GetErrorCode();
    outcome.option = e.GetOption();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] & 1;
  const bool customOptions = data[0] & 2;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      fields.push_back(field);
      field.clear();
    } else {
      field += static_cast<char>(data[i]);
    }
  }
  // The last field needs no closing NUL. This push also means fields holds at least one element,
  // which fields.front() below relies on. The bytes 02 "x:" 00 "-x" give the fields "x:" and "-x".
  fields.push_back(field);

  getoptxx::OptionList options = BaseOptions();
  if (customOptions) {
    AddOptions(fields.front(), &options);
    fields.erase(fields.begin());
  }

  const Outcome byVector =
      Run([&](getoptxx::ParsedArguments* result) { getoptxx::ParseArguments(fields, options, result, mode); });
  // Only this form carries a program name, which the parser has to skip for the results to agree.
  // The pointers borrow from fields, so fields must stay unchanged until the second parse is done.
  // Two arguments make four elements, and the count passed is 3, without the closing null.
  std::vector<const char*> argv{"prog"};
  for (const std::string& argument : fields) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const Outcome byArgv = Run([&](getoptxx::ParsedArguments* result) {
    getoptxx::ParseArguments(static_cast<int>(argv.size() - 1), argv.data(), options, result, mode);
  });

  Check(byVector.failed == byArgv.failed && byVector.code == byArgv.code && byVector.option == byArgv.option);
  Check(SameResult(byVector.result, byArgv.result));
  // kInvalidValue is not accepted here: parsing records texts, and only the typed getters below
  // convert them.
  Check(!byVector.failed || byVector.code == getoptxx::OptionParserError::kUnknownOption ||
        byVector.code == getoptxx::OptionParserError::kMissingArgument ||
        byVector.code == getoptxx::OptionParserError::kUnexpectedArgument ||
        byVector.code == getoptxx::OptionParserError::kAmbiguousOption);
  Check(byVector.result.GetArguments().size() <= fields.size());

  // These checks also run after a failed parse, on the entries recorded up to the error.
  const getoptxx::ParsedArguments& result = byVector.result;
  for (std::size_t i = 0; i < result.GetEntries().size(); ++i) {
    const auto& entry = result.GetEntries()[i];
    bool inTable = false;
    for (const getoptxx::Option& option : options) inTable = inTable || option == entry.option;
    Check(inTable);
    Check(!entry.values.empty());
    // A repeated option keeps one entry with a value per occurrence.
    Check(result.GetCount(entry.option) == entry.values.size());
    // A flag never carries a value.
    for (const std::string& value : entry.values) Check(entry.option.HasArgument() || value.empty());
    // Entries are unique.
    for (std::size_t j = 0; j < i; ++j) Check(result.GetEntries()[j].option != entry.option);

    // The last value wins: for the values "1" and "2" the getters must give "2", and never the
    // fallback.
    const std::string& last = entry.values.back();
    Check(getoptxx::GetOptionValue(result, entry.option) == last);
    Check(getoptxx::GetOptionValueOr(result, entry.option, "x") == last);
    bool failed = false;
    std::string text;
    const unsigned long tried =
        getoptxx::details::TryGetOptionValue<unsigned long>(result, entry.option, 7ul, &failed, &text);
    Check(text == last);
    // The direct conversion runs only when the getter reported no failure.
    Check(failed || tried == getoptxx::details::FromString<unsigned long>(last));
    try {
      const int value = getoptxx::GetOptionValueOr<int>(result, entry.option, 0);
      // Starts as true, so the check passes only if FromString itself clears it.
      bool intFailed = true;
      Check(value == getoptxx::details::FromString<int>(last, &intFailed) && !intFailed);
    } catch (const getoptxx::OptionParserError& e) {
      Check(e.GetErrorCode() == getoptxx::OptionParserError::kInvalidValue);
      Check(e.GetOption() == entry.option && e.GetValue() == last);
    }
  }
  return 0;
}
