#pragma once
// A ZIP archive, built and read either in memory or in a file. A new
// file-backed archive never holds its entries' data in memory: each added
// entry is compressed at once and written into a temporary file beside the
// target, which replaces the target in one step when the archive is finished.
// An existing archive file is read by its directory; entries added to it wait
// in memory until it is finished (it serves to replace a small page list).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "Axure/CompressedData.h"

struct zip;
struct zip_source;
class QFile;
class TZipStreamWriter;

// An archive that starts empty or from the bytes of an existing archive and
// gives its bytes back in one step (Finish). Every added entry is compressed
// with Deflate, has a UTF-8 name and carries the time of adding. Names are
// looked up ignoring the letter case of ASCII letters. Errors raise
// Korvel::EKorvelError. Not for use by several threads at once.
class TZipArchive {
public:
    TZipArchive();                                    // a new, empty archive in memory
    explicit TZipArchive(const QByteArray& AContent); // an existing archive in memory

    enum TFileMode { fmCreate, fmOpen };
    // A new archive that replaces the file at APath when finished, or the
    // existing archive in that file, whose other entries are copied as they
    // are when it is finished. The file stays untouched until then: an
    // archive destroyed unfinished leaves nothing behind.
    TZipArchive(const QString& APath, TFileMode AMode);
    ~TZipArchive();

    // Whether AName, in the archive's folder, is a temporary file of libzip's
    // for the archive named AArchiveName. What a killed writer left beside
    // an archive (these and its part files) is not looked for when the
    // archive is written: the upload removes it once before it writes its
    // archives (one archive file is written by one upload at a time).
    static bool IsLibzipLeftover(const QString& AName, const QString& AArchiveName);

    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    // The index of the entry of that name, ignoring case; -1 when there is none.
    qint64 FindEntry(const QString& AName) const;
    // Deletes the entry of that name (ignoring case); false when there is none.
    bool DeleteEntry(const QString& AName);
    // Appends an entry; raises when an entry of exactly that name exists.
    void AddFile(const QString& AName, const QByteArray& AData);
    // Deletes the entry of that name (ignoring case), then appends the new one.
    void ReplaceFile(const QString& AName, const QByteArray& AData);
    // The same with data compressed beforehand.
    void ReplaceCompressedFile(const QString& AName, const TCompressedData& AData);
    // The same with data too large to hold in memory: the bytes of the open
    // file ABody, compressed as a stream when the entry is written (file-backed
    // archives keep the file until then).
    void ReplaceLargeFile(const QString& AName, const std::shared_ptr<QFile>& ABody);
    // Where the temporary files of large entries go: a part file of the
    // archive's own file, or of InMemoryPartTarget() when the archive is in
    // memory, so that what a killed process left is removed with the rest
    // (the upload's sweep covers the latter).
    QString PartFileTarget() const;
    static QString InMemoryPartTarget();

    // The names of the entries in archive order.
    QStringList EntryNames() const;
    // The content of the entry of that name (ignoring case); raises when there is none.
    QByteArray ReadFile(const QString& AName) const;

    // Completes the archive and returns its bytes (in memory) or writes it
    // into its file (file-backed; the bytes returned are empty then). The
    // archive is closed afterwards: any further call raises.
    QByteArray Finish();
    // The MD5 of a finished file-backed archive's file, as hexadecimal text.
    const QString& FileMD5() const { return FFileMD5; }

private:
    void AddCompressed(const QString& AName, const TCompressedData& AData);
    void CheckNewName(const QString& AName) const;
    quint64 AddSource(const QString& AName, zip_source* ASource);
    void FinishFile();
    void CheckOpen() const;
    QString EntryName(quint64 AIndex) const;
    [[noreturn]] void RaiseArchiveError(const QString& AAction) const;
    void Open(const QByteArray& AContent);
    void IndexEntry(quint64 AIndex);

    zip_source* FSource = nullptr;
    zip* FArchive = nullptr;
    QHash<quint64, QByteArray> FAddedData; // data of the entries added since opening, by index
    // The live entries by name with ASCII letters in lower case, each list in
    // index order. libzip finds a name ignoring case only by comparing it with
    // every entry, which makes building a large archive quadratic.
    QHash<QByteArray, QList<quint64>> FNameIndex;
    // File-backed only: the file, and the writer of a new one.
    QString FPath;
    std::unique_ptr<TZipStreamWriter> FWriter;
    QString FFileMD5;
};
