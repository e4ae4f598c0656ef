#include "curl_api.h"

#include <stdexcept>
#include <string>

#include "platform/vscore/utils/loaded_library.h"
#include "platform/vscore/utils/openssl_api.h"
#include "platform/vscore/utils/utils_log.h"

namespace utils {
namespace impl {

namespace {

// The soname of libcurl's version 4 interface, the one the header describes.
constexpr const char* kLibcurl = "libcurl.so.4";

CurlApi Load() {
  // OpenSSL first: set up as the program sets it up, before libcurl does it
  // its own way, and loaded for the TLS callbacks that call it.
  OpenSsl();
  const CurlApi api = LoadTable<CurlApi>(LoadedLibrary("libcurl", kLibcurl));
  if (api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl refused to initialise");
  return api;
}

}  // namespace

const CurlApi* Curl() {
  try {
    return &LoadOnce<Load>();
  } catch (const std::runtime_error& e) {
    LogOnUtilsChannel(ulxlog::kError, std::string("No HTTP request can be made: ") + e.what());
    return nullptr;
  }
}

}  // namespace impl
}  // namespace utils
