/*
 * Trims and lowercases a setting's text, then compares it with the known words and digits.
 */
#include "platform/vscore/http/connection_mode.h"

#include <cctype>

namespace utils {

ConnectionMode GetConnectionMode(const std::string& text, ConnectionMode defaultMode) {
  // The ctype functions are undefined for a negative char, hence the cast.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  std::string word;
  for (std::size_t i = first; i < last; ++i) {
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  // Numbers are matched as text: " 2 " selects IPv6, but "02" gives defaultMode.
  if (word == "any" || word == "0") return kConnectionModeAny;
  if (word == "ipv4" || word == "1") return kConnectionModeIpv4;
  if (word == "ipv6" || word == "2") return kConnectionModeIpv6;
  return defaultMode;
}

}  // namespace utils
