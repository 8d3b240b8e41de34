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

inline std::optional<QByteArray> EncryptAsStore(const QByteArray& APlain, const QString& APassword) {
    QByteArray in = APlain;
    QByteArray out;
    QBuffer plain(&in);
    QBuffer cipher(&out);
    plain.open(QIODevice::ReadOnly);
    cipher.open(QIODevice::ReadWrite);
    if (!Korvel::TDesUtil::EntryptStream(plain, cipher, APassword))
        return std::nullopt;
    return out;
}

inline std::optional<QByteArray> DecryptAsStore(const QByteArray& ACipher, const QString& APassword) {
    QByteArray in = ACipher;
    QByteArray out;
    QBuffer cipher(&in);
    QBuffer plain(&out);
    cipher.open(QIODevice::ReadOnly);
    plain.open(QIODevice::ReadWrite);
    if (!Korvel::TDesUtil::DecryptStream(plain, cipher, APassword))
        return std::nullopt;
    return out;
}

} // namespace TestUtils
