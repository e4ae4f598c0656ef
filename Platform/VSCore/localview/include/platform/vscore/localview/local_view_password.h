// The local-view password as the configuration stores it: a salted, slow
// hash that names its own method ("pbkdf2-sha256$<iterations>$<salt>$<hash>",
// salt and hash in Base64). Files written before it hold the unsalted MD5 of
// the password as 32 hexadecimal digits; those still log in, and the next
// time the password is set it is stored in the new form. The desktop and the
// local-view service both go through these functions, so the two never
// disagree on what a stored value means.
#pragma once

#include <string>

namespace local_view {

// Iterations of a new hash: slow enough that a stolen configuration file
// does not give the password away cheaply, fast enough for one login.
constexpr int kPasswordHashIterations = 600000;

// The stored form of password with a fresh random salt. An empty password is
// no password: the empty text. std::runtime_error when OpenSSL fails.
std::string HashPassword(const std::string& password, int iterations = kPasswordHashIterations);

// Whether password matches the stored value (either form), compared in time
// that does not depend on where the two first differ. An unset or malformed
// stored value matches nothing.
bool VerifyPassword(const std::string& password, const std::string& stored);

// No password: the empty text, or the old form of the empty password.
bool IsPasswordUnset(const std::string& stored);

// The stored value is the old unsalted form (or unreadable): set the
// password again to store it safely.
bool IsLegacyPasswordHash(const std::string& stored);

// Whether a password can log in against the stored value: one of the two
// forms, or no password at all. Anything else (a number, a damaged text, a
// hash of zero iterations) is a fault of the file, not a new password.
bool IsUsablePasswordHash(const std::string& stored);

}  // namespace local_view
