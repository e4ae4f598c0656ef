/*
 * Checks MD5 hashing and RC6 encryption against known answers and by round trips. The hash is
 * reached both through a CMd5Hash object and through static calls on a context the caller owns, in
 * the order init, updates, final. The RC6 block functions are run alone with 20 rounds, while the
 * CRC6EncDec tests set a key with Init and then look at the whole buffer, the length rounded up to
 * 16 bytes, and the refusals.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CMd5Hash.h"
#include "CRC6EncDec.h"
#include "detail/Rc6Block.h"

namespace {

// Takes two digits per byte, so "8fc3" gives 0x8f, 0xc3. The bound i + 1 < size ignores an odd
// digit at the end.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string DigestHex(const CMd5Hash::MD5_CTX& context) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : context.digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TEST(BaseMd5Hash, MatchesTheRfc1321TestSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // One object hashes all the cases in turn, so state left over from one text would spoil the next
  // digest.
  CMd5Hash hash;
  EXPECT_STREQ(hash.GetHash(), "");
  for (const auto& [text, digest] : cases) EXPECT_STREQ(hash.GenerateHash(text).GetHash(), digest) << text;
}

// Pieces that straddle the 64-byte blocks must give the digest of the whole.
TEST(BaseMd5Hash, PiecewiseUpdatesGiveTheDigestOfTheWhole) {
  const std::string million(1000000, 'a');
  // A million bytes is exactly 15625 blocks, so the final padding is the same for each size here
  // and only the way pieces fill the partial block differs.
  for (std::uint32_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 997u, 1000000u}) {
    CMd5Hash::MD5_CTX context;
    CMd5Hash::MD5Init(context);
    const auto* data = reinterpret_cast<const std::uint8_t*>(million.data());
    for (std::size_t at = 0; at < million.size(); at += piece) {
      const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(piece, million.size() - at));
      CMd5Hash::MD5Update(context, data + at, length);
    }
    CMd5Hash::MD5Final(context);
    EXPECT_EQ(DigestHex(context), "7707d6ae4e027c70eea2a935c2296f21") << "pieces of " << piece;
  }
}

// The block functions behind CRC6EncDec, run with RC6's standard 20 rounds
// against the published vectors.
TEST(BaseRc6, BlockFunctionsMatchThePublishedVectors) {
  struct Case {
    std::string key, plain, cipher;
  };
  const Case cases[] = {
      {std::string(32, '0'), std::string(32, '0'), "8fc3a53656b1f778c129df4e9848a41e"},
      {"0123456789abcdef0112233445566778", "02132435465768798a9bacbdcedfe0f1", "524e192f4715c6231f51f6367ea43f18"},
      {std::string(48, '0'), std::string(32, '0'), "6cd61bcb190b30384e8a3f168690ae82"},
      {"0123456789abcdef0112233445566778899aabbccddeeff0", "02132435465768798a9bacbdcedfe0f1",
       "688329d019e505041e52e92af95291d4"},
      {std::string(64, '0'), std::string(32, '0'), "8f5fbd0510d15fa893fa3fda6e857ec2"},
      {"0123456789abcdef0112233445566778899aabbccddeeff01032547698badcfe", "02132435465768798a9bacbdcedfe0f1",
       "c8241816f0d7e48920ad16a1674e5d48"},
  };
  constexpr int kRounds = 20;
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> keyBytes = FromHex(c.key);
    std::vector<std::uint32_t> keyWords(keyBytes.size() / 4);
    // Little-endian packing: the bytes 01 23 45 67 become the word 0x67452301. The words start at
    // zero, so or-ing the bytes in is enough.
    for (std::size_t i = 0; i < keyBytes.size(); ++i) keyWords[i / 4] |= std::uint32_t{keyBytes[i]} << (8 * (i % 4));
    // RC6 uses two round keys per round and four more for whitening, 44 words here.
    std::uint32_t expanded[2 * kRounds + 4];
    base_detail::Rc6ExpandKey(keyWords.data(), keyWords.size(), kRounds, expanded);

    std::vector<std::uint8_t> block = FromHex(c.plain);
    base_detail::Rc6EncryptBlock(expanded, kRounds, block.data());
    EXPECT_EQ(block, FromHex(c.cipher)) << c.key;
    base_detail::Rc6DecryptBlock(expanded, kRounds, block.data());
    EXPECT_EQ(block, FromHex(c.plain)) << c.key;
  }
}

// The i >> 3 term shifts the sequence every 8 bytes: with seed 1 the first byte is 1, the second
// 32 and the ninth 1 + 248 + 1 = 250.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 31 * i + (i >> 3));
  return bytes;
}

TEST(BaseRc6, DecRestoresWhatEncChangedForEverySize) {
  CRC6EncDec cipher;
  cipher.Init(0xC0FFEE42u);
  CRC6EncDec otherKey;
  otherKey.Init(0xC0FFEE43u);
  for (std::uint32_t size : {0u, 1u, 15u, 16u, 17u, 20u, 31u, 32u, 100u, 4096u}) {
    // Rounds up to whole blocks: 1 gives 16, 17 gives 32, 100 gives 112, and 0 stays 0.
    const std::uint32_t rounded = (size + 15) / 16 * 16;
    const std::vector<std::uint8_t> original = Pattern(rounded, static_cast<std::uint8_t>(size));
    std::vector<std::uint8_t> buffer = original;
    // No case rounds to 12345, so the check below proves that Enc stored the length, even the 0
    // for an empty buffer.
    std::uint32_t length = 12345;
    ASSERT_TRUE(cipher.Enc(buffer.data(), size, rounded, length)) << size;
    EXPECT_EQ(length, rounded);
    for (std::uint32_t block = 0; block < rounded; block += 16)
      EXPECT_NE(std::vector<std::uint8_t>(buffer.begin() + block, buffer.begin() + block + 16),
                std::vector<std::uint8_t>(original.begin() + block, original.begin() + block + 16))
          << "block " << block / 16 << " of " << size;

    // A wrong key is not reported: Dec returns true, and only the contents show the difference.
    std::vector<std::uint8_t> wrong = buffer;
    ASSERT_TRUE(otherKey.Dec(wrong.data(), size, rounded, length));
    if (rounded > 0) {
      EXPECT_NE(wrong, original) << size;
    }

    ASSERT_TRUE(cipher.Dec(buffer.data(), size, rounded, length));
    EXPECT_EQ(length, rounded);
    EXPECT_EQ(buffer, original) << size;
  }
}

TEST(BaseRc6, BufferTooSmallForTheRoundedLengthIsLeftAlone) {
  CRC6EncDec cipher;
  cipher.Init(7);
  std::vector<std::uint8_t> buffer = Pattern(32, 1);
  const std::vector<std::uint8_t> original = buffer;
  std::uint32_t length = 0;
  // 20 bytes round up to 32, more than the 24 allowed. The call fails but still stores the length
  // it needs.
  EXPECT_FALSE(cipher.Enc(buffer.data(), 20, 24, length));
  EXPECT_EQ(length, 32u);
  EXPECT_FALSE(cipher.Dec(buffer.data(), 20, 24, length));
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(buffer, original);

  // A length near the top of the range must not wrap round to a small one.
  EXPECT_FALSE(cipher.Enc(buffer.data(), 0xFFFFFFF5u, 32, length));
  // 0xFFFFFFF5 + 15 is 4 in 32 bits, which would round down to 0 and appear to fit.
  EXPECT_EQ(buffer, original);
}

// The top bit of 0x80000001 comes round to bit 0, giving 3. An amount of 32 must act as 0, because
// shifting a 32-bit value by 32 is undefined in C++.
TEST(BaseRc6, RotationsTakeTheAmountModulo32) {
  EXPECT_EQ(CRC6EncDec::LeftRotate(0x80000001u, 1), 3u);
  EXPECT_EQ(CRC6EncDec::LeftRotate(0x80000001u, 33), 3u);
  EXPECT_EQ(CRC6EncDec::RightRotate(3u, 1), 0x80000001u);
  EXPECT_EQ(CRC6EncDec::LeftRotate(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(CRC6EncDec::RightRotate(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(CRC6EncDec::LeftRotate(0x12345678u, 8), 0x34567812u);
  EXPECT_EQ(CRC6EncDec::OffsetAmount(37), 5u);
}

}  // namespace
