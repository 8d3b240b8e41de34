#pragma once
// A new ZIP archive written entry by entry, straight into a temporary file
// beside its target: each entry's compressed data is written once, in the
// order the entries arrive, and the finished file replaces the target in one
// step. Nothing of an unfinished archive is left behind. The writing is done
// by a thread of the writer's own, so that whoever adds entries goes on while
// the system takes the data; only a bounded amount waits for it.

#include "Axure/CompressedData.h"

#include <QString>
#include <QStringList>
#include "Korvel/SystemUtils.h"
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Writes the file through to the disk and returns its MD5 as hexadecimal
// text; raises when either fails.
QString SyncAndHashFile(const QString& APath);

// The file minizip writes an archive through, and why its last write failed
// ("No space left on device"): the file's own error is cleared again by
// minizip's next seek.
struct TZipOutput {
    QFile* File = nullptr;
    QString Failure;
};

class TZipStreamWriter {
public:
    // Large entries are compressed in blocks of this size, a few at once.
    static constexpr qint64 LargeBlockBytes = 1024 * 1024;

    // Raises when the file cannot be made.
    explicit TZipStreamWriter(const QString& ATarget, qint64 ALargeBlockBytes = LargeBlockBytes);
    ~TZipStreamWriter();

    TZipStreamWriter(const TZipStreamWriter&) = delete;
    TZipStreamWriter& operator=(const TZipStreamWriter&) = delete;

    // Appends an entry; its index is the number of entries appended before.
    // Raises when writing an earlier entry failed.
    quint64 Add(const QString& AName, const TCompressedData& AData);
    // The same for data on disk, compressed as the writing thread writes the
    // entry: in blocks, on threads of its own that end with the entry; the
    // file is released once written.
    quint64 AddLarge(const QString& AName, const std::shared_ptr<QFile>& ABody);
    // Leaves a written entry out of the finished archive.
    void Drop(quint64 AIndex);
    const QString& Name(quint64 AIndex) const { return FEntries.at(AIndex).Name; }
    // The names of the entries not dropped, in archive order.
    QStringList Names() const;
    // An entry's data, read back from the file.
    TCompressedData Data(quint64 AIndex);

    // Completes the file, writes it through to the disk and moves it over
    // the target. Returns the MD5 of the file as hexadecimal text.
    QString Finish();

private:
    struct TEntry {
        QString Name;
        bool Dropped = false;
    };
    struct TPending {
        QString Name;
        TCompressedData Data;
        std::shared_ptr<QFile> Large; // set: Data is empty, compressed while written
    };
    // Where a written entry's data lies in the file, and what it holds.
    struct TWritten {
        qint64 End = 0;
        qint64 Length = 0;
        quint32 Crc = 0;
        quint64 Size = 0;
    };

    quint64 Enqueue(TPending APending, qint64 ABytes);
    void WriteLoop();
    TWritten WritePending(const TPending& APending);
    bool HashAndWriteOut(qint64 AEnd);
    void OpenEntry(const QString& AName, bool AZip64);
    void WriteRaw(const QString& AName, const char* AData, qint64 ALength);
    void CloseEntry(const QString& AName, quint64 ASize, quint32 ACrc);
    TWritten WriteEntry(const QString& AName, const TCompressedData& AData);
    TWritten WriteLargeEntry(const QString& AName, QFile& ABody);
    void WaitUntilWritten();
    void StopWriting();
    bool NeedsRewrite() const;
    void Rewrite();
    void CountEntriesInZip64EndRecord();
    void WriteEmptyArchive();
    [[noreturn]] void RaiseWriteError(const QString& AAction);

    QString FTarget;
    const qint64 FBlockBytes;
    Korvel::TPartFile FFile; // the writing thread's while it runs
    TZipOutput FOutput{&FFile, {}};
    void* FZip = nullptr;
    std::vector<TEntry> FEntries;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TPending> FQueue;
    qint64 FQueuedBytes = 0;
    bool FWriting = false; // an entry taken from the queue is being written
    bool FStopping = false;
    std::atomic<bool> FCancelled{false}; // ends a large entry midway
    QString FError;            // the first failure of the writing thread
    std::vector<TWritten> FWritten; // of each entry written, in order
    // The writing thread's while it runs: the file read back as it is
    // written, for its hash.
    QFile FHashSource;
    std::unique_ptr<Korvel::TMD5Stream> FHash; // none once reading back failed
    std::vector<char> FHashBuffer = std::vector<char>(256 * 1024);
    qint64 FHashed = 0;
    qint64 FWrittenOut = 0; // handed to the system to go out to the disk
    std::thread FThread;
};
