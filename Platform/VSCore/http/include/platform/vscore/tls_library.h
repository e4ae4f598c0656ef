// The TLS library of the process.
#pragma once

namespace utils {

// Initialises OpenSSL (error strings, algorithms, the TLS part) once for the
// process; later calls only answer. False when OpenSSL refused to initialise.
// Thread-safe.
bool InitializeOpensslLibrary();

}  // namespace utils
