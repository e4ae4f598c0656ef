#include "platform/vscore/utils/openssl_api.h"

#include <cstdint>
#include <stdexcept>

#define UTILS_STRING(x) #x
#define UTILS_SONAME(name, major) "lib" name ".so." UTILS_STRING(major)

namespace utils {
namespace impl {

namespace {

// OpenSSL's sonames carry the major version of the headers.
constexpr const char* kLibcrypto = UTILS_SONAME("crypto", OPENSSL_VERSION_MAJOR);
constexpr const char* kLibssl = UTILS_SONAME("ssl", OPENSSL_VERSION_MAJOR);

OpenSslApi Load() {
  const LoadedLibrary crypto("OpenSSL (libcrypto)", kLibcrypto);
  const LoadedLibrary ssl("OpenSSL (libssl)", kLibssl);
  OpenSslApi api;
#define UTILS_OPENSSL_BIND(library, function) library.Bind(api.function, #function);
  UTILS_OPENSSL_FUNCTIONS(UTILS_OPENSSL_BIND)
#undef UTILS_OPENSSL_BIND
  // OpenSSL answers a second set-up itself, as when libcurl, which sets it up
  // too, comes later. Its clean-up at exit stays off: set up at the first
  // use, it would run before the static objects made earlier (the task pool)
  // are destroyed, pull OpenSSL away from a thread still finishing a request,
  // and leave the per-thread state of the threads that end later unfreed.
  constexpr std::uint64_t kSetUp = OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                                   OPENSSL_INIT_ENGINE_ALL_BUILTIN | OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT;
  if (api.OPENSSL_init_ssl(kSetUp, nullptr) != 1) throw std::runtime_error("OpenSSL refused to initialise");
  return api;
}

}  // namespace

const OpenSslApi& OpenSsl() { return LoadOnce<Load>(); }

}  // namespace impl
}  // namespace utils
