/*
 * Parses the untrusted text of a request: its path, form and query fields, cookies, times and
 * Origin header. The functions keep no state. Path and fields share PercentDecode, and QueryField
 * hands the text after the question mark to FormField. The string getters return the empty text
 * both for a missing field and for an empty one.
 */
#include "http_rules.h"

#include <cctype>
#include <cstddef>
#include <limits>

namespace local_view {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False on a truncated or non-hex escape, with out left partly filled. Decodes once: "%252e"
// becomes "%2e", not a dot.
bool PercentDecode(const std::string& text, bool plusIsSpace, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

bool CleanRequestPath(const std::string& target, std::string& path) {
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
  const std::string raw = target.substr(0, target.find('?'));
  if (raw.empty() || raw[0] != '/') return false;
  // Decoding comes before the segment checks, so "/%2e%2e/x" is refused like "/../x", and "%2F"
  // counts as a separator.
  if (!PercentDecode(raw, false, path)) return false;
  if (path == "/") return true;
  std::size_t start = 1;
  // The bound includes size() so that a trailing slash yields an empty last segment: "/a/" is
  // refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.find('\\') != std::string::npos || segment.find('\0') != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

// The first pair with the name decides: if its value does not decode, the result is empty and
// later duplicates are not tried. Pairs without "=" or with an undecodable name are skipped.
std::string FormField(const std::string& body, const std::string& name) {
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    std::string key;
    if (equals != std::string::npos && PercentDecode(pair.substr(0, equals), true, key) && key == name) {
      std::string value;
      return PercentDecode(pair.substr(equals + 1), true, value) ? value : std::string();
    }
    start = end + 1;
  }
  return std::string();
}

std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::size_t first = start;
    while (first < end && header[first] == ' ') ++first;
    const std::string pair = header.substr(first, end - first);
    // Testing for "=" right after the name keeps "sid" from matching "sidx=1". The value is
    // returned as sent, without decoding.
    if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return std::string();
}

std::string QueryField(const std::string& target, const std::string& name) {
  const std::size_t question = target.find('?');
  return question == std::string::npos ? std::string() : FormField(target.substr(question + 1), name);
}

// Takes an optional minus and 1 to 19 digits, no plus sign or spaces; us is written only on
// success. "-1500" gives -1500000.
bool ParseMilliseconds(const std::string& text, std::int64_t& us) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (text.size() <= first || text.size() - first > 19) return false;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  std::int64_t ms = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const int digit = text[i] - '0';
    // Tested before multiplying, so neither this step nor the final factor of 1000 can overflow.
    if (ms > (kLimit - digit) / 10) return false;
    ms = ms * 10 + digit;
  }
  us = (negative ? -ms : ms) * 1000;
  return true;
}

bool OriginNamesHost(const std::string& origin, const std::string& host, bool tls) {
  const std::string expected = std::string(tls ? "https://" : "http://") + host;
  if (host.empty() || origin.size() != expected.size()) return false;
  for (std::size_t i = 0; i < origin.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(origin[i])) != std::tolower(static_cast<unsigned char>(expected[i])))
      return false;
  }
  return true;
}

}  // namespace local_view
