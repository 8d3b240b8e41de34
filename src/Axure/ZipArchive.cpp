#include "Axure/ZipArchive.h"

#include "AppFolders/AppFolders.h"
#include "Axure/ZipStreamWriter.h"

#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <zip.h>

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

} // namespace

// ---------------------------------------------------------------- archive

TZipArchive::TZipArchive() {
    Open(QByteArray());
}

TZipArchive::TZipArchive(const QByteArray& AContent) {
    Open(AContent);
}

TZipArchive::TZipArchive(const QString& APath, TFileMode AMode) : FPath(APath) {
    if (AMode == fmCreate) {
        FWriter = std::make_unique<TZipStreamWriter>(APath);
        return;
    }
    int code = 0;
    // libzip takes UTF-8 file names on Windows too, not the ANSI code page.
    FArchive = zip_open(APath.toUtf8().constData(), 0, &code);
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

TZipArchive::~TZipArchive() {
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

void TZipArchive::CheckOpen() const {
    if (!FArchive && !FWriter)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: already finished"));
}

QString TZipArchive::EntryName(quint64 AIndex) const {
    return FWriter ? FWriter->Name(AIndex) : QString::fromUtf8(zip_get_name(FArchive, AIndex, 0));
}

void TZipArchive::RaiseArchiveError(const QString& AAction) const {
    RaiseZipError(AAction, zip_get_error(FArchive));
}

qint64 TZipArchive::FindEntry(const QString& AName) const {
    CheckOpen();
    const auto found = FNameIndex.constFind(NameKey(AName.toUtf8()));
    return found == FNameIndex.cend() || found->isEmpty() ? -1 : qint64(found->first());
}

bool TZipArchive::DeleteEntry(const QString& AName) {
    const qint64 index = FindEntry(AName);
    if (index < 0)
        return false;
    if (FWriter)
        FWriter->Drop(quint64(index));
    else if (zip_delete(FArchive, zip_uint64_t(index)) != 0)
        RaiseArchiveError(QStringLiteral("cannot delete \"%1\"").arg(AName));
    FAddedData.remove(quint64(index));
    const QByteArray key = NameKey(AName.toUtf8());
    QList<quint64>& sameName = FNameIndex[key];
    sameName.removeOne(quint64(index));
    if (sameName.isEmpty())
        FNameIndex.remove(key);
    return true;
}

void TZipArchive::AddFile(const QString& AName, const QByteArray& AData) {
    if (FWriter)
        return AddCompressed(AName, TCompressedData::Compress(AData));
    CheckOpen();
    // libzip reads the data only when the archive is written; the copy kept
    // here (shared, not duplicated) keeps it alive until then.
    const QByteArray data = AData;
    zip_source_t* source = zip_source_buffer(FArchive, data.constData(), zip_uint64_t(data.size()), 0);
    if (!source)
        RaiseArchiveError(QStringLiteral("cannot add \"%1\"").arg(AName));
    FAddedData.insert(AddSource(AName, source), data);
}

void TZipArchive::CheckNewName(const QString& AName) const {
    if (AName.isEmpty())
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: an entry needs a name"));
    for (quint64 index : FNameIndex.value(NameKey(AName.toUtf8())))
        if (FWriter->Name(index) == AName)
            Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot add \"%1\": File already exists").arg(AName));
}

void TZipArchive::AddCompressed(const QString& AName, const TCompressedData& AData) {
    if (!FWriter)
        return AddFile(AName, AData.Inflate());
    CheckNewName(AName);
    FNameIndex[NameKey(AName.toUtf8())].append(FWriter->Add(AName, AData));
}

void TZipArchive::ReplaceLargeFile(const QString& AName, const std::shared_ptr<QFile>& ABody) {
    DeleteEntry(AName);
    if (!FWriter) {
        // In memory anyway: small archives, tests.
        if (!ABody->seek(0))
            Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: cannot read the data of \"%1\"").arg(AName));
        return AddFile(AName, ABody->readAll());
    }
    CheckNewName(AName);
    FNameIndex[NameKey(AName.toUtf8())].append(FWriter->AddLarge(AName, ABody));
}

QString TZipArchive::PartFileTarget() const {
    return FPath.isEmpty() ? InMemoryPartTarget() : FPath;
}

QString TZipArchive::InMemoryPartTarget() {
    // Beside the upload's own archives, so that one listing sweeps both.
    return QDir(GetArchiveFolder()).filePath(QStringLiteral("pagora-archive"));
}

// Takes the source over (it is freed when adding fails); every entry is
// compressed with Deflate and carries the time of adding.
quint64 TZipArchive::AddSource(const QString& AName, zip_source* ASource) {
    if (AName.isEmpty()) {
        zip_source_free(ASource);
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: an entry needs a name"));
    }
    const zip_int64_t index = zip_file_add(FArchive, AName.toUtf8().constData(), ASource, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(ASource);
        RaiseArchiveError(QStringLiteral("cannot add \"%1\"").arg(AName));
    }
    if (zip_set_file_compression(FArchive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(FArchive, zip_uint64_t(index), std::time(nullptr), 0) != 0) {
        zip_delete(FArchive, zip_uint64_t(index));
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
    CheckOpen();
    if (FWriter)
        return FWriter->Names();
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Deleted entries keep their index but have no name.
        if (const char* name = zip_get_name(FArchive, zip_uint64_t(i), 0))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

QByteArray TZipArchive::ReadFile(const QString& AName) const {
    const qint64 index = FindEntry(AName);
    if (index < 0)
        Korvel::RaiseKorvelError(QStringLiteral("ZIP archive: no entry \"%1\"").arg(AName));
    if (FWriter)
        return FWriter->Data(quint64(index)).Inflate();
    // libzip cannot read back an entry that is not written yet.
    const auto added = FAddedData.constFind(quint64(index));
    if (added != FAddedData.cend())
        return added.value();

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

// libzip writes a changed archive into "<archive>.XXXXXX" beside it and
// renames that into place.
bool TZipArchive::IsLibzipLeftover(const QString& AName, const QString& AArchiveName) {
    static const QRegularExpression libzipSuffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    return AName.startsWith(AArchiveName) && libzipSuffix.match(AName.mid(AArchiveName.size())).hasMatch();
}

QByteArray TZipArchive::Finish() {
    CheckOpen();
    if (!FPath.isEmpty())
        return FinishFile(), QByteArray();
    if (zip_close(FArchive) != 0)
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

void TZipArchive::FinishFile() {
    if (FWriter) {
        FNameIndex.clear();
        FFileMD5 = FWriter->Finish();
        FWriter.reset();
        return;
    }
    // libzip writes the archive into a temporary file beside the target and
    // renames it into place; for an archive without entries it writes nothing
    // and removes the file, so that one is written here.
    const bool empty = FNameIndex.isEmpty();
    if (zip_close(FArchive) != 0)
        RaiseArchiveError(QStringLiteral("cannot complete \"%1\"").arg(FPath));
    FArchive = nullptr;
    FNameIndex.clear();
    FAddedData.clear();
    if (empty)
        Korvel::SaveFileAtomically(FPath, EmptyArchiveBytes(), false);
    FFileMD5 = SyncAndHashFile(FPath);
}
