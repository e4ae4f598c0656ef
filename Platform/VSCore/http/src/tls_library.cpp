#include "platform/vscore/tls_library.h"

#include <openssl/ssl.h>

namespace utils {

bool InitializeOpensslLibrary() {
  // OpenSSL runs the initialisation once and answers the later calls itself.
  return OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
}

}  // namespace utils
