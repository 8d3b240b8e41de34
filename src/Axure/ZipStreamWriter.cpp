#include "Axure/ZipStreamWriter.h"

#include "Axure/AheadPool.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"
#include "Platform/FileSync.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <future>
#include <libdeflate.h>
#include <minizip/zip.h>
#include <thread>
#include <utility>
#include <zip.h>
#include <zlib.h>

namespace {

// minizip reads and writes through these, on the open temporary file: Qt
// opens names in any script on every system.
QFile* FileOf(voidpf AStream) {
    return static_cast<TZipOutput*>(AStream)->File;
}

voidpf OpenFile(voidpf AOpaque, const void*, int) {
    return AOpaque;
}

uLong ReadFromFile(voidpf, voidpf AStream, void* ABuffer, uLong ASize) {
    const qint64 read = FileOf(AStream)->read(static_cast<char*>(ABuffer), qint64(ASize));
    return read < 0 ? 0 : uLong(read);
}

// Called right after a write, seek or flush failed.
void NoteWriteFailure(TZipOutput& AOutput) {
    if (AOutput.Failure.isEmpty())
        AOutput.Failure = Korvel::WriteFailureText(*AOutput.File);
}

void NoteWriteFailure(voidpf AStream) {
    NoteWriteFailure(*static_cast<TZipOutput*>(AStream));
}

uLong WriteToFile(voidpf, voidpf AStream, const void* ABuffer, uLong ASize) {
    QFile* file = FileOf(AStream);
    errno = 0;
    const qint64 written = file->write(static_cast<const char*>(ABuffer), qint64(ASize));
    if (written != qint64(ASize))
        NoteWriteFailure(AStream);
    return written < 0 ? 0 : uLong(written);
}

ZPOS64_T TellFile(voidpf, voidpf AStream) {
    return ZPOS64_T(FileOf(AStream)->pos());
}

long SeekFile(voidpf, voidpf AStream, ZPOS64_T AOffset, int AOrigin) {
    QFile* file = FileOf(AStream);
    qint64 base = 0;
    if (AOrigin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file->pos();
    else if (AOrigin == ZLIB_FILEFUNC_SEEK_END)
        base = file->size();
    errno = 0;
    if (file->seek(base + qint64(AOffset))) // writes out what waits in the file's buffer
        return 0;
    NoteWriteFailure(AStream);
    return -1;
}

int CloseFile(voidpf, voidpf) {
    return 0; // the temporary file stays open until the archive is finished
}

int FileError(voidpf, voidpf AStream) {
    return FileOf(AStream)->error() == QFileDevice::NoError ? 0 : 1;
}

zipFile OpenZip(TZipOutput& AOutput) {
    zlib_filefunc64_def functions{OpenFile, ReadFromFile, WriteToFile, TellFile,
                                  SeekFile, CloseFile,    FileError,   &AOutput};
    return zipOpen2_64(nullptr, APPEND_STATUS_CREATE, nullptr, &functions);
}

// What libzip writes for the entries it adds, so that both kinds of archive
// look alike: made on Unix by version 6.3, a regular file readable by all.
constexpr uLong VersionMadeBy = (3u << 8) | 63u;
constexpr uLong RegularFileAttributes = 0100666u << 16;
constexpr uLong Utf8NameFlag = 1u << 11;
constexpr ZPOS64_T Zip64Limit = 0xffffffffu;

zip_fileinfo EntryInfo() {
    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    info.external_fa = RegularFileAttributes;
    return info;
}

bool IsAscii(const QByteArray& AText) {
    for (char c : AText)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// The upload and the cache rely on an archive being complete once it is in
// place. It is hashed meanwhile: both only read the pages just written.
QString SyncAndHashFile(const QString& APath) {
    std::future<bool> synced =
        std::async(std::launch::async, [path = Korvel::TextToPath(APath)] { return Platform::SyncFileToDisk(path); });
    QFile file(APath);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QString hash = opened ? Korvel::StreamMD5Hex(file) : QString();
    if (!synced.get() || !opened)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot write \"%1\" to the disk").arg(APath));
    return hash;
}

TZipStreamWriter::TZipStreamWriter(const QString& ATarget, qint64 ALargeBlockBytes)
    : FTarget(ATarget), FBlockBytes(std::max<qint64>(1, ALargeBlockBytes)), FFile(ATarget) {
    if (!FFile.Create())
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot create \"%1\". %2")
                                     .arg(Korvel::PartFilePrefix(ATarget), FFile.errorString()));
    FZip = OpenZip(FOutput);
    if (!FZip)
        RaiseWriteError(QStringLiteral("cannot start"));
    // Without it the file is hashed at the end instead.
    FHashSource.setFileName(FFile.fileName());
    if (FHashSource.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        FHash = std::make_unique<Korvel::TMD5Stream>();
    FThread = std::thread([this] { WriteLoop(); });
}

TZipStreamWriter::~TZipStreamWriter() {
    // An unfinished archive: what waits is dropped, and the temporary file
    // goes with FFile.
    StopWriting();
    if (FZip)
        zipClose(FZip, nullptr);
}

void TZipStreamWriter::RaiseWriteError(const QString& AAction) {
    QString reason = std::exchange(FOutput.Failure, QString());
    if (reason.isEmpty() && FFile.error() != QFileDevice::NoError)
        reason = FFile.errorString();
    if (!reason.isEmpty())
        reason.prepend(QStringLiteral(". "));
    Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: %1 \"%2\"%3").arg(AAction, FTarget, reason));
}

namespace {
// Compressed data that may wait for the writing thread: enough to ride out
// the moments when the system holds writes back, little against the memory
// a large archive would need.
constexpr qint64 QueueLimit = 32 * 1024 * 1024;
} // namespace

quint64 TZipStreamWriter::Add(const QString& AName, const TCompressedData& AData) {
    return Enqueue({AName, AData, nullptr}, AData.Deflated.size());
}

quint64 TZipStreamWriter::AddLarge(const QString& AName, const std::shared_ptr<QFile>& ABody) {
    return Enqueue({AName, {}, ABody}, 0);
}

quint64 TZipStreamWriter::Enqueue(TPending APending, qint64 ABytes) {
    if (!FZip)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: already finished"));
    const QString name = APending.Name;
    {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FQueuedBytes < QueueLimit || !FError.isEmpty(); });
        if (!FError.isEmpty())
            Korvel::RaiseKorvelError(FError);
        FQueue.push_back(std::move(APending));
        FQueuedBytes += ABytes;
    }
    FChanged.notify_all();
    FEntries.push_back({name, false});
    return FEntries.size() - 1;
}

void TZipStreamWriter::WriteLoop() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FStopping)
            return;
        TPending pending = std::move(FQueue.front());
        FQueue.pop_front();
        FWriting = true;
        lock.unlock();
        QString error;
        TWritten written;
        try {
            written = WritePending(pending);
        } catch (const Korvel::Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QStringLiteral("ZIP archive: cannot write \"%1\". %2").arg(FTarget, QString::fromUtf8(e.what()));
        }
        const qint64 queued = pending.Data.Deflated.size();
        pending = {}; // the data and what it holds go before the next entry is taken
        lock.lock();
        FWriting = false;
        FQueuedBytes -= queued;
        if (error.isEmpty()) {
            FWritten.push_back(written);
        } else if (FError.isEmpty()) {
            FError = error;
            FQueue.clear();
            FQueuedBytes = 0;
        }
        FChanged.notify_all();
    }
}

TZipStreamWriter::TWritten TZipStreamWriter::WritePending(const TPending& APending) {
    TWritten written = APending.Large ? WriteLargeEntry(APending.Name, *APending.Large)
                                      : WriteEntry(APending.Name, APending.Data);
    written.End = FFile.pos();
    HashAndWriteOut(written.End);
    return written;
}

namespace {
// Written bytes handed to the system to go out to the disk at a time.
constexpr qint64 WriteOutPiece = 8 * 1024 * 1024;
} // namespace

// Once an entry is written, the bytes up to its end are final (minizip has
// gone back to its local header): they are hashed now, read back while the
// system still holds them, instead of all at the end, and start on their
// way to the disk, so that the final sync has little left to do. A failure
// leaves the hash to the end.
bool TZipStreamWriter::HashAndWriteOut(qint64 AEnd) {
    if (!FHash || !FFile.flush()) {
        FHash.reset();
        return false;
    }
    while (FHashed < AEnd) {
        const qint64 read =
            FHashSource.read(FHashBuffer.data(), std::min<qint64>(qint64(FHashBuffer.size()), AEnd - FHashed));
        if (read <= 0) {
            FHash.reset();
            return false;
        }
        FHash->Update(FHashBuffer.data(), read);
        FHashed += read;
    }
    if (AEnd - FWrittenOut >= WriteOutPiece) {
        Platform::StartWritingOut(FFile.handle(), FWrittenOut, AEnd - FWrittenOut);
        FWrittenOut = AEnd;
    }
    return true;
}

// Once it returns, the writing thread waits for work and leaves the file alone.
void TZipStreamWriter::WaitUntilWritten() {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return (FQueue.empty() && !FWriting) || !FError.isEmpty(); });
    if (!FError.isEmpty())
        Korvel::RaiseKorvelError(FError);
}

void TZipStreamWriter::StopWriting() {
    if (!FThread.joinable())
        return;
    FCancelled = true; // Finish stops an idle writer: this matters to a destroyed one only
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FQueue.clear();
        FQueuedBytes = 0;
    }
    FChanged.notify_all();
    FThread.join();
}

void TZipStreamWriter::OpenEntry(const QString& AName, bool AZip64) {
    const QByteArray name = AName.toUtf8();
    const zip_fileinfo info = EntryInfo();
    if (zipOpenNewFileInZip4_64(FZip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                TCompressedData::Level, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                VersionMadeBy, IsAscii(name) ? 0 : Utf8NameFlag, AZip64 ? 1 : 0) != ZIP_OK)
        RaiseWriteError(QStringLiteral("cannot write \"%1\" into").arg(AName));
}

void TZipStreamWriter::WriteRaw(const QString& AName, const char* AData, qint64 ALength) {
    for (qint64 left = ALength; left > 0;) {
        const auto piece = unsigned(qMin<qint64>(left, 1 << 30));
        if (zipWriteInFileInZip(FZip, AData, piece) != ZIP_OK)
            RaiseWriteError(QStringLiteral("cannot write \"%1\" into").arg(AName));
        AData += piece;
        left -= piece;
    }
}

void TZipStreamWriter::CloseEntry(const QString& AName, quint64 ASize, quint32 ACrc) {
    if (zipCloseFileInZipRaw64(FZip, ASize, ACrc) != ZIP_OK)
        RaiseWriteError(QStringLiteral("cannot write \"%1\" into").arg(AName));
}

TZipStreamWriter::TWritten TZipStreamWriter::WriteEntry(const QString& AName, const TCompressedData& AData) {
    OpenEntry(AName, AData.Size >= Zip64Limit || quint64(AData.Deflated.size()) >= Zip64Limit);
    WriteRaw(AName, AData.Deflated.constData(), AData.Deflated.size());
    CloseEntry(AName, AData.Size, AData.Crc);
    return {0, AData.Deflated.size(), AData.Crc, AData.Size};
}

namespace {

// What Deflate may refer back to: the 32 KiB before a block prime its compressor.
constexpr qint64 WindowBytes = qint64(1) << MAX_WBITS;

// One block of a large entry on its way through the compressing threads.
struct TBlockBuffers {
    std::vector<char> In;  // the window before the block, then the block
    std::vector<char> Out; // the block's Deflate data
};

struct TBlockJob {
    size_t Buffers; // which of the entry's buffers
    qint64 Start;   // where the block begins in In
    bool Last;
};

struct TDeflatedBlock {
    qint64 Length = 0; // of the data in Out
    qint64 Size = 0;   // of the block
    quint32 Crc = 0;
    bool Ok = false;
};

// Compresses one block as a piece of the entry's stream: primed with the
// window before it, so that it compresses almost as the whole stream would,
// and ended on a byte boundary by a sync flush (the last one by the stream's
// end), so that the pieces joined in order make one raw Deflate stream. A
// block that looks incompressible goes into uncompressed Deflate blocks.
TDeflatedBlock DeflateBlock(TBlockBuffers& ABuffers, qint64 AStart, bool ALast) noexcept {
    TDeflatedBlock result;
    const char* block = ABuffers.In.data() + AStart;
    result.Size = qint64(ABuffers.In.size()) - AStart;
    result.Crc = libdeflate_crc32(0, block, size_t(result.Size));
    const bool stored = LooksIncompressible(block, result.Size);
    z_stream stream{};
    if (deflateInit2(&stream, stored ? 0 : TCompressedData::Level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return result;
    // Uncompressed blocks never refer back.
    bool ok = stored || AStart == 0 ||
              deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(ABuffers.In.data()), uInt(AStart)) == Z_OK;
    try {
        const size_t bound = deflateBound(&stream, uLong(result.Size)) + 16; // and the flush's empty block
        if (ABuffers.Out.size() < bound)
            ABuffers.Out.resize(bound);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block));
        stream.avail_in = uInt(result.Size);
        while (ok) {
            stream.next_out = reinterpret_cast<Bytef*>(ABuffers.Out.data() + result.Length);
            stream.avail_out = uInt(ABuffers.Out.size() - size_t(result.Length));
            const int status = deflate(&stream, ALast ? Z_FINISH : Z_SYNC_FLUSH);
            result.Length = qint64(ABuffers.Out.size() - stream.avail_out);
            // A flush is complete once zlib leaves room over.
            if (ALast ? status == Z_STREAM_END : status != Z_STREAM_ERROR && stream.avail_out > 0)
                break;
            // Not done, yet not short of room either: it would never end.
            ok = status != Z_STREAM_ERROR && stream.avail_out == 0;
            if (ok)
                ABuffers.Out.resize(ABuffers.Out.size() * 2);
        }
    } catch (...) { // out of memory: the entry fails, not the thread
        ok = false;
    }
    deflateEnd(&stream);
    result.Ok = ok;
    return result;
}

// Reads exactly ALength bytes.
bool ReadFully(QFile& AFile, char* AData, qint64 ALength) {
    while (ALength > 0) {
        const qint64 read = AFile.read(AData, ALength);
        if (read <= 0)
            return false;
        AData += read;
        ALength -= read;
    }
    return true;
}

} // namespace

// Compressed block by block on a few threads while this one reads the next
// blocks and writes the finished ones in order; a fixed number of blocks is
// under way, so the entry's size never needs memory.
TZipStreamWriter::TWritten TZipStreamWriter::WriteLargeEntry(const QString& AName, QFile& ABody) {
    const qint64 size = ABody.size();
    // Deflate may make incompressible data a little larger.
    OpenEntry(AName, quint64(size) + quint64(size) / 64 + quint64(FBlockBytes) >= Zip64Limit);
    if (!ABody.seek(0))
        RaiseWriteError(QStringLiteral("cannot read the data of \"%1\" for").arg(AName));
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 2, 4);
    // Two blocks a thread: one compressed while the other waits to be written.
    const size_t underWay = size_t(2 * threads);
    std::vector<TBlockBuffers> buffers(underWay);
    // After the buffers: its threads end before the buffers go, also when this
    // raises midway (the blocks not started yet are dropped).
    TAheadPool<TBlockJob, TDeflatedBlock> pool(
        [&buffers](const TBlockJob& AJob, quint64) {
            return DeflateBlock(buffers[AJob.Buffers], AJob.Start, AJob.Last);
        },
        threads, int(underWay));

    TWritten written;
    uLong crc = crc32(0, nullptr, 0);
    quint64 pushed = 0, taken = 0;
    const auto writeOldest = [&] {
        const TDeflatedBlock block = pool.Take();
        const TBlockBuffers& done = buffers[taken++ % underWay];
        if (!block.Ok)
            RaiseWriteError(QStringLiteral("cannot compress \"%1\" into").arg(AName));
        WriteRaw(AName, done.Out.data(), block.Length);
        written.Length += block.Length;
        crc = crc32_combine(crc, block.Crc, block.Size);
    };
    std::vector<char> window; // the last bytes read, up to WindowBytes
    const qint64 blocks = std::max<qint64>(1, (size + FBlockBytes - 1) / FBlockBytes);
    for (qint64 i = 0; i < blocks; ++i) {
        if (FCancelled)
            RaiseWriteError(QStringLiteral("cannot complete"));
        if (pushed - taken == underWay)
            writeOldest();
        TBlockBuffers& next = buffers[pushed % underWay];
        const qint64 length = std::min(FBlockBytes, size - i * FBlockBytes);
        next.In.resize(window.size() + size_t(length));
        std::copy(window.begin(), window.end(), next.In.begin());
        if (!ReadFully(ABody, next.In.data() + window.size(), length))
            RaiseWriteError(QStringLiteral("cannot read the data of \"%1\" for").arg(AName));
        const auto start = qint64(window.size());
        window.assign(next.In.end() - std::min<qint64>(WindowBytes, qint64(next.In.size())), next.In.end());
        pool.Push({pushed++ % underWay, start, i + 1 == blocks});
    }
    while (taken < pushed) {
        if (FCancelled)
            RaiseWriteError(QStringLiteral("cannot complete"));
        writeOldest();
    }
    written.Crc = quint32(crc);
    written.Size = quint64(size);
    CloseEntry(AName, written.Size, written.Crc);
    return written;
}

void TZipStreamWriter::Drop(quint64 AIndex) {
    FEntries.at(AIndex).Dropped = true;
}

QStringList TZipStreamWriter::Names() const {
    QStringList names;
    for (const TEntry& entry : FEntries)
        if (!entry.Dropped)
            names.append(entry.Name);
    return names;
}

TCompressedData TZipStreamWriter::Data(quint64 AIndex) {
    WaitUntilWritten();
    const TWritten& entry = FWritten.at(AIndex);
    const qint64 end = FFile.pos();
    TCompressedData data;
    data.Deflated.resize(entry.Length);
    const bool read =
        FFile.seek(entry.End - entry.Length) && FFile.read(data.Deflated.data(), entry.Length) == entry.Length;
    if (!FFile.seek(end) || !read)
        RaiseWriteError(QStringLiteral("cannot read back an entry of"));
    data.Crc = entry.Crc;
    data.Size = entry.Size;
    return data;
}

QString TZipStreamWriter::Finish() {
    if (!FZip)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: already finished"));
    WaitUntilWritten();
    StopWriting();
    const int status = zipClose(FZip, nullptr);
    FZip = nullptr;
    errno = 0;
    if (status == ZIP_OK && !FFile.flush())
        NoteWriteFailure(FOutput);
    if (status != ZIP_OK || !FOutput.Failure.isEmpty())
        RaiseWriteError(QStringLiteral("cannot complete"));
    const bool rewritten = NeedsRewrite();
    if (rewritten) {
        FHashSource.close(); // the file is replaced (Windows moves no file open elsewhere)
        Rewrite();
    } else {
        CountEntriesInZip64EndRecord();
    }
    const bool hashed = !rewritten && HashAndWriteOut(FFile.size());
    FFile.close();
    FHashSource.close();

    const QString path = FFile.fileName();
    QString hash;
    if (!hashed) {
        hash = SyncAndHashFile(path);
    } else if (Platform::SyncFileToDisk(Korvel::TextToPath(path))) {
        hash = FHash->HexDigest();
    } else {
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot write \"%1\" to the disk").arg(path));
    }

    const std::string failed = Platform::RenameOver(Korvel::TextToPath(path), Korvel::TextToPath(FTarget));
    if (!failed.empty())
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot move \"%1\" into place. %2")
                                     .arg(FTarget, QString::fromStdString(failed)));
    FFile.Keep();
    return hash;
}

namespace {

// An entry's data, already compressed with Deflate, read from the written
// file for libzip, which copies it into its archive as it is.
struct TWrittenData {
    QFile* File;
    qint64 Offset, Length, Position;
    quint32 Crc;
    quint64 Size;
    zip_error_t Error;
};

zip_int64_t WrittenDataCallback(void* AState, void* AData, zip_uint64_t ALength, zip_source_cmd_t ACommand) {
    auto* data = static_cast<TWrittenData*>(AState);
    switch (ACommand) {
    case ZIP_SOURCE_OPEN:
        data->Position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 wanted = qMin(qint64(ALength), data->Length - data->Position);
        const qint64 at = data->Offset + data->Position;
        const qint64 read = wanted <= 0 ? 0
                            : (data->File->pos() == at || data->File->seek(at))
                                ? data->File->read(static_cast<char*>(AData), wanted)
                                : -1;
        if (read < 0) {
            zip_error_set(&data->Error, ZIP_ER_READ, EIO);
            return -1;
        }
        data->Position += read;
        return read;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(AData);
        zip_stat_init(stat);
        stat->valid =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = data->Size;
        stat->comp_size = zip_uint64_t(data->Length);
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = data->Crc;
        stat->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&data->Error, AData, ALength);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&data->Error);
        delete data;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&data->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// The writer cannot take an entry back. Then libzip writes the archive anew
// from the written data: the entries kept, in their order, copied as they are.
bool TZipStreamWriter::NeedsRewrite() const {
    return std::any_of(FEntries.begin(), FEntries.end(), [](const TEntry& entry) { return entry.Dropped; });
}

namespace {

void PutLittleEndian(QByteArray& AOut, quint64 AValue, int ABytes) {
    for (int i = 0; i < ABytes; ++i)
        AOut.append(char((AValue >> (8 * i)) & 0xff));
}

quint64 LittleEndian(const QByteArray& AIn, qsizetype AAt, int ABytes) {
    quint64 value = 0;
    for (int i = ABytes - 1; i >= 0; --i)
        value = value << 8 | quint8(AIn.at(AAt + i));
    return value;
}

} // namespace

// From 65,535 entries on, the classic end record says 0xffff ("see the
// 64-bit end record"), but minizip writes that record only for an archive
// past 4 GiB. Then the record and its locator go in before the classic one,
// which stays as it is: written anew, the archive would be copied whole.
void TZipStreamWriter::CountEntriesInZip64EndRecord() {
    const quint64 entries = FEntries.size();
    if (entries < 0xffff)
        return;
    constexpr qint64 EndRecordBytes = 22; // minizip writes no comment
    const qint64 end = FFile.size() - EndRecordBytes;
    QByteArray record;
    if (end >= 0 && FFile.seek(end))
        record = FFile.read(EndRecordBytes);
    if (record.size() != EndRecordBytes || LittleEndian(record, 0, 4) != 0x06054b50)
        RaiseWriteError(QStringLiteral("cannot complete"));
    const quint64 directoryBytes = LittleEndian(record, 12, 4);
    const quint64 directoryAt = LittleEndian(record, 16, 4);
    if (directoryAt == 0xffffffffu)
        return; // past 4 GiB: minizip wrote the 64-bit record
    QByteArray tail;
    PutLittleEndian(tail, 0x06064b50, 4); // the 64-bit end record
    PutLittleEndian(tail, 44, 8);         // its size from here on
    PutLittleEndian(tail, VersionMadeBy, 2);
    PutLittleEndian(tail, 45, 2); // the version that reads 64-bit records
    PutLittleEndian(tail, 0, 4);  // this disk
    PutLittleEndian(tail, 0, 4);  // the disk of the directory
    PutLittleEndian(tail, entries, 8);
    PutLittleEndian(tail, entries, 8);
    PutLittleEndian(tail, directoryBytes, 8);
    PutLittleEndian(tail, directoryAt, 8);
    PutLittleEndian(tail, 0x07064b50, 4); // its locator
    PutLittleEndian(tail, 0, 4);
    PutLittleEndian(tail, quint64(end), 8);
    PutLittleEndian(tail, 1, 4); // disks
    tail += record;
    errno = 0;
    if (!FFile.seek(end) || FFile.write(tail) != tail.size() || !FFile.flush()) {
        NoteWriteFailure(FOutput);
        RaiseWriteError(QStringLiteral("cannot complete"));
    }
}

void TZipStreamWriter::Rewrite() {
    if (Names().isEmpty())
        return WriteEmptyArchive();
    const QString rewritten = FFile.fileName() + QStringLiteral(".zip");
    int code = 0;
    // libzip takes UTF-8 file names on Windows too, not the ANSI code page.
    zip* archive = zip_open(rewritten.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    bool done = archive != nullptr;
    for (size_t i = 0; done && i < FEntries.size(); ++i) {
        const TEntry& entry = FEntries[i];
        if (entry.Dropped)
            continue;
        const TWritten& at = FWritten[i];
        auto* data = new TWrittenData{&FFile, at.End - at.Length, at.Length, 0, at.Crc, at.Size, {}};
        zip_error_init(&data->Error);
        zip_source* source = zip_source_function(archive, WrittenDataCallback, data);
        if (!source) {
            zip_error_fini(&data->Error);
            delete data;
        }
        const zip_int64_t index =
            source ? zip_file_add(archive, entry.Name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (source && index < 0)
            zip_source_free(source);
        done = index >= 0 && zip_file_set_mtime(archive, zip_uint64_t(index), std::time(nullptr), 0) == 0;
    }
    if (archive && (!done || zip_close(archive) != 0)) {
        zip_discard(archive);
        done = false;
    }
    FFile.close();
    if (done)
        done = Platform::RenameOver(Korvel::TextToPath(rewritten), Korvel::TextToPath(FFile.fileName())).empty();
    if (!done) {
        QFile::remove(rewritten);
        RaiseWriteError(QStringLiteral("cannot complete"));
    }
}

void TZipStreamWriter::WriteEmptyArchive() {
    QFile file(FFile.fileName());
    TZipOutput output{&file, {}};
    zipFile empty = file.open(QIODevice::WriteOnly | QIODevice::Truncate) ? OpenZip(output) : nullptr;
    const bool done = empty && zipClose(empty, nullptr) == ZIP_OK && file.flush();
    file.close();
    if (!done)
        RaiseWriteError(QStringLiteral("cannot complete"));
}
