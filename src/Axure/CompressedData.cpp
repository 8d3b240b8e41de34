#include "Axure/CompressedData.h"

#include "Korvel/Error.h"
#include "Korvel/LendingPool.h"

#include <cmath>
#include <libdeflate.h>
#include <zlib.h>

namespace {

// Raw Deflate data, as a ZIP entry holds it: no zlib header or trailer.
constexpr int RawDeflateWindowBits = -15;

libdeflate_compressor* NewCompressor() {
    return libdeflate_alloc_compressor(TCompressedData::Level);
}

// Making a compressor costs more than compressing a small file.
using TCompressorPool = Korvel::TLendingPool<libdeflate_compressor, NewCompressor, libdeflate_free_compressor>;

TCompressorPool& Compressors() {
    static TCompressorPool pool;
    return pool;
}

// Below this size the entropy of a file says little, and it costs little.
constexpr qint64 SmallestJudged = 4096;
// Larger data is judged by this many pieces spread over it.
constexpr qint64 SamplePiece = 4096;
constexpr int SamplePieces = 64;
// Bits a byte: what Huffman coding could save is under 0.6 %.
constexpr double IncompressibleBits = 7.95;

// The order-0 entropy in bits a byte, with the Miller-Madow correction: the
// plain estimate of a few thousand random bytes falls short of 8 bits.
double EntropyOf(const quint64 (&ACounts)[256], quint64 ATotal) {
    double sum = 0;
    int seen = 0;
    for (const quint64 count : ACounts) {
        if (count == 0)
            continue;
        ++seen;
        sum += double(count) * std::log2(double(count));
    }
    const double n = double(ATotal);
    return std::log2(n) - sum / n + double(seen - 1) / (2 * n * std::log(2.0));
}

void CountBytes(const char* AData, qint64 ALength, quint64 (&ACounts)[256]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(AData);
    for (qint64 i = 0; i < ALength; ++i)
        ++ACounts[bytes[i]];
}

// Raw Deflate in uncompressed blocks of at most 65535 bytes each.
QByteArray StoredBlocks(const char* AData, qint64 ALength) {
    constexpr qint64 Block = 65535;
    QByteArray out;
    out.reserve(qsizetype(ALength + 5 * (ALength / Block + 1)));
    qint64 done = 0;
    do {
        const qint64 length = qMin(Block, ALength - done);
        const bool last = done + length == ALength;
        const char header[5] = {char(last ? 1 : 0), char(length & 0xff), char(length >> 8), char(~length & 0xff),
                                char((~length >> 8) & 0xff)};
        out.append(header, 5);
        out.append(AData + done, qsizetype(length));
        done += length;
    } while (done < ALength);
    return out;
}

} // namespace

bool LooksIncompressible(const char* AData, qint64 ALength) {
    if (ALength < SmallestJudged)
        return false;
    quint64 counts[256] = {};
    if (ALength <= SamplePiece * SamplePieces) {
        CountBytes(AData, ALength, counts);
        return EntropyOf(counts, quint64(ALength)) >= IncompressibleBits;
    }
    const qint64 stride = (ALength - SamplePiece) / (SamplePieces - 1);
    for (int i = 0; i < SamplePieces; ++i)
        CountBytes(AData + i * stride, SamplePiece, counts);
    return EntropyOf(counts, quint64(SamplePiece) * SamplePieces) >= IncompressibleBits;
}

TCompressedData TCompressedData::Compress(const QByteArray& AData) {
    if (LooksIncompressible(AData.constData(), AData.size())) {
        TCompressedData result;
        result.Size = quint64(AData.size());
        result.Crc = libdeflate_crc32(0, AData.constData(), size_t(AData.size()));
        result.Deflated = StoredBlocks(AData.constData(), AData.size());
        return result;
    }
    const TCompressorPool::TLease lease(Compressors());
    libdeflate_compressor* const compressor = lease.Get();
    if (!compressor)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot start compressing"));
    TCompressedData result;
    result.Size = quint64(AData.size());
    result.Crc = libdeflate_crc32(0, AData.constData(), size_t(AData.size()));
    result.Deflated.resize(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(AData.size()))));
    const size_t written = libdeflate_deflate_compress(compressor, AData.constData(), size_t(AData.size()),
                                                       result.Deflated.data(), size_t(result.Deflated.size()));
    if (written == 0)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot compress"));
    result.Deflated.truncate(qsizetype(written));
    result.Deflated.squeeze();
    return result;
}

QByteArray TCompressedData::Inflate() const {
    QByteArray data(qsizetype(Size), Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit2(&stream, RawDeflateWindowBits) != Z_OK)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot start decompressing"));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Deflated.constData()));
    stream.avail_in = uInt(Deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = uInt(data.size());
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if ((status != Z_STREAM_END && !(status == Z_BUF_ERROR && Size == 0)) || stream.total_out != Size ||
        quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))) != Crc)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: damaged data"));
    return data;
}

