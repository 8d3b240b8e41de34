#pragma once
// Password-based AES-256-CBC encryption of whole streams (the encrypted
// option files).
//
// Layout of the encrypted data:
//   4 bytes   magic "KVE1"
//   16 bytes  salt, random for every encryption
//   16 bytes  initialisation vector, random for every encryption
//   rest      AES-256-CBC ciphertext of the plain bytes, PKCS#7 padding
//             (1 to 16 bytes, so at least one block)
// The key is PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes with that
// salt and KeyIterations iterations, 32 bytes long. There is no check value:
// a wrong password shows up as a padding error (and, rarely, as garbage that
// happens to end in valid padding, which the reader of the text rejects).

#include <QString>

class QIODevice;

namespace Korvel {

// Despite its name the class performs AES; the name is the one its callers know.
class TDesUtil {
public:
    static constexpr int KeyIterations = 100000;
    static constexpr int MagicSize = 4;
    static constexpr int SaltSize = 16;
    static constexpr int IVSize = 16;
    static constexpr int HeaderSize = MagicSize + SaltSize + IVSize;
    static constexpr char Magic[MagicSize + 1] = "KVE1";

    // Rewinds both streams, encrypts all of `plain` into `cipher` from its
    // start, cuts off what a QBuffer or QFile output held beyond the new
    // content, and rewinds `cipher`. Both streams must be open and allow
    // seeking. Returns false on any error; never throws.
    static bool EntryptStream(QIODevice& plain, QIODevice& cipher, const QString& password);

    // The reverse: decrypts all of `cipher` into `plain` and rewinds
    // `plain`. False for a wrong password, data that is too short, not of
    // this layout or damaged; the output is then emptied as far as it can be
    // (QBuffer, QFile). Never throws.
    static bool DecryptStream(QIODevice& plain, QIODevice& cipher, const QString& password);

    // Test hook for fuzzing: the number of key derivation iterations used by
    // this process from now on (0 restores KeyIterations). Data written with
    // another count cannot be read with the default one.
    static void SetKeyIterationsForTesting(int iterations);

    TDesUtil() = delete;
};

} // namespace Korvel
