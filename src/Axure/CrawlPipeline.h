#pragma once
// The files of a walk over the preview, fetched ahead of the walk and
// compressed on a few threads. The walk queues addresses and takes the
// results in the order it queued them: the archive's entries, their order
// and the links found are those of a walk that fetches one file after the
// other, while up to four requests run at once and compression uses every
// core.
//
// Memory is bounded by bytes, whatever the files' sizes: what is fetched,
// compressed and waiting (here and in the archive writer's queue) is charged
// to one budget, so the window ahead of the walk shrinks when files are
// large. A file larger than LargeFileBytes is fetched into a temporary file
// and compressed as a stream when the archive writes it.

#include "Axure/AheadPool.h"
#include "Axure/ByteBudget.h"
#include "Axure/LinkFinder.h"
#include "Axure/ZipArchive.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class TCrawlPipeline {
public:
    struct TResult {
        QString Address;
        QString Error; // the fetch's message; empty when it succeeded
        TCompressedData Data;
        std::shared_ptr<QFile> Large; // set for a large file: its bytes, not compressed yet
        QStringList Links;            // of files that are not images
        bool TimedOut = false;        // the server stopped answering
    };

    // Time spent on the threads, added up over all of them.
    struct TStats {
        double FetchSeconds = 0;
        double CompressSeconds = 0;
    };

    static constexpr int MaxRequests = 4;
    // How far the fetches may run ahead of the walk, at most.
    static constexpr int Window = 16;
    // Larger files wait on disk, not in memory.
    static constexpr qint64 LargeFileBytes = 16 * 1024 * 1024;
    // What the files ahead of the walk and the archive writer's queue may
    // hold together; the oldest file may add what it needs on top (up to
    // about 2 x LargeFileBytes), so that the total stays within 64 MiB.
    static constexpr qint64 BudgetBytes = 32 * 1024 * 1024;

    // The finder must outlive the pipeline. Large files go into part files
    // of APartFileTarget.
    TCrawlPipeline(const TLinkFinder& ALinks, const QString& APartFileTarget);
    ~TCrawlPipeline();

    void Push(const QString& AAddress) { FPool.Push(AAddress); }
    // Whether a queued address has not been taken yet.
    bool HasMore() const { return FPool.HasMore(); }
    // The result of the oldest address not taken yet; waits for it.
    TResult Take();
    TStats Stats() const;
    // The most bytes the budget held at once.
    qint64 PeakBytes() const { return FBudget->Peak(); }

private:
    TResult Process(const QString& AAddress, quint64 ASequence);

    const TLinkFinder& FLinks;
    const QString FPartFileTarget;
    const std::shared_ptr<TByteBudget> FBudget;
    quint64 FTaken = 0;
    mutable std::mutex FStatsLock;
    TStats FStats;
    // Last: its threads stop before the members they use go.
    TAheadPool<QString, TResult> FPool;
};
