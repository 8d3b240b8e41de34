#pragma once
// A file's bytes encrypted and decrypted as the option store does it with its
// file: for tests and fuzz targets that write or read such files themselves.
// Empty when the cipher fails (for decrypting: a wrong password or a damaged
// file).

#include "Korvel/EncryptUtils.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <optional>

namespace TestUtils {

// Runs one direction of the store's cipher over ABytes.
template <typename TCipher> std::optional<QByteArray> RunStoreCipher(const QByteArray& ABytes, TCipher ACipher) {
    QByteArray in = ABytes;
    QByteArray out;
    QBuffer source(&in);
    QBuffer target(&out);
    source.open(QIODevice::ReadOnly);
    target.open(QIODevice::ReadWrite);
    if (!ACipher(source, target))
        return std::nullopt;
    return out;
}

inline std::optional<QByteArray> EncryptAsStore(const QByteArray& APlain, const QString& APassword) {
    return RunStoreCipher(APlain, [&](QBuffer& plain, QBuffer& cipher) {
        return Korvel::TDesUtil::EntryptStream(plain, cipher, APassword);
    });
}

inline std::optional<QByteArray> DecryptAsStore(const QByteArray& ACipher, const QString& APassword) {
    return RunStoreCipher(ACipher, [&](QBuffer& cipher, QBuffer& plain) {
        return Korvel::TDesUtil::DecryptStream(plain, cipher, APassword);
    });
}

} // namespace TestUtils
