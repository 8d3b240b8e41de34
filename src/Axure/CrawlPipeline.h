#pragma once
// The files of a walk over the preview, fetched ahead of the walk and
// compressed on a few threads. The walk queues addresses and takes the
// results in the order it queued them: the archive's entries, their order
// and the links found are those of a walk that fetches one file after the
// other, while up to four requests run at once and compression uses every
// core. Only a bounded number of results waits at a time, each holding its
// compressed data and its links, not the fetched bytes.

#include "Axure/AheadPool.h"
#include "Axure/ZipArchive.h"

#include <QString>
#include <QStringList>
#include <mutex>

class TAxureResolver;

class TCrawlPipeline {
public:
    struct TResult {
        QString Address;
        QString Error; // the fetch's message; empty when it succeeded
        TCompressedData Data;
        QStringList Links;     // of files that are not images
        bool TimedOut = false; // the server stopped answering
    };

    // Time spent on the threads, added up over all of them.
    struct TStats {
        double FetchSeconds = 0;
        double CompressSeconds = 0;
    };

    static constexpr int MaxRequests = 4;
    // How far the fetches may run ahead of the walk.
    static constexpr int Window = 16;

    // The resolver finds the links; it must outlive the pipeline.
    explicit TCrawlPipeline(const TAxureResolver& AResolver);

    void Push(const QString& AAddress) { FPool.Push(AAddress); }
    // Whether a queued address has not been taken yet.
    bool HasMore() const { return FPool.HasMore(); }
    // The result of the oldest address not taken yet; waits for it.
    TResult Take() { return FPool.Take(); }
    TStats Stats() const;

private:
    TResult Process(const QString& AAddress);

    const TAxureResolver& FResolver;
    mutable std::mutex FStatsLock;
    TStats FStats;
    // Last: its threads stop before the members they use go.
    TAheadPool<QString, TResult> FPool;
};
