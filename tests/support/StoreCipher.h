#pragma once
// A file's bytes encrypted as the option store encrypts its file: for tests
// and fuzz targets that write such files themselves. Empty when encrypting
// fails.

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

} // namespace TestUtils
