/*
 * Finds text and reads decimal numbers inside byte ranges that need not end in a zero. The number
 * readers share one path: CopyNumberText checks the range and makes a terminated copy, then a C
 * library conversion reads that copy. Nothing is kept between calls.
 */
#include "CCharBufferParser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Together with the terminating zero this makes a 64-byte stack buffer.
constexpr std::int32_t kMaxNumberLength = 63;

// Copies the bytes into text; false for a length out of range.
bool CopyNumberText(const char* buffer, std::int32_t offset, std::int32_t length, char (&text)[kMaxNumberLength + 1]) {
  // The length is checked before the copy, so the write of the zero at text[length] stays inside
  // the array.
  if (buffer == nullptr || offset < 0 || length < 1 || length > kMaxNumberLength) return false;
  std::memcpy(text, buffer + offset, static_cast<std::size_t>(length));
  text[length] = '\0';
  return true;
}

// The inner cast matters: tolower is undefined for negative values, which a signed char holds for
// bytes above 127.
unsigned char Lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::int32_t CCharBufferParser::FindString(const char* buffer, std::int32_t start, std::int32_t end,
                                           const char* pattern) {
  if (buffer == nullptr || pattern == nullptr || start < 0) return -1;
  const auto length = static_cast<std::int64_t>(std::strlen(pattern));
  if (length == 0) return -1;
  // 64-bit offsets keep at + length from overflowing. With end 10 and a pattern of 3 bytes, the
  // last offset tried is 7.
  for (std::int64_t at = start; at + length <= end; ++at) {
    std::int64_t i = 0;
    while (i < length && Lower(buffer[at + i]) == Lower(pattern[i])) ++i;
    if (i == length) return static_cast<std::int32_t>(at);
  }
  return -1;
}

std::int32_t CCharBufferParser::HexStringToInt(const char* buffer, std::int32_t offset, std::int32_t length) {
  char text[kMaxNumberLength + 1];
  if (!CopyNumberText(buffer, offset, length, text)) return -1;
  return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

std::uint32_t CCharBufferParser::HexStringToDword(const char* buffer, std::int32_t offset, std::int32_t length) {
  char text[kMaxNumberLength + 1];
  if (!CopyNumberText(buffer, offset, length, text)) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

std::int64_t CCharBufferParser::HexStringToInt64(const char* buffer, std::int32_t offset, std::int32_t length) {
  char text[kMaxNumberLength + 1];
  if (!CopyNumberText(buffer, offset, length, text)) return -1;
  return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}
