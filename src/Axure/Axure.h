#pragma once
// The walk over the files of a running preview: everything reachable from
// its start files, fetched into a ZIP archive.

#include "Axure/AxureProgress.h"
#include "Axure/LinkFinder.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TCrawlPipeline;
class TZipArchive;

// Extracts the addresses a file of the preview refers to, and walks the
// preview with them.
class TAxureResolver : public TLinkFinder {
public:
    TAxureResolver() = default;

    const QString& AppPath() const { return FAppPath; }
    void SetAppPath(const QString& AValue) { FAppPath = AValue; }
    const QString& RootLocalPath() const { return FRootLocalPath; }
    void SetRootLocalPath(const QString& AValue) { FRootLocalPath = AValue; }

    // The archive entry of a file of the preview: its path below the root,
    // percent-decoded, without query or fragment (the name the file has in
    // the exported folder).
    static QString EntryName(const QString& ARoot, const QString& AAddress);

    // Fetches every file reachable from the preview's fixed start files into
    // the archive, breadth first. A file that cannot be fetched is logged and
    // left out. Sets RootAddress to ARoot.
    void CrawlAll(const QString& ARoot, TZipArchive& AArchive, const TAxureProgress& AProgress);
    // Fetches the page APageName (without ".html") and every file reachable
    // from it whose address contains the page name. Raises at the first
    // failed fetch. Sets RootAddress to ARoot.
    void CrawlPage(const QString& ARoot, TZipArchive& AArchive, const QString& APageName,
                   const TAxureProgress& AProgress);

    // Where the time of the last walk went, for the benchmarks: seconds on
    // the fetching threads (fetching; finding links and compressing, added
    // up over the threads) and on the walk's own thread (storing), and the
    // memory the files in flight held.
    struct TCrawlStats {
        double FetchSeconds = 0;
        double CompressSeconds = 0;
        double StoreSeconds = 0;
        qint64 PeakBudgetBytes = 0; // the most bytes the files in flight held at once
    };
    const TCrawlStats& LastCrawlStats() const { return FLastCrawlStats; }

private:
    void TakeStats(const TCrawlPipeline& APipeline);

    TCrawlStats FLastCrawlStats;
    QString FAppPath = QStringLiteral("AxureRP8.exe");
    QString FRootLocalPath;
};
