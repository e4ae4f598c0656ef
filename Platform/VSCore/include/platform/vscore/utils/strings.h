// Text helpers of the media-core utilities.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace utils {

// ASCII lower / upper case copy.
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);

// The text without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string TrimString(const std::string& text);
void TrimStringInPlace(std::string& text);

// Splits at every separator. With keepEmptyParts false, empty parts are
// dropped. The empty text gives one empty part (none when they are dropped).
std::vector<std::string> SplitString(const std::string& text, char separator, bool keepEmptyParts = true);
std::vector<std::string> SplitString(const std::string& text, const std::string& separator, bool keepEmptyParts = true);

bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);

namespace details {
bool ParseDecimal(const char* begin, const char* end, bool strict, bool isSigned, unsigned long long* magnitude,
                  bool* negative, const char** stop);
}

// Reads a decimal integer from [begin, end). strict: the whole range must be an
// optional sign followed by digits. Not strict: leading white space is skipped
// and reading stops at the first character that is not a digit. False, and the
// value untouched, when there is no number or it does not fit T. stop, when
// given, receives where reading stopped.
template <class T>
bool StringToInt(const char* begin, const char* end, T* value, bool strict = true, const char** stop = nullptr) {
  static_assert(std::is_integral<T>::value, "StringToInt reads integers");
  unsigned long long magnitude = 0;
  bool negative = false;
  if (!details::ParseDecimal(begin, end, strict, std::is_signed<T>::value, &magnitude, &negative, stop)) return false;
  using U = std::make_unsigned_t<T>;
  if (negative && magnitude != 0) {
    const unsigned long long limit =
        static_cast<unsigned long long>(static_cast<U>(std::numeric_limits<T>::max())) + 1ULL;
    if (magnitude > limit) return false;
    if (value) *value = static_cast<T>(-static_cast<long long>(magnitude - 1) - 1);
  } else {
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
    if (value) *value = static_cast<T>(magnitude);
  }
  return true;
}

template <class T>
bool StringToInt(const std::string& text, T* value, bool strict = true) {
  return StringToInt(text.data(), text.data() + text.size(), value, strict);
}

// Decimal text of the value, or its lower-case hexadecimal text without prefix
// (of the unsigned bit pattern) when hex is set.
std::string IntToString(unsigned long long value, bool hex = false);
std::string IntToString(long long value, bool hex = false);
template <class T, class = std::enable_if_t<std::is_integral<T>::value>>
std::string IntToString(T value, bool hex = false) {
  if (std::is_signed<T>::value && !hex) return IntToString(static_cast<long long>(value), false);
  return IntToString(static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(value)), hex);
}

// Base64 of RFC 4648 with padding.
std::string Base64Encode(const std::string& bytes);
std::string Base64Encode(const void* data, std::size_t size);
// False on text that is not padded Base64.
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace utils
