// The RC6 block functions for 32-bit words with any number of rounds, shared
// by CRC6EncDec and checked against the published RC6 vectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base_detail {

constexpr std::uint32_t kRc6P32 = 0xB7E15163;
constexpr std::uint32_t kRc6Q32 = 0x9E3779B9;

// Expands the key words (c = keyWordCount >= 1) into 2 * rounds + 4 words.
void Rc6ExpandKey(const std::uint32_t* keyWords, std::size_t keyWordCount, int rounds, std::uint32_t* expanded);
// One 16-byte block in place, read as four little-endian words.
void Rc6EncryptBlock(const std::uint32_t* expanded, int rounds, std::uint8_t* block);
void Rc6DecryptBlock(const std::uint32_t* expanded, int rounds, std::uint8_t* block);

}  // namespace base_detail
