/*
 * Encrypts or decrypts buffers in place, one 16-byte block at a time. Init or KeyGen expands the
 * key into key_, which Enc and Dec then both read after the same length check. Each block is
 * transformed on its own, with no state carried between blocks or calls.
 */
#include "CRC6EncDec.h"

#include "detail/Rc6Block.h"

namespace {

constexpr std::uint32_t kBlockSize = 16;

// Rounds up to whole blocks; false when the buffer cannot hold them.
bool BlockLength(const std::uint8_t* buffer, std::uint32_t dataLength, std::uint32_t bufferSize,
                 std::uint32_t& outLength) {
  // The 64-bit sum cannot wrap for lengths near the 32-bit limit. Lengths 1 to 16 give 16, 17
  // gives 32 and 0 stays 0.
  const std::uint64_t rounded = (static_cast<std::uint64_t>(dataLength) + kBlockSize - 1) / kBlockSize * kBlockSize;
  outLength = static_cast<std::uint32_t>(rounded);
  // outLength is already set, so a caller refused for 17 bytes in a 20-byte buffer still reads 32.
  if (rounded > bufferSize) return false;
  return rounded == 0 || buffer != nullptr;
}

}  // namespace

void CRC6EncDec::Init(std::uint32_t key) { KeyGen(key); }

void CRC6EncDec::KeyGen(std::uint32_t key) {
  // The key word is the key itself, that is its four bytes read little-endian.
  const std::uint32_t keyWord = key;
  base_detail::Rc6ExpandKey(&keyWord, 1, kRounds, key_);
}

bool CRC6EncDec::Enc(std::uint8_t* buffer, std::uint32_t dataLength, std::uint32_t bufferSize,
                     std::uint32_t& outLength) {
  if (!BlockLength(buffer, dataLength, bufferSize, outLength)) return false;
  for (std::uint32_t at = 0; at < outLength; at += kBlockSize) base_detail::Rc6DecryptBlock(key_, kRounds, buffer + at);
  return true;
}

bool CRC6EncDec::Dec(std::uint8_t* buffer, std::uint32_t dataLength, std::uint32_t bufferSize,
                     std::uint32_t& outLength) {
  if (!BlockLength(buffer, dataLength, bufferSize, outLength)) return false;
  for (std::uint32_t at = 0; at < outLength; at += kBlockSize) base_detail::Rc6EncryptBlock(key_, kRounds, buffer + at);
  return true;
}

std::uint32_t CRC6EncDec::LeftRotate(std::uint32_t word, std::uint32_t amount) {
  amount = OffsetAmount(amount);
  // Shifting a 32-bit word by 32 is undefined, hence the separate case for 0.
  return amount == 0 ? word : (word << amount) | (word >> (32 - amount));
}

std::uint32_t CRC6EncDec::RightRotate(std::uint32_t word, std::uint32_t amount) {
  amount = OffsetAmount(amount);
  return amount == 0 ? word : (word >> amount) | (word << (32 - amount));
}
