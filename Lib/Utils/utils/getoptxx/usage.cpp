/*
 * Prints a usage text by filling in a template. PrintUsage builds an engine whose Substitute
 * copies plain text to the stream and asks GetVariable to write each ${...} in place. The option
 * listing is laid out in two columns, names on the left and descriptions from a fixed column on.
 * Output goes straight to the stream, so a syntax error found late leaves the text before it
 * already written.
 */
#include "utils/getoptxx/usage.h"

#include <cassert>

namespace utils {
namespace getoptxx {
namespace details {

namespace {

// The description starts after this many characters of a line; a left column
// longer than kMaxInlineColumn pushes it to the next line.
constexpr std::string::size_type kDescriptionColumn = 29;
// Two blanks of indent and 25 characters make 27, which leaves at least two blanks before the
// description column.
constexpr std::string::size_type kMaxInlineColumn = 25;

// Yields "-o, --output=FILE", "-o FILE" for an option without a long name, or "    --output=FILE"
// for one without a short name.
std::string LeftColumn(const Option& option) {
  std::string value;
  if (option.HasArgument()) value = option.GetArgumentName().empty() ? "ARG" : option.GetArgumentName();
  std::string column;
  const bool hasLong = !option.GetLongName().empty();
  if (option.GetShortName() != 0) {
    column += '-';
    column += option.GetShortName();
    if (hasLong) {
      column += ", --" + option.GetLongName();
      if (option.HasArgument()) column += "=" + value;
    } else if (option.HasArgument()) {
      column += " " + value;
    }
  } else {
    // Together with the two blanks below this is as wide as "-o, ", so long names line up whether
    // or not there is a short one.
    column = "  ";
    if (hasLong) {
      column += "  --" + option.GetLongName();
      if (option.HasArgument()) column += "=" + value;
    }
  }
  return column;
}

void WriteOptionBlock(const Option& option, std::ostream& out) {
  const std::string column = LeftColumn(option);
  out << "  " << column;
  if (column.size() > kMaxInlineColumn) {
    out << '\n' << std::string(kDescriptionColumn, ' ');
  } else {
    // A column of 20 characters gets 7 blanks. The test above keeps this unsigned subtraction from
    // wrapping around.
    out << std::string(kDescriptionColumn - 2 - column.size(), ' ');
  }
  const std::string& description = option.GetDescription();
  std::string::size_type begin = 0;
  // Each line break in the description is followed by the indent, so continuation lines start in
  // the same column. The last piece gets no line break.
  for (;;) {
    const std::string::size_type end = description.find('\n', begin);
    if (end == std::string::npos) {
      out << description.substr(begin);
      break;
    }
    out << description.substr(begin, end - begin) << '\n' << std::string(kDescriptionColumn, ' ');
    begin = end + 1;
  }
}

void WriteOptionListing(const OptionList& options, std::ostream& out) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    // Line breaks go between blocks only; the template supplies the one after the listing.
    if (i != 0) out << '\n';
    WriteOptionBlock(options[i], out);
  }
}

}  // namespace

TemplateSyntaxError::TemplateSyntaxError() : std::runtime_error("template syntax error") {}

AbstractTemaplateEngine::AbstractTemaplateEngine(char marker, char openBracket, char closeBracket)
    : marker_(marker), openBracket_(openBracket), closeBracket_(closeBracket) {}

AbstractTemaplateEngine::~AbstractTemaplateEngine() = default;

void AbstractTemaplateEngine::Substitute(const std::string& text, std::ostream* out) {
  assert(out);
  std::string::size_type position = 0;
  for (;;) {
    const std::string::size_type marker = text.find(marker_, position);
    if (marker == std::string::npos) {
      out->write(text.data() + position, static_cast<std::streamsize>(text.size() - position));
      return;
    }
    out->write(text.data() + position, static_cast<std::streamsize>(marker - position));
    // A marker as the last character has nothing to introduce and is an error.
    if (marker + 1 >= text.size()) throw TemplateSyntaxError();
    const char next = text[marker + 1];
    if (next == openBracket_) {
      const std::string::size_type close = text.find(closeBracket_, marker + 2);
      if (close == std::string::npos) throw TemplateSyntaxError();
      // In "a${X}b" the marker is at 1 and the bracket closes at 4: the name is the one character
      // at 3, and the scan goes on at 5. What GetVariable writes is not scanned again, so a "$" in
      // a description stays as it is.
      GetVariable(text.substr(marker + 2, close - marker - 2), *out);
      position = close + 1;
    } else if (next == marker_) {
      // A doubled marker stands for one literal marker; both are skipped.
      out->put(marker_);
      position = marker + 2;
    } else {
      throw TemplateSyntaxError();
    }
  }
}

}  // namespace details

UsageTemplateEngine::UsageTemplateEngine(const std::string& program, const OptionList& options)
    : details::AbstractTemaplateEngine('$', '{', '}'), program_(program), options_(options) {}

// An unknown name writes nothing and raises no error, so a misspelt variable simply vanishes from
// the output.
void UsageTemplateEngine::GetVariable(const std::string& name, std::ostream& out) {
  if (name == "PROGRAM") {
    out << program_;
  } else if (name == "OPTIONS") {
    details::WriteOptionListing(options_, out);
  }
}

// A malformed template surfaces as a std::runtime_error with a fixed message, so callers need not
// know the engine's own error type.
void PrintUsage(const std::string& program, const std::string& text, const OptionList& options, std::ostream& out) {
  UsageTemplateEngine engine(program, options);
  try {
    engine.Substitute(text, &out);
  } catch (const details::TemplateSyntaxError&) {
    throw std::runtime_error("invalid usage template");
  }
}

}  // namespace getoptxx
}  // namespace utils
