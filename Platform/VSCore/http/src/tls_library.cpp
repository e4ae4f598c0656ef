#include "platform/vscore/http/tls_library.h"

namespace utils {

bool InitializeOpensslLibrary() {
  // OpenSSL is loaded and set up by its first use (impl::OpenSsl()): done
  // here, it would be mapped into every start, even one that never makes a
  // TLS connection nor a digest.
  return true;
}

}  // namespace utils
