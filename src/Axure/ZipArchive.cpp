#include "Axure/ZipArchive.h"

#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"
#include "Platform/FileSync.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <zip.h>
#include <zlib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// An archive without entries: the end-of-central-directory record alone.
// libzip writes nothing at all for an empty archive.
QByteArray EmptyArchiveBytes() {
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// The key of a name in the name index: what a C string of its UTF-8 bytes
// holds, ASCII letters in lower case (libzip compares names with strcasecmp).
QByteArray NameKey(QByteArray AName) {
    const qsizetype end = AName.indexOf('\0');
    if (end >= 0)
        AName.truncate(end);
    for (char& c : AName)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return AName;
}

// Hands memory freed in small blocks back to the system. The allocator keeps
// such blocks for reuse otherwise, and the process would hold the entries'
// data and two copies of the archive at once while Finish copies it out.
void ReleaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

[[noreturn]] void RaiseZipError(const QString& AAction, zip_error_t* AError) {
    Korvel::RaiseKorvelError(
        QStringLiteral("ZIP archive: %1: %2").arg(AAction, QString::fromUtf8(zip_error_strerror(AError))));
}

// The level of `zip -6`, zlib's default.
constexpr int DeflateLevel = 6;
// Raw Deflate data, as a ZIP entry holds it: no zlib header or trailer.
constexpr int RawDeflateWindowBits = -15;

} // namespace

// ---------------------------------------------------------------- compressed data

TCompressedData TCompressedData::Compress(const QByteArray& AData) {
    TCompressedData result;
    result.Size = quint64(AData.size());
    result.Crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(AData.constData()), uInt(AData.size())));
    z_stream stream{};
    if (deflateInit2(&stream, DeflateLevel, Z_DEFLATED, RawDeflateWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot start compressing"));
    result.Deflated.resize(qsizetype(deflateBound(&stream, uLong(AData.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
    stream.avail_in = uInt(AData.size());
    stream.next_out = reinterpret_cast<Bytef*>(result.Deflated.data());
    stream.avail_out = uInt(result.Deflated.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot compress"));
    result.Deflated.truncate(written);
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

// ---------------------------------------------------------------- spool

// The compressed data of the entries added to a file-backed archive, in a
// temporary file beside it until the archive is written. libzip reads each
// entry's range through a source of its own when it writes the archive.
class TZipArchive::TSpool {
public:
    struct TRange {
        qint64 Offset = 0;
        qint64 Length = 0;
        quint32 Crc = 0;
        quint64 Size = 0;
    };

    explicit TSpool(const QString& ATarget) : FFile(ATarget + QStringLiteral(".spool-XXXXXX")) {
        if (!FFile.open())
            Korvel::RaiseKorvelError(
                QStringLiteral("ZIP archive: cannot create \"%1\". %2").arg(FFile.fileTemplate(), FFile.errorString()));
    }

    TRange Append(const TCompressedData& AData) {
        const TRange range{FEnd, AData.Deflated.size(), AData.Crc, AData.Size};
        if ((FFile.pos() != FEnd && !FFile.seek(FEnd)) || FFile.write(AData.Deflated) != AData.Deflated.size())
            Korvel::RaiseKorvelError(
                QStringLiteral("ZIP archive: cannot write \"%1\". %2").arg(FFile.fileName(), FFile.errorString()));
        FEnd += range.Length;
        return range;
    }

    // libzip reads an entry's range piece by piece, and the entries mostly
    // in the order they were written: a seek only where that order breaks.
    qint64 Read(qint64 AOffset, char* ATarget, qint64 ALength) {
        if (FFile.pos() != AOffset && !FFile.seek(AOffset))
            return -1;
        return FFile.read(ATarget, ALength);
    }

    TCompressedData Data(const TRange& ARange) {
        TCompressedData data;
        data.Deflated.resize(qsizetype(ARange.Length));
        if (Read(ARange.Offset, data.Deflated.data(), ARange.Length) != ARange.Length)
            Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot read \"%1\"").arg(FFile.fileName()));
        data.Crc = ARange.Crc;
        data.Size = ARange.Size;
        return data;
    }

    zip_source* Source(zip* AArchive, const TRange& ARange);
    QHash<quint64, TRange> Entries; // the spooled entries by index

private:
    QTemporaryFile FFile;
    qint64 FEnd = 0;
};

namespace {

struct TSpoolReader {
    std::function<qint64(qint64, char*, qint64)> Read;
    qint64 Offset, Length, Position = 0;
    quint32 Crc;
    quint64 Size;
    zip_error_t Error;
};

// Hands libzip an entry's data as already compressed with Deflate: it is
// copied into the archive as it is.
zip_int64_t SpoolSourceCallback(void* AState, void* AData, zip_uint64_t ALength, zip_source_cmd_t ACommand) {
    auto* reader = static_cast<TSpoolReader*>(AState);
    switch (ACommand) {
    case ZIP_SOURCE_OPEN:
        reader->Position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 wanted = qMin(qint64(ALength), reader->Length - reader->Position);
        const qint64 read =
            wanted > 0 ? reader->Read(reader->Offset + reader->Position, static_cast<char*>(AData), wanted) : 0;
        if (read < 0) {
            zip_error_set(&reader->Error, ZIP_ER_READ, EIO);
            return -1;
        }
        reader->Position += read;
        return read;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(AData);
        zip_stat_init(stat);
        stat->valid =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = reader->Size;
        stat->comp_size = zip_uint64_t(reader->Length);
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = reader->Crc;
        stat->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&reader->Error, AData, ALength);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&reader->Error);
        delete reader;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&reader->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source* TZipArchive::TSpool::Source(zip* AArchive, const TRange& ARange) {
    auto* reader =
        new TSpoolReader{[this](qint64 offset, char* target, qint64 length) { return Read(offset, target, length); },
                         ARange.Offset,
                         ARange.Length,
                         0,
                         ARange.Crc,
                         ARange.Size,
                         {}};
    zip_error_init(&reader->Error);
    zip_source* source = zip_source_function(AArchive, SpoolSourceCallback, reader);
    if (!source) {
        zip_error_fini(&reader->Error);
        delete reader;
    }
    return source;
}

// ---------------------------------------------------------------- archive

TZipArchive::TZipArchive() {
    Open(QByteArray());
}

TZipArchive::TZipArchive(const QByteArray& AContent) {
    Open(AContent);
}

TZipArchive::TZipArchive(const QString& APath, TFileMode AMode) : FPath(APath) {
    int code = 0;
    FArchive = zip_open(QFile::encodeName(APath).constData(), AMode == fmCreate ? ZIP_CREATE | ZIP_TRUNCATE : 0, &code);
    if (!FArchive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString message = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot open \"%1\": %2").arg(APath, message));
    }
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        IndexEntry(zip_uint64_t(i));
}

// Made when the first entry is added: reading an archive needs none.
TZipArchive::TSpool& TZipArchive::Spool() {
    if (!FSpool)
        FSpool = std::make_unique<TSpool>(FPath);
    return *FSpool;
}

TZipArchive::~TZipArchive() {
    // The sources read from the spool: the archive goes first.
    if (FArchive)
        zip_discard(FArchive);
    if (FSource)
        zip_source_free(FSource);
}

void TZipArchive::Open(const QByteArray& AContent) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip gets a copy it owns: when it writes the changed archive back into
    // this source it may reuse and later free parts of the original buffer
    // (libzip 1.7 frees them even when it does not own them).
    void* copy = nullptr;
    if (!AContent.isEmpty()) {
        copy = std::malloc(size_t(AContent.size()));
        if (!copy)
            Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: out of memory"));
        std::memcpy(copy, AContent.constData(), size_t(AContent.size()));
    }
    FSource = zip_source_buffer_create(copy, zip_uint64_t(AContent.size()), 1, &error);
    if (!FSource)
        std::free(copy);
    if (!FSource) {
        const QString message = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot create buffer: ") + message);
    }
    FArchive = zip_open_from_source(FSource, 0, &error);
    if (!FArchive) {
        const QString message = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(FSource);
        FSource = nullptr;
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot open: ") + message);
    }
    zip_error_fini(&error);
    // The source outlives the archive: Finish reads the written bytes from it.
    zip_source_keep(FSource);
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        IndexEntry(zip_uint64_t(i));
}

void TZipArchive::IndexEntry(quint64 AIndex) {
    // The name as libzip compares it: converted to UTF-8 when the archive stored it otherwise.
    if (const char* name = zip_get_name(FArchive, AIndex, 0))
        FNameIndex[NameKey(QByteArray(name))].append(AIndex);
}

zip* TZipArchive::Archive() const {
    if (!FArchive)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: already finished"));
    return FArchive;
}

void TZipArchive::RaiseArchiveError(const QString& AAction) const {
    RaiseZipError(AAction, zip_get_error(FArchive));
}

qint64 TZipArchive::FindEntry(const QString& AName) const {
    Archive(); // raises once finished
    const auto found = FNameIndex.constFind(NameKey(AName.toUtf8()));
    return found == FNameIndex.cend() || found->isEmpty() ? -1 : qint64(found->first());
}

bool TZipArchive::DeleteEntry(const QString& AName) {
    const qint64 index = FindEntry(AName);
    if (index < 0)
        return false;
    if (zip_delete(FArchive, zip_uint64_t(index)) != 0)
        RaiseArchiveError(QStringLiteral("cannot delete \"%1\"").arg(AName));
    FAddedData.remove(quint64(index));
    if (FSpool)
        FSpool->Entries.remove(quint64(index));
    const QByteArray key = NameKey(AName.toUtf8());
    QList<quint64>& sameName = FNameIndex[key];
    sameName.removeOne(quint64(index));
    if (sameName.isEmpty())
        FNameIndex.remove(key);
    return true;
}

void TZipArchive::AddFile(const QString& AName, const QByteArray& AData) {
    if (!FPath.isEmpty())
        return AddCompressed(AName, TCompressedData::Compress(AData));
    zip* archive = Archive();
    // libzip reads the data only when the archive is written; the copy kept
    // here (shared, not duplicated) keeps it alive until then.
    const QByteArray data = AData;
    zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    if (!source)
        RaiseArchiveError(QStringLiteral("cannot add \"%1\"").arg(AName));
    FAddedData.insert(AddSource(AName, source, false), data);
}

void TZipArchive::AddCompressed(const QString& AName, const TCompressedData& AData) {
    zip* archive = Archive();
    if (FPath.isEmpty())
        return AddFile(AName, AData.Inflate());
    const TSpool::TRange range = Spool().Append(AData);
    zip_source_t* source = Spool().Source(archive, range);
    if (!source)
        RaiseArchiveError(QStringLiteral("cannot add \"%1\"").arg(AName));
    Spool().Entries.insert(AddSource(AName, source, true), range);
}

// Takes the source over (it is freed when adding fails); every entry is
// compressed with Deflate and carries the time of adding.
quint64 TZipArchive::AddSource(const QString& AName, zip_source* ASource, bool ACompressed) {
    if (AName.isEmpty()) {
        zip_source_free(ASource);
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: an entry needs a name"));
    }
    zip* archive = Archive();
    const zip_int64_t index = zip_file_add(archive, AName.toUtf8().constData(), ASource, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(ASource);
        RaiseArchiveError(QStringLiteral("cannot add \"%1\"").arg(AName));
    }
    // Data compressed beforehand keeps the method its source reports, and is copied as it is.
    if ((!ACompressed && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0) ||
        zip_file_set_mtime(archive, zip_uint64_t(index), std::time(nullptr), 0) != 0) {
        zip_delete(archive, zip_uint64_t(index));
        RaiseArchiveError(QStringLiteral("cannot add \"%1\"").arg(AName));
    }
    IndexEntry(quint64(index)); // the newest entry: its index is the largest
    return quint64(index);
}

void TZipArchive::ReplaceFile(const QString& AName, const QByteArray& AData) {
    DeleteEntry(AName);
    AddFile(AName, AData);
}

void TZipArchive::ReplaceCompressedFile(const QString& AName, const TCompressedData& AData) {
    DeleteEntry(AName);
    AddCompressed(AName, AData);
}

QStringList TZipArchive::EntryNames() const {
    zip* archive = Archive();
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Deleted entries keep their index but have no name.
        if (const char* name = zip_get_name(archive, zip_uint64_t(i), 0))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

QByteArray TZipArchive::ReadFile(const QString& AName) const {
    const qint64 index = FindEntry(AName);
    if (index < 0)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: no entry \"%1\"").arg(AName));
    // libzip cannot read back an entry that is not written yet.
    const auto added = FAddedData.constFind(quint64(index));
    if (added != FAddedData.cend())
        return added.value();
    if (FSpool && FSpool->Entries.contains(quint64(index)))
        return FSpool->Data(FSpool->Entries.value(quint64(index))).Inflate();

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FArchive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        RaiseArchiveError(QStringLiteral("cannot read \"%1\"").arg(AName));
    zip_file_t* file = zip_fopen_index(FArchive, zip_uint64_t(index), 0);
    if (!file)
        RaiseArchiveError(QStringLiteral("cannot read \"%1\"").arg(AName));
    QByteArray data;
    char chunk[65536];
    zip_int64_t read = 0;
    while ((read = zip_fread(file, chunk, sizeof chunk)) > 0)
        data.append(chunk, qsizetype(read));
    const bool failed = read < 0 || quint64(data.size()) != stat.size;
    QString message;
    if (failed)
        message = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)));
    zip_fclose(file);
    if (failed)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot read \"%1\": %2").arg(AName, message));
    return data;
}

QByteArray TZipArchive::Finish() {
    zip* archive = Archive();
    if (!FPath.isEmpty())
        return FinishFile(), QByteArray();
    if (zip_close(archive) != 0)
        RaiseArchiveError(QStringLiteral("cannot complete"));
    FArchive = nullptr;
    FAddedData.clear();
    FNameIndex.clear();
    ReleaseFreedMemory();

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(FSource, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        RaiseZipError(QStringLiteral("cannot read the result"), zip_source_error(FSource));
    QByteArray bytes;
    if (stat.size > 0) {
        if (zip_source_open(FSource) != 0)
            RaiseZipError(QStringLiteral("cannot read the result"), zip_source_error(FSource));
        bytes.resize(qsizetype(stat.size));
        zip_uint64_t done = 0;
        zip_int64_t read = 0;
        while (done < stat.size && (read = zip_source_read(FSource, bytes.data() + done, stat.size - done)) > 0)
            done += zip_uint64_t(read);
        zip_source_close(FSource);
        if (done != stat.size)
            RaiseZipError(QStringLiteral("cannot read the result"), zip_source_error(FSource));
    }
    zip_source_free(FSource);
    FSource = nullptr;
    return bytes.isEmpty() ? EmptyArchiveBytes() : bytes;
}

// libzip writes the archive into a temporary file beside the target and
// renames it into place; for an archive without entries it writes nothing
// and removes the file, so that one is written here.
void TZipArchive::FinishFile() {
    const bool empty = FNameIndex.isEmpty();
    if (zip_close(FArchive) != 0)
        RaiseArchiveError(QStringLiteral("cannot complete \"%1\"").arg(FPath));
    FArchive = nullptr;
    FNameIndex.clear();
    FSpool.reset();
    if (empty) {
        Korvel::SaveFileAtomically(FPath, EmptyArchiveBytes(), false);
        QBuffer bytes;
        bytes.setData(EmptyArchiveBytes());
        bytes.open(QIODevice::ReadOnly);
        FFileMD5 = Korvel::StreamMD5Hex(bytes);
        return;
    }
    // libzip leaves the new file to the system's cache; the upload and the
    // cache rely on it being complete. It is hashed meanwhile: both only
    // read the pages just written.
    std::future<bool> synced =
        std::async(std::launch::async, [path = Korvel::TextToPath(FPath)] { return Platform::SyncFileToDisk(path); });
    QFile file(FPath);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QString hash = opened ? Korvel::StreamMD5Hex(file) : QString();
    if (!synced.get() || !opened)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot write \"%1\" to the disk").arg(FPath));
    FFileMD5 = hash;
}
