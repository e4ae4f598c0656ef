// Text templates with named values, as used for URL templates and for the
// environment references of the logging configuration.
//
// Grammar (with the default symbols):
//   |name|          the value of the parameter "name" (its first pair)
//   |name=text|     the same, "text" when the parameter is missing or empty
//   {...}           a group: its text is emitted only when every placeholder
//                   directly inside it has a non-empty value; groups nest, and
//                   a nested group that drops out does not drop its parent
//   {name}          a group of plain text only is a reference: the value of
//                   "name" (also {name=text}); a missing name keeps "{name}"
//   \x              the character x itself
// Everything else is copied. "{|username|{:|password|}@}{|host|}{:|port|}"
// gives "admin:pw@cam:554" or, without password and port, "admin@cam".
#pragma once

#include <set>
#include <string>

#include "platform/vscore/utils/string_pair_list.h"

namespace utils {
namespace template_engine {

struct PatternSymbols {
  char open = '{';
  char close = '}';
  char separator = '|';
  char escape = '\\';
  char assign = '=';
};

// Writes the filled template into output (replacing its content) and, when
// names is given, adds the name of every placeholder and reference the
// template contains. False when a reference or a placeholder outside any group
// names a missing parameter, or when a "{" or "|" is not closed (it is then
// copied as it stands).
bool Substitute(const std::string& text, const StringPairList& parameters, std::string* output,
                std::set<std::string>* names = nullptr, const PatternSymbols& symbols = PatternSymbols());

}  // namespace template_engine
}  // namespace utils
