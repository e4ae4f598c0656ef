/*
 * Implements RC6 key expansion and the encryption and decryption of a single block. Rc6ExpandKey
 * fills the word table that both block functions read, so they must be given the same number of
 * rounds. Decryption undoes encryption's steps in reverse order, and a change to one needs the
 * mirrored change in the other.
 */
#include "detail/Rc6Block.h"

#include <algorithm>
#include <vector>

namespace base_detail {
namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, std::uint32_t n) {
  // The mask lets callers pass whole data words as rotation amounts.
  n &= 31;
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}

constexpr std::uint32_t Rotr(std::uint32_t x, std::uint32_t n) {
  n &= 31;
  return n == 0 ? x : (x >> n) | (x << (32 - n));
}

std::uint32_t Load(const std::uint8_t* p) {
  // Assembling single bytes makes the result independent of the host's byte order and the block's
  // alignment.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Store(std::uint32_t word, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

void Rc6ExpandKey(const std::uint32_t* keyWords, std::size_t keyWordCount, int rounds, std::uint32_t* expanded) {
  const std::size_t count = 2 * static_cast<std::size_t>(rounds) + 4;
  // A working copy, because the mixing below overwrites the key words.
  std::vector<std::uint32_t> l(keyWords, keyWords + keyWordCount);
  expanded[0] = kRc6P32;
  for (std::size_t i = 1; i < count; ++i) expanded[i] = expanded[i - 1] + kRc6Q32;
  std::uint32_t a = 0, b = 0;
  std::size_t i = 0, j = 0;
  // One key word and 16 rounds give count 36 and 108 steps: three passes over the table, with l[0]
  // mixed 108 times.
  const std::size_t steps = 3 * std::max(keyWordCount, count);
  for (std::size_t s = 0; s < steps; ++s) {
    a = expanded[i] = Rotl(expanded[i] + a + b, 3);
    b = l[j] = Rotl(l[j] + a + b, a + b);
    i = (i + 1) % count;
    j = (j + 1) % keyWordCount;
  }
}

void Rc6EncryptBlock(const std::uint32_t* s, int rounds, std::uint8_t* block) {
  std::uint32_t a = Load(block), b = Load(block + 4), c = Load(block + 8), d = Load(block + 12);
  b += s[0];
  d += s[1];
  for (int i = 1; i <= rounds; ++i) {
    const std::uint32_t t = Rotl(b * (2 * b + 1), 5);
    const std::uint32_t u = Rotl(d * (2 * d + 1), 5);
    a = Rotl(a ^ t, u) + s[2 * i];
    c = Rotl(c ^ u, t) + s[2 * i + 1];
    // The registers (a, b, c, d) become (b, c, d, a), so the next round changes the other pair.
    const std::uint32_t first = a;
    a = b;
    b = c;
    c = d;
    d = first;
  }
  a += s[2 * rounds + 2];
  c += s[2 * rounds + 3];
  Store(a, block);
  Store(b, block + 4);
  Store(c, block + 8);
  Store(d, block + 12);
}

void Rc6DecryptBlock(const std::uint32_t* s, int rounds, std::uint8_t* block) {
  std::uint32_t a = Load(block), b = Load(block + 4), c = Load(block + 8), d = Load(block + 12);
  c -= s[2 * rounds + 3];
  a -= s[2 * rounds + 2];
  for (int i = rounds; i >= 1; --i) {
    // Undoes the register rotation first, so that b and d again hold the values from which
    // encryption derived t and u.
    const std::uint32_t last = d;
    d = c;
    c = b;
    b = a;
    a = last;
    const std::uint32_t u = Rotl(d * (2 * d + 1), 5);
    const std::uint32_t t = Rotl(b * (2 * b + 1), 5);
    c = Rotr(c - s[2 * i + 1], t) ^ u;
    a = Rotr(a - s[2 * i], u) ^ t;
  }
  d -= s[1];
  b -= s[0];
  Store(a, block);
  Store(b, block + 4);
  Store(c, block + 8);
  Store(d, block + 12);
}

}  // namespace base_detail
