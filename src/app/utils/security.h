#pragma once

// Password hashing. The iteration count and the encodings are part of the stored format.

#include <QString>

namespace veskar {

constexpr int PASSWORD_HASH_ITERATIONS = 120000;

// 16 bytes from a cryptographically secure source, as 32 lower-case hexadecimal characters.
QString generate_salt();

// PBKDF2-HMAC-SHA-256 over the password's UTF-8 bytes with the salt text's UTF-8 bytes as salt,
// 32-byte key, as 64 lower-case hexadecimal characters.
QString hash_password(const QString& password, const QString& salt);

// Compares the computed hash with the stored text in constant time.
bool verify_password(const QString& password, const QString& salt, const QString& stored_hash);

}  // namespace veskar
