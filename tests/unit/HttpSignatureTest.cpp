/*
 * Tests request signing. Parameters are sorted into one name=value&... source, and an MD5 digest
 * of that source with &key= and a secret appended is the signature. A random ten-character nonce
 * is built as well. Expected digests are computed here with QCryptographicHash, so the result is
 * checked against a separate implementation.
 */
#include "Korvel/HttpSignature.h"
#include "Korvel/HttpUtils.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Korvel;

namespace {

// Keeps the given insertion order, so a case can show that the sorting, not the order the pairs
// were added, decides the source.
TParamHeaders List(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    TParamHeaders list;
    for (const auto& [name, value] : pairs)
        list.Add(QString::fromUtf8(name), QString::fromUtf8(value));
    return list;
}

// MD5 written out here, not with the code under test.
QString Md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace

// Whole name=value texts are compared by code unit. 'a1=x' comes before 'a=x' because '1' (0x31)
// is below '=' (0x3D), and 'Z' (0x5A) comes before 'a' (0x61). Values are joined as they are,
// without URL encoding, so the space and the UTF-8 character stay raw.
TEST(SortSignatureSource, OrdinalOrderOfWholeTexts) {
    const struct {
        TParamHeaders list;
        const char* source;
    } cases[] = {
        {List({{"b", "2"}, {"a", "1"}}), "a=1&b=2"},
        {List({{"a", "x"}, {"a1", "x"}}), "a1=x&a=x"}, // '1' sorts before '='
        {List({{"a", "1"}, {"Z", "1"}}), "Z=1&a=1"},   // upper case first
        {List({{"k", "x y"}, {"j", "\xC3\xA4"}}), "j=\xC3\xA4&k=x y"}, // raw values
        {List({}), ""},
    };
    TSortSignatureSource sorter;
    for (const auto& c : cases)
        EXPECT_EQ(sorter.SortUriSource(c.list), QString::fromUtf8(c.source));
}

// The key is appended as &key=<key> after the source, which is left as given. A source of only
// whitespace, or an empty key, gives an empty string instead of a digest.
TEST(MD5Signature, DigestOfSourceAndKey) {
    TMD5Signature md5;
    EXPECT_EQ(md5.Signature("a=1&b=2", "secret"), Md5Upper("a=1&b=2&key=secret"));
    EXPECT_EQ(md5.Signature(" a=1 ", "secret"), Md5Upper(" a=1 &key=secret")) << "the source is used untrimmed";
    EXPECT_EQ(md5.Signature(QString::fromUtf8("j=\xC3\xA4"), "s"), Md5Upper("j=\xC3\xA4&key=s"));
    EXPECT_EQ(md5.Signature(" \t\r\n", "secret"), "");
    EXPECT_EQ(md5.Signature("a=1", ""), "");
}

TEST(Signature, SecretComesBackFromItsScrambledForm) {
    EXPECT_EQ(TSignature::Secret(), PAGORA_SIGN_SECRET);
    TSignature signature;
    const TParamHeaders list = List({{"b", "2"}, {"a", "1"}});
    // This runs the whole path: sort the list, append the compiled-in secret, then digest.
    EXPECT_EQ(signature.SignatureURI(list), Md5Upper(QByteArray("a=1&b=2&key=") + PAGORA_SIGN_SECRET));
    // The signature must be 32 upper-case hex digits.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(signature.SignatureURI(list)).hasMatch());
}

TEST(Signature, NonceOfTenAlphanumerics) {
    TSignature signature;
    const QString nonce = signature.BuildRandcode();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{10}$").match(nonce).hasMatch()) << nonce.toStdString();
    // Two equal nonces are possible but unlikely, with 62^10 (about 8.4e17) possible values.
    EXPECT_NE(signature.BuildRandcode(), nonce);
}
