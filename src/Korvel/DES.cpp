/*
 * Implements single DES on 64-bit blocks and the padded ECB helpers built on it. TDesCipher
 * derives sixteen 48-bit round keys once, in its constructor, from the key's first eight bytes.
 * Crypt runs the initial permutation, sixteen Feistel rounds and the final permutation, using the
 * round keys in reverse order to decrypt. Blocks move between bytes and integers big-endian
 * through LoadBlock and StoreBlock. The text functions first reduce each character to its low byte
 * and turn the key text into eight bytes, and the hex functions wrap both.
 */
#include "Korvel/DES.h"

#include "Korvel/Error.h"

namespace Korvel {

namespace {

// ---------------------------------------------------------------- tables of FIPS 46-3
// Every permutation table lists, for each output bit from the first (most
// significant) on, the 1-based number of the input bit it takes.

// clang-format off
constexpr std::array<uint8_t, 64> InitialPermutation{
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of InitialPermutation, so the last step of Crypt undoes the first one around the
// sixteen rounds.
constexpr std::array<uint8_t, 64> FinalPermutation{
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41,  9, 49, 17, 57, 25};

// Widens the 32-bit half to 48 bits, the width of a round key, so that RoundFunction can XOR the
// two.
constexpr std::array<uint8_t, 48> Expansion{
    32,  1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32,  1};

constexpr std::array<uint8_t, 32> RoundPermutation{
    16,  7, 20, 21, 29, 12, 28, 17,  1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9, 19, 13, 30,  6, 22, 11,  4, 25};

// PC-1 drops the eight parity bits (8, 16, ..., 64) of the key.
constexpr std::array<uint8_t, 56> PermutedChoice1{
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12,  4};

// Picks 48 of the 56 bits of the joined C and D halves, giving one round key per round.
constexpr std::array<uint8_t, 48> PermutedChoice2{
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8, 16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// How far C and D rotate left before each round. The shifts add up to 28, so after the sixteenth
// round both halves are back where PC-1 left them.
constexpr std::array<uint8_t, 16> LeftShifts{1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each as four rows of sixteen columns.
constexpr uint8_t SBoxes[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};
// clang-format on

// The bits of `input` (inputBits wide, bit 1 the most significant) picked in
// the order of `table`.
template <size_t N> uint64_t Permute(uint64_t input, int inputBits, const std::array<uint8_t, N>& table) {
    // Each step shifts the collected bits left and appends one input bit. Position p of an
    // inputBits-wide value lies at shift inputBits - p, so with 64 bits position 1 is bit 63 and
    // position 64 is bit 0. The first table entry ends in the output's highest bit.
    uint64_t output = 0;
    for (const uint8_t position : table)
        output = (output << 1) | ((input >> (inputBits - position)) & 1u);
    return output;
}

uint32_t Rotate28(uint32_t half, int count) {
    // The bits pushed past bit 27 come back in through the right shift, and the mask clears what
    // the left shift moved above bit 27. With count 1, a half of 0x8000000 becomes 1.
    return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFu;
}

// The cipher function f(R, K) of one round.
uint32_t RoundFunction(uint32_t right, uint64_t subKey) {
    // The XOR yields eight 6-bit groups, the first in bits 47 to 42.
    const uint64_t mixed = Permute(right, 32, Expansion) ^ subKey;
    uint32_t substituted = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 reads at shift 42 and box 7 at shift 0. For six = 0b100101 (37), row = 2 | 1 = 3
        // and column = 0b0010 = 2, so entry 3 * 16 + 2 = 50 is used. Each box adds four bits,
        // filling the 32-bit result from the top down.
        const unsigned six = unsigned(mixed >> (42 - 6 * box)) & 0x3Fu;
        const unsigned row = ((six >> 4) & 2u) | (six & 1u); // bits 1 and 6
        const unsigned column = (six >> 1) & 0x0Fu;          // bits 2 to 5
        substituted = (substituted << 4) | SBoxes[box][row * 16 + column];
    }
    return uint32_t(Permute(substituted, 32, RoundPermutation));
}

// Big-endian: bytes[0] becomes the top eight bits, so bit 1 of the first byte is bit 1 of the
// block.
uint64_t LoadBlock(const uint8_t* bytes) {
    uint64_t block = 0;
    for (int i = 0; i < 8; ++i)
        block = (block << 8) | bytes[i];
    return block;
}

void StoreBlock(uint64_t block, uint8_t* bytes) {
    for (int i = 7; i >= 0; --i) {
        bytes[i] = uint8_t(block & 0xFFu);
        block >>= 8;
    }
}

// The low eight bits of each character.
QByteArray LowBytes(const QString& text) {
    // One byte per character, so the length is kept. U+0141 becomes byte 0x41.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xFFu);
    return bytes;
}

// Pads and encrypts without checking the last byte.
QByteArray EncryptPadded(const QByteArray& data, const QByteArray& key) {
    const TDesCipher cipher(key);
    // For n = 5 the padding is 3 bytes, and for n = 16 it is 8. The result is always a multiple of
    // 8 long, so the loop below never reads past the end.
    const int padding = 8 - int(data.size() % 8); // a full block when n is a multiple of 8
    QByteArray padded = data;
    padded.append(padding, char(padding));
    QByteArray result(padded.size(), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uint8_t*>(padded.constData());
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    // Each block is encrypted on its own (ECB), so equal plaintext blocks give equal ciphertext
    // blocks.
    for (qsizetype offset = 0; offset < padded.size(); offset += 8)
        cipher.EncryptBlock(in + offset, out + offset);
    return result;
}

[[noreturn]] void RaiseLastCharNull() {
    RaiseKorvelError(QStringLiteral("Error: the last char is NULL char."));
}

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Pairs of hexadecimal digits from the start; a trailing single digit is ignored.
QByteArray HexPairsToBytes(const QString& hex) {
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    // The condition i + 1 < size keeps only full pairs: with 5 digits, pairs start at 0 and 2 and
    // the fifth digit is skipped. A non-hex character raises through HexToInt.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        bytes.append(char(HexToInt(QStringView(hex).mid(i, 2)) & 0xFF));
    return bytes;
}

} // namespace

// ---------------------------------------------------------------- block cipher

TDesCipher::TDesCipher(const QByteArray& key) {
    // Zero-filled, so a key shorter than eight bytes leaves its missing bytes at 0. Bytes past the
    // eighth are not read.
    uint8_t keyBytes[8] = {};
    for (qsizetype i = 0; i < 8 && i < key.size(); ++i)
        keyBytes[i] = uint8_t(key.at(i));
    // PC-1 leaves 56 bits: the upper 28 form C and the lower 28 form D.
    const uint64_t permuted = Permute(LoadBlock(keyBytes), 64, PermutedChoice1);
    uint32_t c = uint32_t(permuted >> 28) & 0x0FFFFFFFu;
    uint32_t d = uint32_t(permuted) & 0x0FFFFFFFu;
    // The rotations accumulate: each round key comes from C and D rotated by the sum of the shifts
    // so far.
    for (size_t round = 0; round < 16; ++round) {
        c = Rotate28(c, LeftShifts[round]);
        d = Rotate28(d, LeftShifts[round]);
        FSubKeys[round] = Permute((uint64_t(c) << 28) | d, 56, PermutedChoice2);
    }
}

uint64_t TDesCipher::Crypt(uint64_t block, bool decrypt) const {
    const uint64_t permuted = Permute(block, 64, InitialPermutation);
    uint32_t left = uint32_t(permuted >> 32);
    uint32_t right = uint32_t(permuted);
    for (size_t round = 0; round < 16; ++round) {
        // Decryption runs the same network with the round keys taken from 15 down to 0, which is
        // the only difference between the two directions.
        const uint64_t subKey = FSubKeys[decrypt ? 15 - round : round];
        // One Feistel round: the new right half is the old left XOR f(old right, key), and the old
        // right becomes the new left.
        const uint32_t next = left ^ RoundFunction(right, subKey);
        left = right;
        right = next;
    }
    // The halves are swapped once more before the final permutation.
    return Permute((uint64_t(right) << 32) | left, 64, FinalPermutation);
}

void TDesCipher::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    StoreBlock(Crypt(LoadBlock(in), false), out);
}

void TDesCipher::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    StoreBlock(Crypt(LoadBlock(in), true), out);
}

// ---------------------------------------------------------------- bytes

QByteArray DesKeyFromText(const QString& key) {
    // left(8) cuts a longer key, and append adds 8 - size zero bytes. The key "ab" gives a, b and
    // six zero bytes.
    QByteArray bytes = LowBytes(key.left(8));
    bytes.append(8 - bytes.size(), '\0');
    return bytes;
}

QByteArray DesEncryptBytes(const QByteArray& data, const QByteArray& key) {
    // DesDecryptBytes strips trailing bytes of value 0 to 8, so a trailing zero byte would not
    // come back from decryption.
    if (!data.isEmpty() && data.back() == '\0')
        RaiseLastCharNull();
    return EncryptPadded(data, key);
}

QByteArray DesDecryptBytes(const QByteArray& data, const QByteArray& key) {
    const TDesCipher cipher(key);
    // A trailing partial block is dropped: 13 bytes decrypt as one block of 8.
    const qsizetype length = data.size() - data.size() % 8;
    QByteArray result(length, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uint8_t*>(data.constData());
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    for (qsizetype offset = 0; offset < length; offset += 8)
        cipher.DecryptBlock(in + offset, out + offset);
    qsizetype kept = result.size();
    // Strips the padding together with any data bytes of value 0 to 8 that end the plaintext.
    // Empty input, or input that is all padding, gives an empty result.
    while (kept > 0 && uint8_t(result.at(kept - 1)) <= 8)
        --kept;
    result.truncate(kept);
    return result;
}

QString DesEncryptBytesToHex(const QByteArray& data, const QByteArray& key) {
    return QString::fromLatin1(DesEncryptBytes(data, key).toHex());
}

QByteArray DesDecryptHexToBytes(const QString& hex, const QByteArray& key) {
    return DesDecryptBytes(HexPairsToBytes(hex), key);
}

// ---------------------------------------------------------------- texts

QString DesEncryptText(const QString& text, const QString& key) {
    // Only a character of code 0 is refused; one whose low eight bits are 0
    // (such as U+0100) is encrypted and later lost from the end on decryption.
    if (!text.isEmpty() && text.back().unicode() == 0)
        RaiseLastCharNull();
    // fromLatin1 maps each cipher byte to the character of the same code, so DesDecryptText
    // recovers the bytes exactly through LowBytes.
    return QString::fromLatin1(EncryptPadded(LowBytes(text), DesKeyFromText(key)));
}

QString DesDecryptText(const QString& text, const QString& key) {
    return QString::fromLatin1(DesDecryptBytes(LowBytes(text), DesKeyFromText(key)));
}

QString DesEncryptHex(const QString& text, const QString& key) {
    // All ciphertext characters are below 256, so LowBytes gives back exactly the cipher bytes
    // before hex encoding.
    return QString::fromLatin1(LowBytes(DesEncryptText(text, key)).toHex());
}

QString DesDecryptHex(const QString& hex, const QString& key) {
    // Decodes the hex straight to bytes, which skips the detour through characters that
    // DesDecryptText would take.
    return QString::fromLatin1(DesDecryptBytes(HexPairsToBytes(hex), DesKeyFromText(key)));
}

int HexToInt(QStringView text) {
    // Unsigned arithmetic wraps on overflow. Each digit moves the value four bits up, so only the
    // last eight digits survive; "1f" gives 1 * 16 + 15 = 31.
    uint32_t value = 0;
    for (const QChar c : text) {
        const int digit = HexDigitValue(c.unicode());
        if (digit < 0)
            RaiseKorvelError(QStringLiteral("Error: not a Hex String"));
        value = value * 16u + uint32_t(digit);
    }
    return int(value); // two's complement wrap (C++20)
}

} // namespace Korvel
