// The crawl of a whole preview into an archive, against plain sequential
// fetches of the same files with the same HTTP client in the same run.
//
//   pagora_crawl_bench [--pages N] [--image-bytes N] [--runs N]
//
// It writes synthetic exports of N/4, N/2 and N pages (1,000 unless told
// otherwise; ten files a page, so about 2,500, 5,000 and 10,000 files) into a
// fresh temporary folder and serves each with the preview stand-in on
// 127.0.0.1. For each it times
//   - FetchBytes of every file of the export, one after the other,
//   - TAxureResolver::CrawlAll into a TZipArchive (fetching, link scanning,
//     progress reports and adding the entries; libzip compresses only when
//     the archive is finished, which is timed apart and not part of the ratio).
// The two alternate, --runs times each (3 unless told otherwise); the best time counts.
// The crawl's time per file at the three sizes shows whether it grows linearly.
//
// The numbers are a report: the exit code is 0 whatever they are, 1 when a
// fetch fails or the crawl misses or adds a file, 2 when the run cannot be set up.

#include "AxureBenchSupport.h"

#include "Axure/Axure.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"

#include <QCoreApplication>
#include <QSet>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace AxureBench;

namespace {

constexpr double TargetRatio = 1.3;
// Per-file time at the largest size over that at the smallest, still called linear.
constexpr double LinearSlack = 1.25;

struct TOptions {
    int Pages = 1000;
    int ImageBytes = 4096;
    int Runs = 3;
};

struct TSizeResult {
    int Pages = 0;
    qsizetype Files = 0;
    qint64 Bytes = 0;
    TBest Plain;
    TBest Crawl;
    TBest Finish;
};

// Every file of the export, fetched in the order the generator wrote them.
double PlainFetches(const QStringList& urls) {
    return Timed([&] {
        for (const QString& url : urls)
            FetchBytes(url);
    });
}

struct TCrawlRun {
    double Seconds = 0;
    double FinishSeconds = 0;
    QStringList Entries;
    uint64_t Requests = 0;
    int ProgressCalls = 0;
};

TCrawlRun Crawl(PreviewStandIn::TPreviewServer& server) {
    TCrawlRun run;
    TAxureResolver resolver;
    TZipArchive archive;
    const TAxureProgress progress = [&run](const QString&, int, const QString&) { ++run.ProgressCalls; };
    const uint64_t requestsBefore = server.RequestCount();
    run.Seconds = Timed([&] { resolver.CrawlAll(BaseUrl(server), archive, progress); });
    run.Requests = server.RequestCount() - requestsBefore;
    run.Entries = archive.EntryNames();
    run.FinishSeconds = Timed([&] { archive.Finish(); });
    return run;
}

// The crawl stores every file of the export once, under its name on disk, and
// fetches nothing else.
bool SameFiles(const TCrawlRun& run, const TestUtils::TSyntheticExport& exported) {
    const QSet<QString> crawled(run.Entries.begin(), run.Entries.end());
    const QSet<QString> onDisk(exported.AllFiles.begin(), exported.AllFiles.end());
    return crawled == onDisk && run.Entries.size() == exported.AllFiles.size() &&
           run.Requests == uint64_t(exported.AllFiles.size());
}

std::optional<TSizeResult> MeasureSize(const QString& folder, int pages, const TOptions& options) {
    TSizeResult result;
    result.Pages = pages;
    const QString root = folder + QStringLiteral("/export-%1").arg(pages);
    const TestUtils::TSyntheticExport exported =
        TestUtils::GenerateSyntheticExport(root, ExportOptions(pages, options.ImageBytes));
    result.Files = exported.AllFiles.size();
    result.Bytes = exported.TotalBytes;

    const auto server = Serve(root);
    if (!server) {
        std::fprintf(stderr, "FAILED: the preview stand-in does not start\n");
        return std::nullopt;
    }
    QStringList urls;
    for (const QString& file : exported.AllFiles)
        urls.append(BaseUrl(*server) + u'/' + file);

    // One-time costs (library start, the server's first threads) before anything is measured.
    FetchBytes(urls.first());
    for (int i = 0; i < options.Runs; ++i) {
        Settle();
        result.Plain.Add(PlainFetches(urls));
        Settle();
        const TCrawlRun run = Crawl(*server);
        if (!SameFiles(run, exported)) {
            std::fprintf(stderr,
                         "FAILED: the crawl of %d pages stored %lld entries and made %llu requests for %lld files\n",
                         pages, qint64(run.Entries.size()), qulonglong(run.Requests), qint64(result.Files));
            return std::nullopt;
        }
        result.Crawl.Add(run.Seconds);
        result.Finish.Add(run.FinishSeconds);
    }
    return result;
}

double Micro(double seconds, qsizetype files) {
    return seconds * 1e6 / double(files);
}

void Report(const std::vector<TSizeResult>& results, const TOptions& options) {
    std::printf("\nCrawl against plain fetches over 127.0.0.1, best of %d run(s); images of %d bytes.\n"
                "The machine has 2 cores shared with other work: single runs are noisy.\n\n",
                options.Runs, options.ImageBytes);
    std::printf("%6s %7s %8s   %18s   %18s   %11s   %s\n", "pages", "files", "MiB", "plain fetches", "CrawlAll",
                "crawl/plain", "Finish (compression, apart)");
    for (const TSizeResult& r : results)
        std::printf("%6d %7lld %8.1f   %7.3f s %5.0f us   %7.3f s %5.0f us   %11.2f   %7.3f s\n", r.Pages,
                    qint64(r.Files), double(r.Bytes) / double(MiB), r.Plain.Seconds, Micro(r.Plain.Seconds, r.Files),
                    r.Crawl.Seconds, Micro(r.Crawl.Seconds, r.Files), r.Crawl.Seconds / r.Plain.Seconds,
                    r.Finish.Seconds);

    const TSizeResult& largest = results.back();
    const double ratio = largest.Crawl.Seconds / largest.Plain.Seconds;
    std::printf("\ntarget: crawl <= %.1f x plain fetches at %d pages: %.2f -> %s\n", TargetRatio, largest.Pages, ratio,
                ratio <= TargetRatio ? "ok" : "MISSED");
    const TSizeResult& smallest = results.front();
    const double growth = Micro(largest.Crawl.Seconds, largest.Files) / Micro(smallest.Crawl.Seconds, smallest.Files);
    std::printf("growth: crawl time per file at %d pages / at %d pages: %.2f -> %s\n", largest.Pages, smallest.Pages,
                growth, growth <= LinearSlack ? "linear" : "GROWS FASTER THAN THE FILE COUNT");
}

std::optional<TOptions> ParseOptions(const QStringList& arguments) {
    TOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::nullopt;
        bool ok = true;
        const int value = arguments[++i].toInt(&ok);
        if (name == QLatin1String("--pages"))
            options.Pages = value;
        else if (name == QLatin1String("--image-bytes"))
            options.ImageBytes = value;
        else if (name == QLatin1String("--runs"))
            options.Runs = value;
        else
            return std::nullopt;
        if (!ok || options.Pages < 4 || options.ImageBytes < 0 || options.Runs <= 0)
            return std::nullopt;
    }
    return options;
}

int RunBench(const TOptions& options, const QString& folder) {
    std::vector<TSizeResult> results;
    for (const int pages : {options.Pages / 4, options.Pages / 2, options.Pages}) {
        std::printf("Crawling %d pages ...\n", pages);
        std::fflush(stdout);
        try {
            const std::optional<TSizeResult> result = MeasureSize(folder, pages, options);
            if (!result)
                return 1;
            results.push_back(*result);
        } catch (const Korvel::Exception& e) {
            std::fprintf(stderr, "FAILED: %s\n", qPrintable(e.Message()));
            return 1;
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "pagora_crawl_bench: %s\n", e.what());
            return 2;
        }
    }
    Report(results, options);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return RunInSandbox(argc, argv, "pagora_crawl_bench", [&](const QStringList& arguments, const QString& sandbox) {
        const std::optional<TOptions> options = ParseOptions(arguments);
        if (!options) {
            std::fprintf(stderr, "usage: %s [--pages N] [--image-bytes N] [--runs N]\n", argv[0]);
            return 2;
        }
        return RunBench(*options, sandbox);
    });
}
