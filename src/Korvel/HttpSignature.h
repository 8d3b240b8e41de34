#pragma once
// Request signing: a random nonce and an MD5 signature over all parameters,
// keyed with a secret shared with the service.

#include <QString>

namespace Korvel {

class TParamHeaders;

// MD5 over source + "&key=" + secret, as 32 upper-case hexadecimal digits;
// empty when the (trimmed) source or the secret is empty.
class TMD5Signature {
public:
    QString Signature(const QString& ASource, const QString& ASecret) const;
};

// The canonical text of a parameter list: "name=value" texts (raw values),
// sorted by ordinal comparison of UTF-16 code units, joined by "&".
class TSortSignatureSource {
public:
    QString SortUriSource(const TParamHeaders& AHeaders) const;
};

class TSignature {
public:
    // A 10-character nonce of A-Z, a-z and 0-9.
    QString BuildRandcode() const;
    QString SignatureURI(const TParamHeaders& AHeaders) const;

    // The shared secret, derived from its scrambled form on each call.
    static QString Secret();

private:
    TMD5Signature FSignature;
    TSortSignatureSource FSortSource;
};

} // namespace Korvel
