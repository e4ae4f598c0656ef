/*
 * Turns a password into the text stored for it and checks a login against that text. HashPassword
 * writes a salted PBKDF2 form that Parse reads back, so the two must agree on its layout.
 * VerifyPassword recognises that form and the older MD5 one, and compares either in constant time.
 * A failure in OpenSSL throws, while a malformed stored text just makes the check fail.
 */
#include "platform/vscore/localview/local_view_password.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/vscore/utils/md5.h"
#include "platform/vscore/utils/openssl_api.h"
#include "platform/vscore/utils/strings.h"

namespace local_view {

namespace {

constexpr char kPrefix[] = "pbkdf2-sha256$";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
// A stored value can name at most this many iterations: a damaged or hostile
// file must not turn one login into minutes of work.
constexpr long kMaxIterations = 10000000;

struct Parsed {
  int iterations = 0;
  std::string salt;
  std::string hash;
};

// In time that does not depend on where the two first differ; their lengths
// are no secret (a digest's, or its hexadecimal text).
bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes one length for both buffers, so unequal sizes must leave first.
  if (a.size() != b.size()) return false;
  return utils::impl::OpenSsl().CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool IsMd5Text(const std::string& stored) {
  if (stored.size() != 2 * utils::kMd5DigestSize) return false;
  for (const char c : stored) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool Parse(const std::string& stored, Parsed& out) {
  // sizeof counts the terminating NUL too: 15 bytes, so the prefix is 14 characters long.
  const std::size_t prefix = sizeof kPrefix - 1;
  if (stored.compare(0, prefix, kPrefix) != 0) return false;
  const std::size_t saltAt = stored.find('$', prefix);
  if (saltAt == std::string::npos) return false;
  const std::size_t hashAt = stored.find('$', saltAt + 1);
  if (hashAt == std::string::npos) return false;
  const std::string count = stored.substr(prefix, saltAt - prefix);
  // Eight digits are enough for kMaxIterations and keep the sum below at 99999999 or less, which
  // fits even a 32-bit long.
  if (count.empty() || count.size() > 8) return false;
  long iterations = 0;
  for (const char c : count) {
    if (c < '0' || c > '9') return false;
    iterations = iterations * 10 + (c - '0');
  }
  if (iterations < 1 || iterations > kMaxIterations) return false;
  // The result may be partly filled when this line or the next fails, so callers read it only
  // after true.
  if (!utils::Base64Decode(stored.substr(saltAt + 1, hashAt - saltAt - 1), &out.salt) || out.salt.empty()) return false;
  if (!utils::Base64Decode(stored.substr(hashAt + 1), &out.hash) || out.hash.size() != kHashSize) return false;
  out.iterations = static_cast<int>(iterations);
  return true;
}

std::string Derive(const std::string& password, const std::string& salt, int iterations) {
  const utils::impl::OpenSslApi& openssl = utils::impl::OpenSsl();
  std::string key(kHashSize, '\0');
  if (openssl.PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                iterations, openssl.EVP_sha256(), static_cast<int>(key.size()),
                                reinterpret_cast<unsigned char*>(&key[0])) != 1)
    throw std::runtime_error("The password could not be hashed: OpenSSL failed");
  return key;
}

}  // namespace

std::string HashPassword(const std::string& password, int iterations) {
  // An empty password gets an empty text, which IsPasswordUnset recognises and VerifyPassword
  // refuses.
  if (password.empty()) return std::string();
  if (iterations < 1 || iterations > kMaxIterations) throw std::runtime_error("HashPassword: bad iteration count");
  const utils::impl::OpenSslApi& openssl = utils::impl::OpenSsl();
  std::string salt(kSaltSize, '\0');
  if (openssl.RAND_bytes(reinterpret_cast<unsigned char*>(&salt[0]), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("The password could not be hashed: no random salt");
  // A count of 1000 gives pbkdf2-sha256$1000$ followed by the salt, a dollar sign and the hash.
  // Base64 has no dollar sign of its own, so Parse can split on it.
  return kPrefix + std::to_string(iterations) + "$" + utils::Base64Encode(salt) + "$" +
         utils::Base64Encode(Derive(password, salt, iterations));
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
  // Must come first: the MD5 of the empty string is valid MD5 text, so an empty password would
  // otherwise match it below.
  if (IsPasswordUnset(stored)) return false;
  Parsed parsed;
  if (Parse(stored, parsed)) return ConstantTimeEqual(Derive(password, parsed.salt, parsed.iterations), parsed.hash);
  // The digest is compared as text, so a stored one in capitals is lowered first.
  if (IsMd5Text(stored)) return ConstantTimeEqual(utils::Md5Hash(password, true), Lower(stored));
  return false;
}

bool IsPasswordUnset(const std::string& stored) {
  // The old form of the empty password, which the desktop once stored when
  // the password was confirmed empty.
  static const char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";
  return stored.empty() || Lower(stored) == kEmptyMd5;
}

// Decided by exclusion: text that is not empty and that Parse refuses counts, whether or not it is
// MD5 text.
bool IsLegacyPasswordHash(const std::string& stored) {
  Parsed parsed;
  return !stored.empty() && !Parse(stored, parsed);
}

bool IsUsablePasswordHash(const std::string& stored) {
  Parsed parsed;
  return IsPasswordUnset(stored) || IsMd5Text(stored) || Parse(stored, parsed);
}

}  // namespace local_view
