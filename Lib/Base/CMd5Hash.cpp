/*
 * Computes the MD5 digest of a text and keeps it as 32 lower-case hexadecimal digits. GenerateHash
 * runs the whole sequence on a local context: MD5Init sets the start state, MD5Update feeds bytes
 * in 64-byte blocks to TransformMD5, and MD5Final pads the message and writes out the digest.
 * Bytes that do not fill a block wait in the context's buffer, and the bit count tells how many
 * there are. Words are read and written low byte first, whatever the machine's own byte order.
 */
#include "CMd5Hash.h"

#include <algorithm>
#include <cstring>

namespace {

// floor(|sin(i + 1)| * 2^32)
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One row per round; the step number modulo 4 picks the column.
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, because shifting a 32-bit word by 32 is undefined. The table's
// shifts run from 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void EncodeLittleEndian(std::uint32_t word, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

CMd5Hash& CMd5Hash::GenerateHash(const char* text) {
  MD5_CTX context;
  MD5Init(context);
  // A null text hashes like an empty one.
  if (text != nullptr)
    MD5Update(context, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::uint32_t>(std::strlen(text)));
  MD5Final(context);
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    // The high half of the byte comes first: 0x3a becomes "3a".
    hash_[2 * i] = kDigits[context.digest[i] >> 4];
    hash_[2 * i + 1] = kDigits[context.digest[i] & 0x0f];
  }
  hash_[32] = '\0';
  return *this;
}

void CMd5Hash::MD5Init(MD5_CTX& context) {
  context.bitCount = 0;
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  std::memset(context.buffer, 0, sizeof context.buffer);
  std::memset(context.digest, 0, sizeof context.digest);
}

void CMd5Hash::MD5Update(MD5_CTX& context, const std::uint8_t* data, std::uint32_t length) {
  // Bits divided by 8 give the bytes so far, and the low six bits of that are the fill of the
  // buffer: after 70 bytes it is 6.
  std::size_t used = static_cast<std::size_t>((context.bitCount >> 3) & 63);
  context.bitCount += static_cast<std::uint64_t>(length) << 3;
  std::size_t offset = 0;
  if (used > 0) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 go to the start
    // of the buffer below.
    const std::size_t take = std::min<std::size_t>(64 - used, length);
    std::memcpy(context.buffer + used, data, take);
    offset = take;
    if (used + take < 64) return;
    TransformMD5(context.state, context.buffer);
  }
  for (; offset + 64 <= length; offset += 64) TransformMD5(context.state, data + offset);
  if (offset < length) std::memcpy(context.buffer, data + offset, length - offset);
}

void CMd5Hash::MD5Final(MD5_CTX& context) {
  std::uint8_t length[8];
  // Saved before padding, because the MD5Update calls below raise the count and the digest needs
  // the message's own length.
  const std::uint64_t bits = context.bitCount;
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // Pad with 0x80 and zeros up to 56 bytes modulo 64, then the length.
  static const std::uint8_t kPadding[64] = {0x80};
  const std::size_t used = static_cast<std::size_t>((bits >> 3) & 63);
  // The 8 length bytes must end a block. With 3 bytes waiting, 53 are added (3 + 53 + 8 = 64);
  // with 60 waiting there is no room, so 60 are added and a further block is used (60 + 60 + 8 =
  // 128). The most ever needed is 64, the size of kPadding.
  const std::size_t padding = used < 56 ? 56 - used : 120 - used;
  MD5Update(context, kPadding, static_cast<std::uint32_t>(padding));
  MD5Update(context, length, 8);
  for (int i = 0; i < 4; ++i) EncodeLittleEndian(context.state[i], context.digest + 4 * i);
}

void CMd5Hash::TransformMD5(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Each round of 16 steps uses every message word once, in an order set by g: round 1 starts with
  // words 1, 6, 11 and round 2 with 5, 8, 11.
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned round = i / 16;
    std::uint32_t f;
    unsigned g;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    // Unsigned addition wraps modulo 2^32, as the algorithm requires.
    const std::uint32_t sum = a + f + kSine[i] + x[g];
    a = d;
    d = c;
    c = b;
    // b still holds its old value here, so it has to be assigned last.
    b = b + RotateLeft(sum, kShift[round][i % 4]);
  }
  // The block's result is added to the earlier state, which links each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}
