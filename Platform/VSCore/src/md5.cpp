/*
 * Computes MD5 digests through the OpenSSL functions obtained from OpenSsl(), as raw bytes or as
 * lowercase hexadecimal text, and throws if the digest call fails.
 */
#include "platform/vscore/utils/md5.h"

#include <stdexcept>

#include "platform/vscore/utils/openssl_api.h"

namespace utils {

void Md5Hash(const void* data, std::size_t size, unsigned char* digest) {
  unsigned int length = 0;
  static const unsigned char kEmpty = 0;
  const impl::OpenSslApi& openssl = impl::OpenSsl();
  // Empty input may come with a null pointer, so the address of a real byte is passed instead.
  if (openssl.EVP_Digest(size ? data : &kEmpty, size, digest, &length, openssl.EVP_md5(), nullptr) != 1 ||
      length != kMd5DigestSize)
    throw std::runtime_error("Md5Hash: the digest library failed");
}

std::string Md5Hash(const std::string& text, bool asText) {
  unsigned char digest[kMd5DigestSize];
  Md5Hash(text.data(), text.size(), digest);
  if (!asText) return std::string(reinterpret_cast<const char*>(digest), kMd5DigestSize);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * kMd5DigestSize);
  for (const unsigned char b : digest) {
    // The high half goes first: 0x3f becomes "3f".
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

}  // namespace utils
