// MD5 digests (RFC 1321).
#pragma once

#include <cstddef>
#include <string>

namespace utils {

constexpr std::size_t kMd5DigestSize = 16;

// The 16-byte digest of size bytes at data.
void Md5Hash(const void* data, std::size_t size, unsigned char* digest);
// The digest of the text: 32 lower-case hexadecimal digits with asText, else
// the 16 digest bytes.
std::string Md5Hash(const std::string& text, bool asText);

}  // namespace utils
