#pragma once
// An entry's data, compressed before the archive takes it: on any thread,
// ahead of the archive's writer.

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// Whether Deflate would gain next to nothing on the data: its bytes spread
// almost evenly over all 256 values, as in the compressed images and videos
// that make up most of a large prototype. Deflating such data at level 6
// costs as long as the rest of the archive and saves well under one per
// cent; it goes into Deflate's uncompressed blocks instead. Large data is
// judged by samples.
bool LooksIncompressible(const char* AData, qint64 ALength);

// One entry's data compressed with raw Deflate at the level `zip -6` uses
// (in uncompressed blocks when it looks incompressible), with what the
// archive needs to store it without compressing it again. Compressing needs
// no archive: any thread can do it.
struct TCompressedData {
    // The level of `zip -6`.
    static constexpr int Level = 6;

    QByteArray Deflated;
    quint32 Crc = 0;
    quint64 Size = 0;
    // Whatever must live as long as the data (the bytes of a budget it holds).
    std::shared_ptr<void> Charge;

    static TCompressedData Compress(const QByteArray& AData);
    QByteArray Inflate() const;
};
