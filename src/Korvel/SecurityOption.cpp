/*
 * Loads and saves an option store's document through whole-file encryption, and encrypts single
 * string values with a second password. Open decrypts the file into a memory buffer with the file
 * password and parses it into FData; a missing file, a failed decryption, an empty result, a parse
 * failure or any exception all end in Reset instead. Save renders FData, encrypts it into a second
 * memory buffer and only then hands the bytes to SaveFileAtomically. Every error during a save is
 * caught, kept in FSaveError and logged, so Save itself never throws. Both passwords are joined
 * from their tables anew on every call.
 */
#include "Korvel/SecurityOption.h"

#include "Korvel/DES.h"
#include "Korvel/EncryptUtils.h"
#include "Korvel/Error.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <array>
#include <exception>

namespace Korvel {

namespace {

// The passwords are kept as tables of characters rather than as string
// literals and joined when needed.
constexpr std::array<char16_t, 44> FilePasswordChars{u'_', u'M', u'=', u'm', u'7', u'^', u'&', u'E', u'h', u'1', u'7',
                                                     u'7', u'V', u'u', u'=', u'A', u'E', u't', u'y', u'j', u'E', u'T',
                                                     u'0', u'C', u'F', u'F', u'm', u'0', u'x', u'N', u'V', u'n', u'2',
                                                     u'i', u'q', u'_', u'c', u'T', u'E', u'+', u'9', u'l', u'1', u'3'};

constexpr std::array<char16_t, 40> FieldPasswordChars{u'*', u'*', u'Y', u'G', u'b', u'_', u'd', u'V', u'N', u't',
                                                      u'_', u'e', u'B', u'E', u'y', u'd', u'l', u'L', u'+', u'-',
                                                      u'L', u'n', u'L', u'F', u'X', u'#', u'A', u'*', u'e', u'1',
                                                      u'@', u'W', u'v', u'k', u'_', u'&', u'c', u'3', u'&', u'7'};

// Reserving N first lets the N appends fill one allocation, so the result always has exactly N
// characters.
template <size_t N> QString Join(const std::array<char16_t, N>& chars) {
    QString text;
    text.reserve(qsizetype(N));
    for (const char16_t c : chars)
        text.append(QChar(c));
    return text;
}

// The message is the prefix, the file name, two spaces and the message; the file name is empty
// when GetFileName itself threw.
void LogSaveError(const QString& fileName, const QString& message) {
    TLogger::GetInstance()->Error(QStringLiteral("TSecurityOptionBase.Save ") + fileName + QStringLiteral("  ") +
                                  message);
}

} // namespace

QString TSecurityOptionBase::GetFilePassword() const {
    return Join(FilePasswordChars);
}

QString TSecurityOptionBase::GetFieldPassword() const {
    return Join(FieldPasswordChars);
}

// Open never throws: each failing path, including exceptions from GetFileName, DecryptStream or
// ParseDocument, ends in the Reset at the bottom.
void TSecurityOptionBase::Open() {
    try {
        const QString fileName = GetFileName();
        if (!QFileInfo::exists(fileName)) {
            Reset();
            return;
        }
        // Decrypted bytes land in content through the QBuffer; on any failure content is cleared,
        // so output from a decryption that stopped halfway is never parsed.
        QByteArray content;
        {
            // Closed again before Reset may replace the file.
            QFile file(fileName);
            QBuffer plain(&content);
            if (!file.open(QIODevice::ReadOnly) || !plain.open(QIODevice::ReadWrite) ||
                !TDesUtil::DecryptStream(plain, file, GetFilePassword()))
                content.clear();
        }
        // ParseDocument returning false, for example when the text is not a JSON object, falls
        // through to Reset just like an empty result does.
        if (!content.isEmpty() && ParseDocument(content, FData))
            return;
    } catch (...) {
    }
    Reset();
}

// fileName is declared outside the try so the log line can still name the file when a later step
// throws.
void TSecurityOptionBase::Save() {
    QString fileName;
    // Cleared first, so SaveError reports only on this call.
    FSaveError.clear();
    try {
        fileName = GetFileName();
        QByteArray plainBytes = RenderDocument(FData);
        QByteArray cipherBytes;
        QBuffer plain(&plainBytes);
        QBuffer cipher(&cipherBytes);
        // A failed open or encryption raises a Korvel error, which the first catch turns into
        // FSaveError; nothing on disk has been touched at that point.
        if (!plain.open(QIODevice::ReadOnly) || !cipher.open(QIODevice::ReadWrite) ||
            !TDesUtil::EntryptStream(plain, cipher, GetFilePassword()))
            RaiseKorvelError(QStringLiteral("Cannot encrypt the options."));
        cipher.close();
        // The file is replaced only after encryption succeeded, so an encryption failure keeps the
        // previous file as it was.
        SaveFileAtomically(fileName, cipherBytes, /*ownerOnly*/ true);
    } catch (const Exception& e) {
        FSaveError = e.Message();
    } catch (const std::exception& e) {
        FSaveError = QString::fromLocal8Bit(e.what());
    } catch (...) {
        FSaveError = QStringLiteral("UnKnown Error.");
    }
    if (!FSaveError.isEmpty())
        LogSaveError(fileName, FSaveError);
}

QString TSecurityOptionBase::EncryptValue(const QString& value) const {
    try {
        // The key comes from the field password text; any exception gives the empty text, the same
        // result the header gives for other failures.
        return DesEncryptBytesToHex(value.toUtf8(), DesKeyFromText(GetFieldPassword()));
    } catch (...) {
        return QString();
    }
}

QString TSecurityOptionBase::DecryptValue(const QString& hex) const {
    try {
        const QByteArray bytes = DesDecryptHexToBytes(hex, DesKeyFromText(GetFieldPassword()));
        // A leading U+FEFF is part of the value, not a byte-order mark.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        // Invalid UTF-8 sets hasError, and the empty text is returned then rather than text with
        // replacement characters in it.
        const QString text = decoder.decode(bytes);
        return decoder.hasError() ? QString() : text;
    } catch (...) {
        return QString();
    }
}

} // namespace Korvel
