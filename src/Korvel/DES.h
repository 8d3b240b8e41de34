#pragma once
// DES (FIPS 46-3) in ECB mode, used to encrypt single values of the option
// stores as lower-case hexadecimal text.
//
// Bits are numbered as in the standard: bit 1 of a byte is its most
// significant bit. Keys are eight bytes; DES ignores the lowest bit of each
// (the parity bit). A key text gives its key bytes from the low eight bits of
// its first eight characters; a shorter key (text or bytes) is filled up with
// zero bytes, a longer one is cut after eight.
//
// Padding on encryption, by the length n of the data: n a multiple of 8 ->
// eight bytes of value 8; otherwise 8 - n mod 8 bytes of that value. On
// decryption every trailing byte of value 0 to 8 is removed (not only the
// padding), and a trailing partial block is ignored.
//
// Errors raise EKorvelError: "Error: the last char is NULL char." for data
// ending in code 0, "Error: not a Hex String" for a hex text with a character
// other than 0-9, A-F and a-f.
//
// Nothing here keeps state between calls; any thread may call any function.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace Korvel {

// One DES key with its sixteen round keys, for encrypting or decrypting
// single 8-byte blocks.
class TDesCipher {
public:
    // The first eight bytes of `key`, filled up with zero bytes.
    explicit TDesCipher(const QByteArray& key);

    void EncryptBlock(const uint8_t* in, uint8_t* out) const;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const;

private:
    uint64_t Crypt(uint64_t block, bool decrypt) const;

    std::array<uint64_t, 16> FSubKeys{};
};

// The key bytes of a key text: the low eight bits of each of its first eight
// characters, filled up with zero bytes.
QByteArray DesKeyFromText(const QString& key);

// The text functions work on the low eight bits of each character
// (characters beyond code 255 lose their higher bits) and give back
// characters of codes 0 to 255.
QString DesEncryptText(const QString& text, const QString& key);
QString DesDecryptText(const QString& text, const QString& key);
// DesEncryptText written as two lower-case hexadecimal digits per character.
QString DesEncryptHex(const QString& text, const QString& key);
// Pairs of hexadecimal digits (upper or lower case; a trailing single digit
// is ignored) turned into characters, then DesDecryptText.
QString DesDecryptHex(const QString& hex, const QString& key);

// The same on bytes, for data that is not a byte-per-character text (UTF-8).
// DesEncryptBytes raises for data ending in a zero byte.
QByteArray DesEncryptBytes(const QByteArray& data, const QByteArray& key);
QByteArray DesDecryptBytes(const QByteArray& data, const QByteArray& key);
QString DesEncryptBytesToHex(const QByteArray& data, const QByteArray& key);
QByteArray DesDecryptHexToBytes(const QString& hex, const QByteArray& key);

// The value of a hexadecimal text (0 for the empty text). Computed modulo
// 2^32 and returned as a signed 32-bit number, so "ffffffff" gives -1 and
// longer texts keep their last eight digits.
int HexToInt(QStringView text);

} // namespace Korvel
