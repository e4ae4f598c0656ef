// OpenSSL (libcrypto and libssl), loaded and set up with the program's first
// digest, random number or TLS connection rather than when it starts: a start
// that uses none of them never maps OpenSSL. The headers give the types and
// signatures; the functions are reached through the table.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/vscore/utils/loaded_library.h"

namespace utils {
namespace impl {

// X(library, function): every OpenSSL function the program calls and the
// library it comes from.
#define UTILS_OPENSSL_FUNCTIONS(X)       \
  X(crypto, CRYPTO_memcmp)               \
  X(crypto, EVP_Digest)                  \
  X(crypto, EVP_md5)                     \
  X(crypto, EVP_sha256)                  \
  X(crypto, PKCS5_PBKDF2_HMAC)           \
  X(crypto, RAND_bytes)                  \
  X(crypto, SHA1)                        \
  X(crypto, X509_VERIFY_PARAM_set_flags) \
  X(ssl, OPENSSL_init_ssl)               \
  X(ssl, SSL_CTX_get0_param)

struct OpenSslApi {
#define UTILS_OPENSSL_POINTER(library, function) UTILS_LOADED_FUNCTION(function)
  UTILS_OPENSSL_FUNCTIONS(UTILS_OPENSSL_POINTER)
#undef UTILS_OPENSSL_POINTER
};

// The functions, both libraries loaded and OpenSSL set up (algorithms, error
// texts, built-in engines, the system's configuration file) on the first
// call from any thread. std::runtime_error naming the library when it cannot
// be loaded or set up; the next call tries again.
const OpenSslApi& OpenSsl();

}  // namespace impl
}  // namespace utils
