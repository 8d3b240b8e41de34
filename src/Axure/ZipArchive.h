#pragma once
// A ZIP archive built and read entirely in memory.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct zip;
struct zip_source;

// An archive that starts empty or from the bytes of an existing archive and
// gives its bytes back in one step (Finish). Every added entry is compressed
// with Deflate, has a UTF-8 name and carries the time of adding. Names are
// looked up ignoring the letter case of ASCII letters. Errors raise
// Korvel::EKorvelError. Not for use by several threads at once.
class TZipArchive {
public:
    TZipArchive();                                    // a new, empty archive
    explicit TZipArchive(const QByteArray& AContent); // an existing archive
    ~TZipArchive();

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

    // The names of the entries in archive order.
    QStringList EntryNames() const;
    // The content of the entry of that name (ignoring case); raises when there is none.
    QByteArray ReadFile(const QString& AName) const;

    // Completes the archive and returns its bytes. The archive is closed
    // afterwards: any further call raises.
    QByteArray Finish();

private:
    zip* Archive() const;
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
};
