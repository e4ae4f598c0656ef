/*
 * Gathers four environment variables into one settings struct; an unset variable reads as empty
 * text.
 */
#include "tls_environment.h"

#include "platform/vscore/utils/env.h"

namespace utils {
namespace impl {
namespace {

std::string Env(const char* name) {
  std::string value;
  GetEnv(name, &value);
  return value;
}

}  // namespace

TlsEnvironment ReadTlsEnvironment() {
  TlsEnvironment tls;
  tls.caFile = Env("KORVANE_OPENSSL_CA_FILE");
  tls.caPath = Env("KORVANE_OPENSSL_CA_PATH");
  // Only the exact text "1" switches this on; "true" or "01" leaves it false.
  tls.strict = Env("KORVANE_OPENSSL_STRICT_CA_VERIFICATION") == "1";
  tls.suppress = Env("KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION") == "1";
  return tls;
}

}  // namespace impl
}  // namespace utils
