// In-place block cipher over 16-byte blocks built on RC6 (32-bit words, 16
// rounds, one 32-bit key word). Enc applies RC6's decryption function and Dec
// its encryption function; Dec after Enc under the same key restores the data.
// Keys come from the caller.
#pragma once

#include <cstdint>

class CRC6EncDec {
 public:
  static constexpr int kRounds = 16;
  static constexpr int kExpandedKeyWords = 2 * kRounds + 4;

  CRC6EncDec() = default;

  void Init(std::uint32_t key);
  void KeyGen(std::uint32_t key);

  // Rounds the data length up to a multiple of 16 into outLength and processes
  // that many bytes in place; the bytes past the data length take part as they
  // are. False, with the buffer untouched, when the buffer is smaller.
  bool Enc(std::uint8_t* buffer, std::uint32_t dataLength, std::uint32_t bufferSize, std::uint32_t& outLength);
  bool Dec(std::uint8_t* buffer, std::uint32_t dataLength, std::uint32_t bufferSize, std::uint32_t& outLength);

  static std::uint32_t LeftRotate(std::uint32_t word, std::uint32_t amount);
  static std::uint32_t RightRotate(std::uint32_t word, std::uint32_t amount);
  static std::uint32_t OffsetAmount(std::uint32_t value) { return value & 31u; }

 private:
  std::uint32_t key_[kExpandedKeyWords] = {};
};
