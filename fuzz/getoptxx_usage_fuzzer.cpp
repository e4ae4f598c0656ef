// Feeds arbitrary templates and option tables to the usage printer.
//
// Input: NUL-separated fields. The first is the template; each further field
// is one option: its first byte holds flags (bit 0 short name, bit 1 takes a
// value), the second the letter, the rest "long name\x01argument name\x01description".
//
// Checks beyond "no crash": only the documented error leaves the printer, a
// template without a marker comes out unchanged, and a text with every marker
// doubled comes out as the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/getoptxx/getoptxx.h"
#include "utils/getoptxx/usage.h"

namespace getoptxx = utils::getoptxx;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, begin);
    if (end == std::string::npos) {
      parts.push_back(text.substr(begin));
      return parts;
    }
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

getoptxx::Option MakeOption(const std::string& field) {
  getoptxx::Option option;
  if (field.size() < 2) return option;
  const unsigned flags = static_cast<unsigned char>(field[0]);
  if (flags & 1) option.SetShortName(field[1]);
  option.SetHasArgument(flags & 2);
  const std::vector<std::string> parts = Split(field.substr(2), '\x01');
  option.SetLongName(parts[0]);
  if (parts.size() > 1) option.SetArgumentName(parts[1]);
  if (parts.size() > 2) option.SetDescription(parts[2]);
  return option;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = Split(std::string(reinterpret_cast<const char*>(data), size), '\0');
  getoptxx::OptionList options;
  for (std::size_t i = 1; i < fields.size(); ++i) options.push_back(MakeOption(fields[i]));
  const std::string& text = fields.front();

  // Doubling every marker turns any text into a template of itself.
  std::string escaped;
  for (char c : text) escaped += c == '$' ? std::string("$$") : std::string(1, c);
  std::ostringstream literal;
  getoptxx::PrintUsage("prog", escaped, options, literal);
  Check(literal.str() == text);

  std::ostringstream out;
  try {
    getoptxx::PrintUsage("prog", text, options, out);
  } catch (const std::runtime_error& e) {
    Check(std::string(e.what()) == "invalid usage template");
    Check(text.find('$') != std::string::npos);
    return 0;
  }
  if (text.find('$') == std::string::npos) Check(out.str() == text);
  return 0;
}
