/*
 * Text helpers for ASCII case, trimming, splitting, decimal parsing, number formatting and Base64.
 * They hold no state and ignore the locale, so results are the same in every environment. The
 * parser and the Base64 decoder report bad input by returning false and write their results only
 * on success.
 */
#include "platform/vscore/utils/strings.h"

#include <cctype>

namespace utils {

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

// Only A to Z change, so UTF-8 text keeps its other bytes and its length.
std::string ToLower(const std::string& text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ToUpper(const std::string& text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string TrimString(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void TrimStringInPlace(std::string& text) { text = TrimString(text); }

std::vector<std::string> SplitString(const std::string& text, const std::string& separator, bool keepEmptyParts) {
  std::vector<std::string> parts;
  // An empty separator would be found at the same place forever, so the text is returned as a
  // single part.
  if (separator.empty()) {
    if (keepEmptyParts || !text.empty()) parts.push_back(text);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = text.find(separator, start);
    const std::string part = text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    // "a,,b" split at "," gives "a", "", "b" when empty parts are kept and "a", "b" otherwise.
    // Empty text gives one empty part or none.
    if (keepEmptyParts || !part.empty()) parts.push_back(part);
    if (pos == std::string::npos) break;
    start = pos + separator.size();
  }
  return parts;
}

std::vector<std::string> SplitString(const std::string& text, char separator, bool keepEmptyParts) {
  return SplitString(text, std::string(1, separator), keepEmptyParts);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // compare shortens the range to the text's length, so a text shorter than the prefix simply
  // differs.
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first, since the unsigned subtraction would wrap for a longer suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace details {

// Sign and magnitude are returned apart, and only overflow of unsigned long long is checked, so
// narrower limits are left to the caller. Without strict, "  42px" gives 42 with stop at 'p'; with
// strict it fails, on the leading spaces already. On failure stop points to begin.
bool ParseDecimal(const char* begin, const char* end, bool strict, bool isSigned, unsigned long long* magnitude,
                  bool* negative, const char** stop) {
  const char* p = begin;
  if (stop) *stop = begin;
  if (!begin || !end || begin >= end) return false;
  if (!strict)
    while (p < end && IsSpace(*p)) ++p;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) {
    neg = *p == '-';
    if (neg && !isSigned) return false;
    ++p;
  }
  const char* digits = p;
  unsigned long long value = 0;
  bool overflow = false;
  while (p < end && *p >= '0' && *p <= '9') {
    const unsigned d = static_cast<unsigned>(*p - '0');
    // Tests before multiplying. With a 64-bit maximum of 18446744073709551615, the value
    // 1844674407370955161 may still take a 5, since the limit is then exactly that value, but for
    // a 6 the limit is one lower.
    if (value > (~0ULL - d) / 10) overflow = true;
    value = value * 10 + d;
    ++p;
  }
  if (p == digits || overflow) return false;
  if (strict && p != end) return false;
  *magnitude = value;
  *negative = neg;
  if (stop) *stop = p;
  return true;
}

}  // namespace details

std::string IntToString(unsigned long long value, bool hex) {
  if (!hex) return std::to_string(value);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Digits come lowest first and are put in front: 26 yields "a", then "1a". The body runs once
  // even for zero, giving "0".
  do {
    out.insert(out.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return out;
}

std::string IntToString(long long value, bool hex) {
  // Negative numbers appear in two's complement, so -1 gives all f digits.
  if (hex) return IntToString(static_cast<unsigned long long>(value), true);
  return std::to_string(value);
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  // Adding to i rather than subtracting from size avoids an unsigned wrap for inputs under three
  // bytes.
  for (; i + 2 < size; i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One byte left fills two symbols, so "M" becomes "TQ=="; two bytes fill three, so "Ma" becomes
  // "TWE=".
  if (i + 1 == size) {
    const unsigned v = bytes[i] << 16;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == size) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Base64Encode(const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Padding is required and line breaks or spaces are refused.
bool Base64Decode(const std::string& text, std::string* bytes) {
  if (text.size() % 4 != 0) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      unsigned d = 0;
      if (c == '=') {
        // Padding only in the last group, only at its end.
        if (i + 4 != text.size() || k < 2) return false;
        ++pad;
      } else {
        if (pad) return false;
        if (c >= 'A' && c <= 'Z')
          d = static_cast<unsigned>(c - 'A');
        else if (c >= 'a' && c <= 'z')
          d = static_cast<unsigned>(c - 'a' + 26);
        else if (c >= '0' && c <= '9')
          d = static_cast<unsigned>(c - '0' + 52);
        else if (c == '+')
          d = 62;
        else if (c == '/')
          d = 63;
        else
          return false;
      }
      v = (v << 6) | d;
    }
    // Each '=' takes away one byte: "TQ==" collects 0x4d0000 with two pads, and only 0x4d, "M", is
    // written.
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  if (bytes) *bytes = out;
  return true;
}

}  // namespace utils
