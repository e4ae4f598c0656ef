// libcurl, loaded when the first request is made rather than when a program
// starts: it brings some twenty libraries of its own (Kerberos, LDAP, GnuTLS
// for RTMP, SSH), which a start that sends nothing need not map. The header
// gives the types and signatures; the functions are reached through the table
// the loader fills.
#pragma once

// The typed checks of curl_easy_setopt are macros of the same name, which a
// call through the table must not expand.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "platform/vscore/utils/loaded_library.h"

namespace utils {
namespace impl {

#define UTILS_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup)          \
  X(curl_easy_getinfo)          \
  X(curl_easy_init)             \
  X(curl_easy_setopt)           \
  X(curl_free)                  \
  X(curl_global_init)           \
  X(curl_multi_add_handle)      \
  X(curl_multi_cleanup)         \
  X(curl_multi_info_read)       \
  X(curl_multi_init)            \
  X(curl_multi_perform)         \
  X(curl_multi_poll)            \
  X(curl_multi_remove_handle)   \
  X(curl_slist_append)          \
  X(curl_slist_free_all)        \
  X(curl_url)                   \
  X(curl_url_cleanup)           \
  X(curl_url_get)               \
  X(curl_url_set)

UTILS_LOADED_TABLE(CurlApi, UTILS_CURL_FUNCTIONS);

// The functions, libcurl (and OpenSSL before it) loaded and set up
// (curl_global_init) on the first call from any thread; null, the reason
// logged, when it cannot be (the next call tries again).
const CurlApi* Curl();

}  // namespace impl
}  // namespace utils
