/*
 * Encrypts and decrypts whole seekable QIODevices with AES-256-CBC under a PBKDF2-HMAC-SHA256 key,
 * in the header layout that TDesUtil declares. The public methods wrap Encrypt and Decrypt, which
 * rewind both devices, write or check the header, derive a key that is wiped on every exit, and
 * stream the data in chunks through Transform; the output is then cut to what was written and
 * rewound. The only shared state is the atomic iteration override, read on each key derivation.
 * Any failing step gives false, and the wrappers also catch exceptions and clear OpenSSL's error
 * queue.
 */
#include "Korvel/EncryptUtils.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace Korvel {

namespace {

constexpr int KeySize = 32;
// Each step reads at most 64 KiB, so memory use stays the same whatever the stream's size.
constexpr qint64 ChunkSize = 64 * 1024;

// Zero means no override. Relaxed order is enough because only this one value is shared and
// nothing is published together with it.
std::atomic<int> IterationsOverride{0};

int Iterations() {
    const int value = IterationsOverride.load(std::memory_order_relaxed);
    return value > 0 ? value : TDesUtil::KeyIterations;
}

// A derived key that is wiped when it goes out of scope.
struct TKey {
    // Zero-initialised. The destructor wipes it on every return path of Encrypt and Decrypt,
    // including the early failures.
    std::array<unsigned char, KeySize> Bytes{};
    ~TKey() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
};

bool DeriveKey(const QString& password, const unsigned char* salt, TKey& key) {
    const QByteArray secret = password.toUtf8();
    // OpenSSL returns 1 on success. The 32 output bytes are exactly the AES-256 key length.
    return PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), salt, TDesUtil::SaltSize, Iterations(),
                             EVP_sha256(), KeySize, key.Bytes.data()) == 1;
}

struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

bool Rewind(QIODevice& device) {
    // A sequential device such as a socket fails here, so Encrypt and Decrypt refuse it before
    // anything is written.
    return device.isOpen() && !device.isSequential() && device.seek(0);
}

bool WriteAll(QIODevice& device, const unsigned char* data, qint64 size) {
    // A zero-length write counts as success without calling write, since a cipher step may
    // legitimately produce no output.
    return size == 0 || device.write(reinterpret_cast<const char*>(data), size) == size;
}

// Drops what the output held beyond `size` from an earlier, longer content.
// Other kinds of devices are left as they are.
void CutOffAt(QIODevice& device, qint64 size) {
    // Example: a QBuffer that held 100 bytes and now received 68 is truncated to 68, so no tail of
    // the earlier content survives.
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) {
        if (buffer->buffer().size() > size)
            buffer->buffer().truncate(size);
    } else if (auto* file = qobject_cast<QFileDevice*>(&device)) {
        if (file->size() > size)
            file->resize(size);
    }
}

// Feeds all of `input` through the initialised context into `output`.
bool Transform(EVP_CIPHER_CTX* context, QIODevice& input, QIODevice& output) {
    std::vector<unsigned char> in(static_cast<size_t>(ChunkSize));
    // One spare block is added because a single update may output up to the input length plus one
    // block less one byte.
    std::vector<unsigned char> out(static_cast<size_t>(ChunkSize) + EVP_MAX_BLOCK_LENGTH);
    for (;;) {
        const qint64 read = input.read(reinterpret_cast<char*>(in.data()), ChunkSize);
        // A negative count is a device error; zero ends the input and moves on to the final block.
        if (read < 0)
            return false;
        if (read == 0)
            break;
        int produced = 0;
        if (EVP_CipherUpdate(context, out.data(), &produced, in.data(), int(read)) != 1 ||
            !WriteAll(output, out.data(), produced))
            return false;
    }
    int produced = 0;
    // When encrypting, the final call adds 1 to 16 padding bytes. When decrypting, it checks and
    // strips that padding, which is where a wrong password usually fails.
    return EVP_CipherFinal_ex(context, out.data(), &produced) == 1 && WriteAll(output, out.data(), produced);
}

bool Encrypt(QIODevice& plain, QIODevice& cipher, const QString& password) {
    if (!plain.isReadable() || !cipher.isWritable() || !Rewind(plain) || !Rewind(cipher))
        return false;
    std::array<unsigned char, TDesUtil::HeaderSize> header{};
    // The header is magic, salt and IV in that order. Because salt and IV are adjacent, the single
    // RAND_bytes call fills both 32 bytes.
    std::memcpy(header.data(), TDesUtil::Magic, TDesUtil::MagicSize);
    unsigned char* salt = header.data() + TDesUtil::MagicSize;
    unsigned char* iv = salt + TDesUtil::SaltSize;
    if (RAND_bytes(salt, TDesUtil::SaltSize + TDesUtil::IVSize) != 1)
        return false;
    TKey key;
    const TCipherContext context(EVP_CIPHER_CTX_new());
    // The header is written only once the key and cipher are ready, so a setup failure leaves the
    // output untouched.
    if (!context || !DeriveKey(password, salt, key) ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.Bytes.data(), iv, 1) != 1 ||
        !WriteAll(cipher, header.data(), qint64(header.size())) || !Transform(context.get(), plain, cipher))
        return false;
    // Example: 20 plain bytes give 32 ciphertext bytes after padding, plus the 36-byte header, so
    // the output is cut at position 68.
    CutOffAt(cipher, cipher.pos());
    return Rewind(cipher);
}

bool Decrypt(QIODevice& plain, QIODevice& cipher, const QString& password) {
    if (!cipher.isReadable() || !plain.isWritable() || !Rewind(plain) || !Rewind(cipher))
        return false;
    std::array<unsigned char, TDesUtil::HeaderSize> header{};
    // Input shorter than the header, or with other leading bytes, is rejected before the costly
    // key derivation.
    if (cipher.read(reinterpret_cast<char*>(header.data()), TDesUtil::HeaderSize) != TDesUtil::HeaderSize ||
        std::memcmp(header.data(), TDesUtil::Magic, TDesUtil::MagicSize) != 0)
        return false;
    const unsigned char* salt = header.data() + TDesUtil::MagicSize;
    const unsigned char* iv = salt + TDesUtil::SaltSize;
    TKey key;
    const TCipherContext context(EVP_CIPHER_CTX_new());
    if (!context || !DeriveKey(password, salt, key) ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.Bytes.data(), iv, 0) != 1 ||
        !Transform(context.get(), cipher, plain))
        return false;
    // Decryption output can be shorter than the earlier content of `plain`, so the remainder is
    // cut off here as well.
    CutOffAt(plain, plain.pos());
    return Rewind(plain);
}

} // namespace

bool TDesUtil::EntryptStream(QIODevice& plain, QIODevice& cipher, const QString& password) {
    bool ok = false;
    try {
        ok = Encrypt(plain, cipher, password);
    } catch (...) {
        // Exceptions from Qt or the allocator become a plain false result.
        ok = false;
    }
    // A failure leaves its reasons in this thread's OpenSSL error queue, where
    // other users of the library on this thread would find them.
    if (!ok)
        ERR_clear_error();
    return ok;
}

bool TDesUtil::DecryptStream(QIODevice& plain, QIODevice& cipher, const QString& password) {
    bool ok = false;
    try {
        ok = Decrypt(plain, cipher, password);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        ERR_clear_error();
        // Do not hand out a partly decrypted text.
        if (plain.isOpen() && !plain.isSequential() && plain.isWritable()) {
            // Emptied only where it can be truncated and rewound; other devices keep whatever was
            // written before the failure.
            CutOffAt(plain, 0);
            plain.seek(0);
        }
    }
    return ok;
}

void TDesUtil::SetKeyIterationsForTesting(int iterations) {
    // Zero and negative counts both store 0, which makes Iterations fall back to KeyIterations.
    IterationsOverride.store(iterations > 0 ? iterations : 0, std::memory_order_relaxed);
}

} // namespace Korvel
