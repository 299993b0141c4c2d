/*
 * Makes random salts and password hashes with OpenSSL, and checks a password by hashing it again
 * with the stored salt. Salt and hash travel as hexadecimal text, and a failing OpenSSL call
 * throws a Failure instead of returning a value.
 */
#include "app/utils/security.h"

#include "app/utils/errors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace veskar {

QString generate_salt() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Failure(QStringLiteral("无法生成随机数。"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

QString hash_password(const QString& password, const QString& salt) {
    const QByteArray pass = password.toUtf8();
    // The salt's hexadecimal characters are hashed as they stand; decoding them to 16 bytes here
    // would make every stored hash mismatch.
    const QByteArray salt_bytes = salt.toUtf8();
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char*>(salt_bytes.constData()),
                          int(salt_bytes.size()), PASSWORD_HASH_ITERATIONS, EVP_sha256(), sizeof key, key) != 1)
        throw Failure(QStringLiteral("密码计算失败。"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key), sizeof key).toHex());
}

bool verify_password(const QString& password, const QString& salt, const QString& stored_hash) {
    const QByteArray computed = hash_password(password, salt).toUtf8();
    const QByteArray stored = stored_hash.toUtf8();
    // Length is not secret (always 64); compare the bytes without an early exit.
    if (computed.size() != stored.size()) return false;
    // The texts are compared, not the key bytes, so a stored hash in upper-case hexadecimal does
    // not match.
    return CRYPTO_memcmp(computed.constData(), stored.constData(), std::size_t(computed.size())) == 0;
}

}  // namespace veskar
