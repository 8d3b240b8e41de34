/*
 * Fetches a running preview's files over HTTP through a crawl pipeline and stores each one in a
 * ZIP archive, under an entry name derived from its address. CrawlAll starts from fixed start
 * files and queues every link not seen before; it logs and skips failed files but raises on a
 * time-out. CrawlPage follows only links that contain the page name and raises at the first
 * failure. Both reset the stats and set the root address first, store the pipeline's results on
 * the calling thread in queue order, and copy the pipeline's timings and peak memory into the
 * stats at the end.
 */
#include "Axure/Axure.h"

#include "Axure/CrawlPipeline.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"

#include <QSet>
#include <QUrl>
#include <chrono>

namespace {

const QString StageResource = QStringLiteral("stage_resource");

// Without a callback nothing is reported. The percent is computed in 64 bits so that done times
// 100 cannot overflow. Because the total grows as links are found, the percent can fall: 1 of 5
// gives 20, and after seven more links 2 of 12 gives 16.
void ReportProgress(const TAxureProgress& AProgress, int ADone, int ATotal) {
    if (!AProgress)
        return;
    const int percent = int(qint64(ADone) * 100 / ATotal);
    AProgress(StageResource, percent,
              LumiMessage(msgParsing) + QStringLiteral("\r\n") + QString::number(ADone) + u'/' +
                  QString::number(ATotal));
}

void StoreFile(const QString& ARoot, TZipArchive& AArchive, const TCrawlPipeline::TResult& AFile, double& ASeconds) {
    const auto start = std::chrono::steady_clock::now();
    // The store time also counts computing the entry name. A file that carries a Large part goes
    // in as that part, and any other file goes in as its Data.
    const QString name = TAxureResolver::EntryName(ARoot, AFile.Address);
    if (AFile.Large)
        AArchive.ReplaceLargeFile(name, AFile.Large);
    else
        AArchive.ReplaceCompressedFile(name, AFile.Data);
    ASeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

QString TAxureResolver::EntryName(const QString& ARoot, const QString& AAddress) {
    const QString prefix = ARoot + u'/';
    // The server sees the address as the URL parser serialises it: escapes
    // decoded, dot segments resolved, query and fragment not part of the
    // path. The entry must carry the same name, the file's name on disk.
    const QUrl url(AAddress);
    const QUrl root(ARoot);
    if (AAddress.startsWith(prefix) && url.isValid() && root.isValid() && url.scheme() == root.scheme() &&
        url.host() == root.host() && url.port() == root.port()) {
        const QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
        const QString rootPath = root.path(QUrl::FullyDecoded) + u'/';
        if (path.startsWith(rootPath))
            return path.mid(rootPath.size());
    }
    // Otherwise every occurrence of root plus slash is removed from the address as text.
    return QString(AAddress).remove(prefix);
}

void TAxureResolver::CrawlAll(const QString& ARoot, TZipArchive& AArchive, const TAxureProgress& AProgress) {
    FRootAddress = ARoot;
    FLastCrawlStats = {};
    TCrawlPipeline pipeline(*this, AArchive.PartFileTarget());
    // Every address ever queued: the done list and the queue together.
    QSet<QString> known;
    int total = 0;
    // An address is marked known when it is queued, not when it is fetched, so each address is
    // queued at most once even when many files link to it.
    const auto queue = [&](const QString& AAddress) {
        known.insert(AAddress);
        pipeline.Push(AAddress);
        ++total;
    };
    for (const char* start : {"/start.html", "/index.html", "/resources/images/resize.svg",
                              "/resources/images/close_x.svg", "/resources/reload.html"})
        queue(ARoot + QLatin1String(start));
    int done = 0;
    while (pipeline.HasMore()) {
        TCrawlPipeline::TResult file = pipeline.Take();
        ++done;
        if (!file.Error.isEmpty()) {
            Korvel::TLogger::GetInstance()->Error(file.Address + QStringLiteral("  ") + file.Error);
            // A file that fails is left out; a server that stopped answering
            // would make every file still to come wait for its time-out.
            if (file.TimedOut)
                Korvel::RaiseKorvelError(file.Error);
            continue;
        }
        StoreFile(ARoot, AArchive, file, FLastCrawlStats.StoreSeconds);
        for (const QString& link : file.Links)
            if (!known.contains(link))
                queue(link);
        ReportProgress(AProgress, done, total);
    }
    TakeStats(pipeline);
}

void TAxureResolver::CrawlPage(const QString& ARoot, TZipArchive& AArchive, const QString& APageName,
                               const TAxureProgress& AProgress) {
    FRootAddress = ARoot;
    FLastCrawlStats = {};
    TCrawlPipeline pipeline(*this, AArchive.PartFileTarget());
    const QString page = ARoot + u'/' + APageName + QStringLiteral(".html");
    QSet<QString> known{page};
    pipeline.Push(page);
    int fetched = 0;
    int total = 1;
    while (pipeline.HasMore()) {
        TCrawlPipeline::TResult file = pipeline.Take();
        ++fetched;
        if (!file.Error.isEmpty())
            Korvel::RaiseKorvelError(file.Error);
        StoreFile(ARoot, AArchive, file, FLastCrawlStats.StoreSeconds);
        for (const QString& link : file.Links) {
            // The page name is matched as a substring anywhere in the link, so a page named a
            // follows every link whose address contains that letter.
            if (link.contains(APageName) && !known.contains(link)) {
                known.insert(link);
                pipeline.Push(link);
                ++total;
            }
        }
        ReportProgress(AProgress, fetched, total);
    }
    TakeStats(pipeline);
}

// StoreSeconds is not set here, because StoreFile summed it on this thread during the walk.
void TAxureResolver::TakeStats(const TCrawlPipeline& APipeline) {
    const TCrawlPipeline::TStats stats = APipeline.Stats();
    FLastCrawlStats.FetchSeconds = stats.FetchSeconds;
    FLastCrawlStats.CompressSeconds = stats.CompressSeconds;
    FLastCrawlStats.PeakBudgetBytes = APipeline.PeakBytes();
}
