/*
 * Tests the Korvel DES code at three levels. TDesCipher's single blocks are checked against fixed
 * known answers and against OpenSSL's DES-ECB on random keys and blocks. Whole byte messages with
 * padding are compared with OpenSSL's padded ECB and decrypted back. The text and hex wrappers are
 * checked for what a round trip loses, how a key is taken from text, which hex input is accepted,
 * and HexToInt. Errors are compared by message through ErrorOf. The OpenSSL comparisons skip
 * themselves when DES-ECB cannot be fetched.
 */
#include "Korvel/DES.h"
#include "Korvel/Error.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <ostream>
#include <random>
#include <vector>

using namespace Korvel;

// Readable failure messages for texts.

namespace {

// Every literal passed here has an even count of valid hex digits, so each gives whole bytes.
QByteArray Hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Each byte becomes the character with the same code (0 to 255). This lets byte data go through
// the text functions and compare equal.
QString Latin1(const QByteArray& bytes) {
    return QString::fromLatin1(bytes);
}

std::string Show(const QString& text) {
    std::string shown;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            shown += char(c.unicode());
        else
            shown += "\\u{" + QString::number(c.unicode(), 16).toStdString() + "}";
    }
    return shown;
}

// The message of the EKorvelError that `call` raises, or "(no error)".
template <class TCall> QString ErrorOf(TCall call) {
    // Only EKorvelError is caught. Any other exception escapes and fails the test instead of
    // giving a message.
    try {
        call();
    } catch (const EKorvelError& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// ---------------------------------------------------------------- the block cipher

struct TKnownAnswer {
    // Each field is 16 upper-case hex digits, one 8-byte block, because the test compares with
    // toHex().toUpper().
    const char* Key;
    const char* Plain;
    const char* Cipher;
};

// Published test vectors: the worked example found in most DES tutorials,
// entries of the NBS/NIST validation sets (variable plaintext, variable key,
// substitution tables) and the classic "Now is t" block.
const TKnownAnswer KnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
};

// Decryption starts from the expected cipher text, not from the block just encrypted. A wrong
// encryption therefore cannot be hidden by a decryption that undoes it. The out buffer is reused
// because each call writes all 8 bytes.
TEST(DesBlock, KnownAnswersBothWays) {
    for (const TKnownAnswer& v : KnownAnswers) {
        SCOPED_TRACE(std::string(v.Key) + " / " + v.Plain);
        const TDesCipher cipher(Hex(v.Key));
        const QByteArray plain = Hex(v.Plain);
        const QByteArray expected = Hex(v.Cipher);
        QByteArray out(8, '\0');
        cipher.EncryptBlock(reinterpret_cast<const uint8_t*>(plain.constData()),
                            reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out.toHex().toUpper(), QByteArray(v.Cipher));
        cipher.DecryptBlock(reinterpret_cast<const uint8_t*>(expected.constData()),
                            reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out.toHex().toUpper(), QByteArray(v.Plain));
    }
}

// OpenSSL's DES-ECB. On OpenSSL 3 DES lives in the legacy provider; without
// it the comparison tests are skipped.
class OpenSslDes {
public:
    // Both providers are loaded by hand because in OpenSSL 3, loading any provider explicitly
    // stops the default one from loading on its own. The cipher is fetched only when both loads
    // work. Otherwise FCipher stays null and Available reports false.
    OpenSslDes() {
        FLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
        FDefault = OSSL_PROVIDER_load(nullptr, "default");
        if (FLegacy && FDefault)
            FCipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    }
    ~OpenSslDes() {
        // The cipher is freed before the providers it came from are unloaded.
        EVP_CIPHER_free(FCipher);
        if (FLegacy)
            OSSL_PROVIDER_unload(FLegacy);
        if (FDefault)
            OSSL_PROVIDER_unload(FDefault);
    }
    // Copies are deleted because a copy would free the cipher and unload the providers a second
    // time.
    OpenSslDes(const OpenSslDes&) = delete;
    OpenSslDes& operator=(const OpenSslDes&) = delete;

    bool Available() const { return FCipher != nullptr; }

    // With `padding`, PKCS#7 padding on encryption (none on decryption).
    QByteArray Run(const QByteArray& key, const QByteArray& data, bool encrypt, bool padding) const {
        // The buffer leaves 16 spare bytes, more than one padding block. The && chain stops at the
        // first step that fails, and the context is freed either way. The key must hold 8 bytes,
        // since the cipher decides how many are read. ECB takes no IV, hence the null.
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        QByteArray out(data.size() + 16, '\0');
        int written = 0;
        int last = 0;
        const bool ok =
            EVP_CipherInit_ex(context, FCipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, padding ? 1 : 0) == 1 &&
            EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                             reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) == 1 &&
            EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last) == 1;
        EVP_CIPHER_CTX_free(context);
        EXPECT_TRUE(ok) << "OpenSSL DES-ECB failed";
        // Only the bytes written by Update and Final are kept, which is nothing if the first step
        // failed.
        out.truncate(written + last);
        return out;
    }

private:
    OSSL_PROVIDER* FLegacy = nullptr;
    OSSL_PROVIDER* FDefault = nullptr;
    EVP_CIPHER* FCipher = nullptr;
};

QByteArray RandomBytes(std::mt19937& random, int count) {
    QByteArray bytes(count, '\0');
    for (char& b : bytes)
        b = char(random() & 0xFFu);
    return bytes;
}

TEST(DesBlock, MatchesOpenSslOnRandomKeysAndBlocks) {
    const OpenSslDes openssl;
    if (!openssl.Available())
        GTEST_SKIP() << "OpenSSL's legacy provider (DES) is not available";
    std::mt19937 random(20240307u);
    // ASSERT stops at the first mismatch and prints the key in hex, so it can be added to the
    // known answers.
    for (int i = 0; i < 3000; ++i) {
        const QByteArray key = RandomBytes(random, 8);
        const QByteArray block = RandomBytes(random, 8);
        const TDesCipher cipher(key);
        QByteArray ours(8, '\0');
        cipher.EncryptBlock(reinterpret_cast<const uint8_t*>(block.constData()),
                            reinterpret_cast<uint8_t*>(ours.data()));
        ASSERT_EQ(ours.toHex(), openssl.Run(key, block, true, false).toHex()) << "key " << key.toHex().constData();
        // Decrypting a random block must agree as well, not only undo our own encryption.
        cipher.DecryptBlock(reinterpret_cast<const uint8_t*>(block.constData()),
                            reinterpret_cast<uint8_t*>(ours.data()));
        ASSERT_EQ(ours.toHex(), openssl.Run(key, block, false, false).toHex()) << "key " << key.toHex().constData();
    }
}

// The padding rule equals PKCS#7 for 8-byte blocks, so whole messages can be
// compared with OpenSSL's padded DES-ECB as well.
TEST(DesBytes, MatchOpenSslPaddedEcbAndDecryptBack) {
    const OpenSslDes openssl;
    if (!openssl.Available())
        GTEST_SKIP() << "OpenSSL's legacy provider (DES) is not available";
    std::mt19937 random(77u);
    for (int i = 0; i < 600; ++i) {
        const QByteArray key = RandomBytes(random, 8);
        // Lengths run from 0 to 40, which covers the empty message, lengths that are a multiple of
        // 8 (which get a full padding block) and partial blocks.
        QByteArray data = RandomBytes(random, int(random() % 41));
        // A last byte of zero is replaced because the encrypt functions refuse data ending in code
        // 0.
        if (!data.isEmpty() && data.back() == '\0')
            data.back() = 'z';
        SCOPED_TRACE("data " + data.toHex().toStdString());
        const QByteArray ours = DesEncryptBytes(data, key);
        ASSERT_EQ(ours.toHex(), openssl.Run(key, data, true, true).toHex());
        // Text and byte interfaces agree for byte-per-character texts.
        ASSERT_EQ(DesEncryptBytesToHex(data, key), DesEncryptHex(Latin1(data), Latin1(key)));

        // Decryption strips every trailing byte of code 0 to 8, not only the padding. So data
        // ending "a\0\x05" comes back as "a": the 5 goes, then the 0.
        QByteArray expectedBack = data;
        while (!expectedBack.isEmpty() && uint8_t(expectedBack.back()) <= 8)
            expectedBack.chop(1);
        ASSERT_EQ(DesDecryptBytes(ours, key).toHex(), expectedBack.toHex());
        ASSERT_EQ(DesDecryptHexToBytes(QString::fromLatin1(ours.toHex()), key).toHex(), expectedBack.toHex());
    }
}

// ---------------------------------------------------------------- text and hex

const QString Key0123 = Latin1(Hex("0123456789ABCDEF"));

TEST(DesText, KnownAnswersThroughTheTextFunctions) {
    // "Now is t" is one block; the padding adds a full block of code 8.
    EXPECT_EQ(DesEncryptHex(QStringLiteral("Now is t"), Key0123), QStringLiteral("3fa40e8a984d4815086f9a1d74c94d4e"));
    EXPECT_EQ(DesEncryptHex(QString(), Key0123), QStringLiteral("086f9a1d74c94d4e"));
    // Four characters plus four padding bytes make one block.
    EXPECT_EQ(DesEncryptHex(QStringLiteral("Now "), Key0123), QStringLiteral("c3171b76909065e7"));
    EXPECT_EQ(DesEncryptText(QString(), Key0123), Latin1(Hex("086f9a1d74c94d4e")));
    EXPECT_EQ(DesDecryptText(Latin1(Hex("c3171b76909065e7")), Key0123), QStringLiteral("Now "));
}

struct TRoundTripCase {
    const char* Name;
    QString Text;
    // 16 hex digits per 8-byte block.
    int HexDigits;
    QString Back;
};

// Up to seven characters fit in one block, while eight need two because a full padding block is
// added. Sixteen characters, as in the padding-like case, need three. Trailing codes 1 to 8 are
// lost, but tab (9), leading codes and an inner code 0 survive. A character above 255 keeps its
// low byte, so U+20AC becomes U+00AC. U+0100 becomes code 0 at the end and is then stripped.
TEST(DesText, RoundTripsAndWhatIsLost) {
    const QString eight = QStringLiteral("12345678");
    const TRoundTripCase cases[] = {
        {"empty", QString(), 16, QString()},
        {"short", QStringLiteral("abc"), 16, QStringLiteral("abc")},
        {"seven", QStringLiteral("1234567"), 16, QStringLiteral("1234567")},
        {"exactly eight", eight, 32, eight},
        {"nine", QStringLiteral("123456789"), 32, QStringLiteral("123456789")},
        {"ends in code 1", QStringLiteral("abc\x01"), 16, QStringLiteral("abc")},
        {"ends in codes 8 and 5", QStringLiteral("abc\x08\x05"), 16, QStringLiteral("abc")},
        {"eight then a padding-like block", eight + QString(8, QChar(8)), 48, eight},
        {"code 9 is kept", QStringLiteral("a\tb\t"), 16, QStringLiteral("a\tb\t")},
        {"leading control codes are kept", QStringLiteral("\x01\x02x"), 16, QStringLiteral("\x01\x02x")},
        {"code 0 inside is kept", QString::fromLatin1("a\0b", 3), 16, QString::fromLatin1("a\0b", 3)},
        {"Latin-1 survives", QStringLiteral("s\u00FC\u00DF"), 16, QStringLiteral("s\u00FC\u00DF")},
        {"above 255 keeps the low eight bits", QStringLiteral("x\u20AC\u4E2D"), 16, QStringLiteral("x\u00AC\u002D")},
        {"U+0100 at the end becomes code 0 and is lost", QStringLiteral("x\u0100"), 16, QStringLiteral("x")},
    };
    // Hex output uses lower-case digits only.
    const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]*$"));
    for (const TRoundTripCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString hex = DesEncryptHex(c.Text, QStringLiteral("k3y-Text"));
        EXPECT_EQ(hex.size(), c.HexDigits);
        EXPECT_TRUE(lowerHex.match(hex).hasMatch()) << hex.toStdString();
        EXPECT_EQ(Show(DesDecryptHex(hex, QStringLiteral("k3y-Text"))), Show(c.Back));

        // The text form holds the cipher bytes as characters 0 to 255, half as many as the hex
        // digits.
        const QString text = DesEncryptText(c.Text, QStringLiteral("k3y-Text"));
        EXPECT_EQ(text.size(), c.HexDigits / 2);
        for (const QChar ch : text)
            EXPECT_LE(ch.unicode(), 255);
        EXPECT_EQ(Show(DesDecryptText(text, QStringLiteral("k3y-Text"))), Show(c.Back));
    }
}

TEST(DesText, TextEndingInCodeZeroIsRefused) {
    // Every encrypt form refuses a text or byte array whose last code is 0, including a
    // one-character text. A code 0 elsewhere is accepted, as the round trips show.
    const QString message = QStringLiteral("Error: the last char is NULL char.");
    const QString endsInNull = QString::fromLatin1("abc\0", 4);
    EXPECT_EQ(ErrorOf([&] { DesEncryptText(endsInNull, Key0123); }), message);
    EXPECT_EQ(ErrorOf([&] { DesEncryptHex(endsInNull, Key0123); }), message);
    EXPECT_EQ(ErrorOf([&] { DesEncryptHex(QString(1, QChar(0)), Key0123); }), message);
    EXPECT_EQ(ErrorOf([&] { DesEncryptBytes(QByteArray("abc\0", 4), Hex("0123456789ABCDEF")); }), message);
}

struct TKeyCase {
    const char* Name;
    QString A;
    QString B;
    // Same tells whether the two keys must give identical cipher text and decrypt each other's
    // output.
    bool Same;
};

// The key is the low byte of each of the first eight characters, with zero bytes after a short
// text. DES ignores the lowest bit of each key byte. So 'h' (0x68) and 'i' (0x69) give the same
// key while 'j' (0x6A) does not, and 0x01 equals 0x00, 0x23 equals 0x22, and so on. A blank is
// 0x20, not zero, so "ab" plus blanks is another key.
TEST(DesText, KeyIsTheLowBytesOfTheFirstEightCharacters) {
    const TKeyCase cases[] = {
        {"short keys are filled with zero bytes", QStringLiteral("ab"), QString::fromLatin1("ab\0\0\0\0\0\0", 8), true},
        {"the empty key is eight zero bytes", QString(), QString(8, QChar(0)), true},
        {"characters after the eighth do not count", QStringLiteral("abcdefghXYZ"), QStringLiteral("abcdefgh"), true},
        {"only the low eight bits count", QStringLiteral("\u0141bcdefgh"), QStringLiteral("Abcdefgh"), true},
        {"parity bits are ignored", QStringLiteral("abcdefgh"), QStringLiteral("abcdefgi"), true},
        {"parity bits of every byte", Key0123, Latin1(Hex("0022446688AACCEE")), true},
        {"other key bits count", QStringLiteral("abcdefgh"), QStringLiteral("abcdefgj"), false},
        {"a short key differs from a filled-with-blanks one", QStringLiteral("ab"), QStringLiteral("ab      "), false},
    };
    const QString text = QStringLiteral("some value");
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DesEncryptHex(text, c.A) == DesEncryptHex(text, c.B), c.Same);
        EXPECT_EQ(DesDecryptHex(DesEncryptHex(text, c.A), c.B) == text, c.Same);
    }
    // U+0141 keeps its low byte 0x41, 'A', and the characters after the eighth are cut off.
    EXPECT_EQ(DesKeyFromText(QStringLiteral("ab")), QByteArray("ab\0\0\0\0\0\0", 8));
    EXPECT_EQ(DesKeyFromText(QStringLiteral("\u0141bcdefghij")), QByteArray("Abcdefgh"));
}

TEST(DesText, HexInputRules) {
    const QString key = QStringLiteral("hexrules");
    const QString hex = DesEncryptHex(QStringLiteral("secret"), key);
    // Six characters fit in one block, so the hex is 16 digits.
    ASSERT_EQ(hex.size(), 16);
    struct TCase {
        const char* Name;
        QString Hex;
        QString Expected;
    };
    // Digits are read in pairs, case-insensitively. An odd last character is dropped without being
    // checked. Digits after the last whole block of 16 are ignored, so input shorter than a block
    // decrypts to an empty text.
    const TCase accepted[] = {
        {"as written", hex, QStringLiteral("secret")},
        {"upper-case digits", hex.toUpper(), QStringLiteral("secret")},
        {"odd length: last digit ignored", hex + QStringLiteral("f"), QStringLiteral("secret")},
        {"odd length: last character not even looked at", hex + QStringLiteral("z"), QStringLiteral("secret")},
        {"trailing partial block ignored", hex + QStringLiteral("0a1b2c"), QStringLiteral("secret")},
        {"empty", QString(), QString()},
        {"single digit", QStringLiteral("7"), QString()},
        {"less than a block", QStringLiteral("00112233"), QString()},
    };
    for (const TCase& c : accepted) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DesDecryptHex(c.Hex, key), c.Expected);
    }

    const QString notHex = QStringLiteral("Error: not a Hex String");
    // Any non-hex character among the digits that are read is refused, and so are blanks, a sign,
    // full-width digits and a "0x" prefix. The byte-key form gives the same message.
    const QString refused[] = {
        QStringLiteral("zz"),
        hex.left(14) + QStringLiteral("0g"),
        QStringLiteral(" ") + hex + QStringLiteral(" "),
        QStringLiteral("-1"),
        QStringLiteral("\uFF10\uFF11"), // full-width digits
        QStringLiteral("0x") + hex,
    };
    for (const QString& h : refused) {
        SCOPED_TRACE(Show(h));
        EXPECT_EQ(ErrorOf([&] { DesDecryptHex(h, key); }), notHex);
        EXPECT_EQ(ErrorOf([&] { DesDecryptHexToBytes(h, key.toLatin1()); }), notHex);
    }
}

TEST(DesText, HexToInt) {
    struct TCase {
        QString Text;
        int Value;
    };
    // Empty text gives 0 and case is ignored. Values wrap modulo 2^32, so "ffffffff" gives -1 and
    // "123456789" keeps its low eight digits.
    const TCase values[] = {
        {QString(), 0},
        {QStringLiteral("0"), 0},
        {QStringLiteral("9"), 9},
        {QStringLiteral("ff"), 255},
        {QStringLiteral("FF"), 255},
        {QStringLiteral("1a2B"), 0x1A2B},
        {QStringLiteral("007f"), 127},
        {QStringLiteral("7fffffff"), 2147483647},
        {QStringLiteral("ffffffff"), -1},
        {QStringLiteral("123456789"), 0x23456789}, // modulo 2^32
    };
    for (const TCase& c : values)
        EXPECT_EQ(HexToInt(c.Text), c.Value) << Show(c.Text);

    // Only ASCII hex digits are accepted, with no sign or blank at either end.
    const QString refused[] = {QStringLiteral("g"),     QStringLiteral(" 1"), QStringLiteral("-1"),
                               QStringLiteral("+1"),    QStringLiteral("1 "), QStringLiteral("\uFF10"),
                               QStringLiteral("\u00E9")};
    for (const QString& t : refused)
        EXPECT_EQ(ErrorOf([&] { HexToInt(t); }), QStringLiteral("Error: not a Hex String")) << Show(t);
}

} // namespace
