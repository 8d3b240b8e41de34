#pragma once
// The files of a walk over the preview, fetched ahead of the walk and
// compressed on a few threads. The walk queues addresses and takes the
// results in the order it queued them: the archive's entries, their order
// and the links found are those of a walk that fetches one file after the
// other, while up to four requests run at once and compression uses every
// core. Only a bounded number of results waits at a time, each holding its
// compressed data and its links, not the fetched bytes.

#include "Axure/ZipArchive.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class TAxureResolver;

class TCrawlPipeline {
public:
    struct TResult {
        QString Address;
        QString Error; // the fetch's message; empty when it succeeded
        TCompressedData Data;
        QStringList Links; // of files that are not images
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
    explicit TCrawlPipeline(const TAxureResolver& AResolver, int AThreads = MaxRequests);
    // Stops the threads: requests under way end, nothing new starts.
    ~TCrawlPipeline();
    TCrawlPipeline(const TCrawlPipeline&) = delete;
    TCrawlPipeline& operator=(const TCrawlPipeline&) = delete;

    void Push(const QString& AAddress);
    // Whether a queued address has not been taken yet.
    bool HasMore() const;
    // The result of the oldest address not taken yet; waits for it.
    TResult Take();
    TStats Stats() const;

private:
    enum class TState { Queued, Working, Done };
    struct TSlot {
        TState State = TState::Queued;
        TResult Result;
    };

    void Work();
    TResult Process(const QString& AAddress, TStats& AStats) const;

    const TAxureResolver& FResolver;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TSlot> FSlots; // from the oldest address not taken yet, in queue order
    bool FStopping = false;
    TStats FStats;
    std::vector<std::thread> FThreads;
};
