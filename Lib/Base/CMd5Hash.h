// MD5 digest (RFC 1321) of a text, written as 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>

class CMd5Hash {
 public:
  // The running state of one digest.
  struct MD5_CTX {
    std::uint64_t bitCount;
    std::uint32_t state[4];
    std::uint8_t buffer[64];
    std::uint8_t digest[16];
  };

  CMd5Hash() = default;

  // Digest of the text's bytes without the terminating zero; null is the empty
  // text.
  CMd5Hash& GenerateHash(const char* text);
  // The digits of the last GenerateHash, empty before the first.
  const char* GetHash() const { return hash_; }

  static void MD5Init(MD5_CTX& context);
  static void MD5Update(MD5_CTX& context, const std::uint8_t* data, std::uint32_t length);
  // Pads, finishes and leaves the result in context.digest.
  static void MD5Final(MD5_CTX& context);
  static void TransformMD5(std::uint32_t state[4], const std::uint8_t block[64]);

 private:
  char hash_[33] = {};
};
