// The TLS library of the process.
#pragma once

namespace utils {

// Readies OpenSSL for the process. OpenSSL (error strings, algorithms, the
// TLS part) is set up once, on the first digest, random number or TLS
// connection of any thread, so this loads nothing and answers true.
// Thread-safe.
bool InitializeOpensslLibrary();

}  // namespace utils
