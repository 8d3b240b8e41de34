/*
 * Turns a parameter list into its MD5 signature: the pairs are sorted into canonical text, then
 * hashed together with the shared secret. The secret is rebuilt from its scrambled table on every
 * call, so nothing else holds it.
 */
#include "Korvel/HttpSignature.h"

#include "Korvel/HttpTypes.h"
#include "Korvel/SignSecret.h"
#include "Korvel/SystemUtils.h"

#include <algorithm>

namespace Korvel {

QString TMD5Signature::Signature(const QString& ASource, const QString& ASecret) const {
    // Every code unit at or below 0x20 counts as blank, and an empty source counts as blank too,
    // so both give an empty signature.
    const bool blankSource = std::all_of(ASource.cbegin(), ASource.cend(), [](QChar c) { return c.unicode() <= 0x20; });
    if (blankSource || ASecret.isEmpty())
        return QString();
    return MD5Hex(ASource + QStringLiteral("&key=") + ASecret);
}

QString TSortSignatureSource::SortUriSource(const TParamHeaders& AHeaders) const {
    QStringList texts;
    for (int i = 0; i < AHeaders.GetCount(); ++i)
        texts << AHeaders.GetPairs(i).Header + QLatin1Char('=') + AHeaders.GetPairs(i).Value;
    // QString's operator< compares UTF-16 code units, without locale.
    std::sort(texts.begin(), texts.end());
    return texts.join(QLatin1Char('&'));
}

QString TSignature::BuildRandcode() const { return RandomString(10); }

QString TSignature::SignatureURI(const TParamHeaders& AHeaders) const {
    return FSignature.Signature(FSortSource.SortUriSource(AHeaders), Secret());
}

QString TSignature::Secret() {
    constexpr int length = int(std::size(ScrambledSignSecret));
    QString secret(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        // Each position loses i/4+1: positions 0 to 3 lose 1, positions 4 to 7 lose 2, and so on.
        const char16_t unit = char16_t(ScrambledSignSecret[i] - (i / 4 + 1));
        QChar c(unit);
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = c.toLower();
        // The table is stored back to front: unit 0 becomes the last character.
        secret[length - 1 - i] = c;
    }
    return secret;
}

} // namespace Korvel
