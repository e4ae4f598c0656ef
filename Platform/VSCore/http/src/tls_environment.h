// The TLS trust settings the environment gives the HTTP engine.
#pragma once

#include <string>

namespace utils {
namespace impl {

struct TlsEnvironment {
  std::string caFile;     // KORVANE_OPENSSL_CA_FILE
  std::string caPath;     // KORVANE_OPENSSL_CA_PATH
  bool strict = false;    // KORVANE_OPENSSL_STRICT_CA_VERIFICATION is "1"
  bool suppress = false;  // KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION is "1"
};

// Read afresh at every call, so a change takes effect with the next request.
TlsEnvironment ReadTlsEnvironment();

}  // namespace impl
}  // namespace utils
