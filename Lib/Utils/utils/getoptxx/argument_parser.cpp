/*
 * Turns command-line arguments, one per call, into entries of a ParsedArguments. ParseArgument
 * picks its handling by the current state: it stores a plain argument, completes a pending option,
 * or passes the text without its dashes to the long or short form. An option whose value must come
 * from the next argument is kept in the parser between the two calls. Options are matched against
 * the caller's table, and a refused argument ends in an OptionParserError, with what earlier steps
 * stored left in the result.
 */
#include "utils/getoptxx/argument_parser.h"

#include <cassert>

namespace utils {
namespace getoptxx {
namespace details {

class ArgumentParser::Private {
 public:
  Private(const OptionList& options, ParsedArguments* result, bool stopAtNonOption)
      : options_(options), result_(result), stopAtNonOption_(stopAtNonOption) {}

  void ParseLong(const std::string& namePart, bool isLast);
  void ParseShort(const std::string& letters, bool isLast);
  void AddNonOption(const std::string& argument);
  // An exact name wins at once; a second abbreviation met before it is
  // ambiguous. Null when nothing matches.
  const Option* FindLong(const std::string& typed) const;
  const Option* FindShort(char letter) const;

  const OptionList& options_;
  ParsedArguments* result_;
  bool stopAtNonOption_;
  State_t state_ = kNormal;
  // A copy of the matched option, meaningful only while the state is kValueExpected.
  Option pending_;
};

// With stopAtNonOption set, the first plain argument switches the state for good: in "a -b" both
// "a" and "-b" become arguments.
void ArgumentParser::Private::AddNonOption(const std::string& argument) {
  result_->AddArgument(argument);
  if (stopAtNonOption_) state_ = kArgumentsOnly;
}

const Option* ArgumentParser::Private::FindLong(const std::string& typed) const {
  const Option* remembered = nullptr;
  for (const Option& option : options_) {
    const std::string& name = option.GetLongName();
    // A name shorter than the typed text fails this prefix test too, so an option without a long
    // name is passed over; ParseLong hands in at least one character.
    if (name.compare(0, typed.size(), typed) != 0) continue;
    if (name.size() == typed.size()) return &option;
    // With "verbose" and "version" in the table, "ver" throws here, while "verb" yields "verbose".
    if (remembered) throw OptionParserError(Option(typed), OptionParserError::kAmbiguousOption);
    remembered = &option;
  }
  return remembered;
}

const Option* ArgumentParser::Private::FindShort(char letter) const {
  // Short name 0 means "no short form", never the letter NUL.
  if (letter == 0) return nullptr;
  for (const Option& option : options_) {
    if (option.GetShortName() == letter) return &option;
  }
  return nullptr;
}

void ArgumentParser::Private::ParseLong(const std::string& namePart, bool isLast) {
  // From the second character on, so that a name starting with "=" stays a name.
  const std::string::size_type equals = namePart.find('=', 1);
  // Split at the first "=" found: "name=a=b" gives the name "name" and the value "a=b", and
  // "name=" gives an empty value that still counts as given.
  if (equals != std::string::npos) {
    const std::string typed = namePart.substr(0, equals);
    const Option* option = FindLong(typed);
    if (!option) throw OptionParserError(Option(typed), OptionParserError::kUnknownOption);
    if (!option->HasArgument()) throw OptionParserError(Option(typed), OptionParserError::kUnexpectedArgument);
    result_->AddValue(*option, namePart.substr(equals + 1));
    return;
  }
  const Option* option = FindLong(namePart);
  if (!option) throw OptionParserError(Option(namePart), OptionParserError::kUnknownOption);
  if (!option->HasArgument()) {
    // The empty text marks one occurrence, because occurrences are counted by the stored values.
    result_->AddValue(*option, std::string());
    return;
  }
  // This must be caught here: after the last argument no further call comes that could notice the
  // pending option.
  if (isLast) throw OptionParserError(Option(namePart), OptionParserError::kMissingArgument);
  pending_ = *option;
  state_ = kValueExpected;
}

void ArgumentParser::Private::ParseShort(const std::string& letters, bool isLast) {
  for (std::string::size_type i = 0; i < letters.size(); ++i) {
    const char letter = letters[i];
    const Option* option = FindShort(letter);
    if (!option) throw OptionParserError(Option(letter), OptionParserError::kUnknownOption);
    if (!option->HasArgument()) {
      result_->AddValue(*option, std::string());
      continue;
    }
    // The rest of the cluster is the value: with a flag v and an option o that takes one, "vofile"
    // records v, then o with "file".
    if (i + 1 < letters.size()) {
      result_->AddValue(*option, letters.substr(i + 1));
      return;
    }
    if (isLast) throw OptionParserError(Option(letter), OptionParserError::kMissingArgument);
    pending_ = *option;
    state_ = kValueExpected;
    return;
  }
}

ArgumentParser::ArgumentParser(const OptionList& options, ParsedArguments* result, bool stopAtNonOption)
    : d_(std::make_unique<Private>(options, result, stopAtNonOption)) {
  assert(result);
}

ArgumentParser::~ArgumentParser() = default;

ArgumentParser::State_t ArgumentParser::GetState() const { return d_->state_; }

void ArgumentParser::ParseArgument(const std::string& argument, bool isLast) {
  switch (d_->state_) {
    case kArgumentsOnly: d_->result_->AddArgument(argument); return;
    // The argument is taken as it stands, even when it is empty, is "--" or starts with a dash.
    case kValueExpected:
      d_->result_->AddValue(d_->pending_, argument);
      d_->pending_ = Option();
      d_->state_ = kNormal;
      return;
    case kNormal:
      // Empty arguments are dropped in this state only; as a value or after "--" they are kept.
      if (argument.empty()) return;
      // A lone "-" is an ordinary argument. Testing it first also means that argument[1] below is
      // a real character.
      if (argument[0] != '-' || argument == "-") {
        d_->AddNonOption(argument);
      } else if (argument == "--") {
        d_->state_ = kArgumentsOnly;
      } else if (argument[1] == '-') {
        d_->ParseLong(argument.substr(2), isLast);
      } else {
        d_->ParseShort(argument.substr(1), isLast);
      }
      return;
  }
  assert(!"unknown parser state");
}

}  // namespace details
}  // namespace getoptxx
}  // namespace utils
