#include "curl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace utils {
namespace impl {

namespace {

// The soname of libcurl's version 4 interface, the one the header describes.
constexpr const char* kLibcurl = "libcurl.so.4";

}  // namespace

const CurlApi* Curl() {
  static std::mutex mutex;
  static CurlApi api;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded) return &api;
  // Loaded for good: curl's global state lives as long as the process.
  void* library = ::dlopen(kLibcurl, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  CurlApi found;
#define UTILS_CURL_LOAD(function)                                                         \
  found.function = reinterpret_cast<decltype(found.function)>(::dlsym(library, #function)); \
  if (found.function == nullptr) return nullptr;
  UTILS_CURL_FUNCTIONS(UTILS_CURL_LOAD)
#undef UTILS_CURL_LOAD
  found.curl_global_init(CURL_GLOBAL_DEFAULT);
  api = found;
  loaded = true;
  return &api;
}

}  // namespace impl
}  // namespace utils
