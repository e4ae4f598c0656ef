// Searches and number conversions inside byte buffers.
#pragma once

#include <cstdint>

class CCharBufferParser {
 public:
  // The first offset in [start, end) at which the whole pattern occurs,
  // ignoring case (the current locale's lower-case mapping); -1 for an empty
  // pattern, invalid offsets or no match.
  static std::int32_t FindString(const char* buffer, std::int32_t start, std::int32_t end, const char* pattern);

  // The bytes at the offset read as a decimal number (base 10 despite the
  // names), leading blanks and a sign allowed. A length below 1 or above 63
  // gives -1 (all bits set for the unsigned variant).
  static std::int32_t HexStringToInt(const char* buffer, std::int32_t offset, std::int32_t length);
  static std::uint32_t HexStringToDword(const char* buffer, std::int32_t offset, std::int32_t length);
  static std::int64_t HexStringToInt64(const char* buffer, std::int32_t offset, std::int32_t length);
};
