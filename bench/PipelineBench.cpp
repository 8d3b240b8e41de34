// The whole upload pipeline of a large prototype, against `zip -r -6` of the
// same export folder from disk, in the same run, at one or more sizes.
//
//   pagora_pipeline_bench [--pages N[,N...]] [--image-bytes N] [--runs N] [--zip PATH]
//
// For each page count (1,000 unless told otherwise; "--pages 1000,5000" for
// about 200 MB and 1 GB) it writes a synthetic export of that many pages
// (ten files a page, seven of them images of 28 KiB) into a fresh temporary
// folder, serves it with the preview stand-in on 127.0.0.1, and then times
//   - ours: the fingerprints of every page (ComputeClientHash) and the full
//     archive (BuildFullArchive: the crawl, compression, the archive written
//     into the temporary folder and synced, and its base hash), one after
//     the other,
//   - zip: the zip program archiving the export folder from disk.
// The two alternate, --runs times each (3 unless told otherwise); the best
// time counts. Dirty pages are written out before every timed step (untimed).
// One more, untimed run of ours takes the archive apart into its steps:
// fetching and compressing (seconds on the fetching threads, added up),
// storing into the archive, completing the archive, and hashing it.
//
// Memory: the peak resident size of this process (ru_maxrss; it includes the
// in-process preview stand-in) after each size, sizes in the order given, and
// the zip program's own peak. zip is started by a helper process forked at
// the very start, while this process is still small: a child's ru_maxrss
// counts the memory its parent had when forking it.
//
// The numbers are a report: the exit code is 0 whatever they are, 1 when a
// step fails or an archive lacks a file, 2 when the run cannot be set up.

#include "AxureBenchSupport.h"

#include "Axure/Axure.h"
#include "Axure/AxureCache.h"
#include "Axure/AxureHelper.h"
#include "Axure/CrawlPipeline.h"
#include "Axure/Fingerprint.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

using namespace AxureBench;

namespace {

constexpr double MB = 1e6;
constexpr double TargetRatio = 0.8;  // two cores against zip's one
constexpr double TargetPeakMB = 150; // whatever the export's size
constexpr double TargetSizeRatio = 1.02;
constexpr int DefaultImageBytes = 28 * 1024;

int Fail(const char* message) {
    std::fprintf(stderr, "pagora_pipeline_bench: %s\n", message);
    return 2;
}

// ---------------------------------------------------------------- the zip program

struct TChildRun {
    int Status = -1;    // as waitpid reports it
    double Seconds = 0; // from fork to exit
    long PeakKiB = 0;   // ru_maxrss of the child
    bool Ok() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
};

// Moves exactly size bytes through the pipe with read or write, across
// interrupted and partial calls.
template <typename TBuffer, typename TCall> bool TransferAll(TBuffer* data, size_t size, TCall call) {
    auto* p = reinterpret_cast<std::conditional_t<std::is_const_v<TBuffer>, const char*, char*>>(data);
    while (size > 0) {
        const ssize_t n = call(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    return TransferAll(data, size, [fd](const char* p, size_t n) { return ::write(fd, p, n); });
}

bool ReadAll(int fd, void* data, size_t size) {
    return TransferAll(data, size, [fd](char* p, size_t n) { return ::read(fd, p, n); });
}

bool WriteString(int fd, const std::string& text) {
    const uint32_t size = uint32_t(text.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), text.size());
}

bool ReadString(int fd, std::string& text) {
    uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size))
        return false;
    text.assign(size, '\0');
    return ReadAll(fd, text.data(), size);
}

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs commands (a working folder and an argument list) as children of a
// process forked before anything else happened, and reports their exit,
// duration and peak memory.
class TSpawner {
public:
    // Call first thing in main, while there is one thread and little memory.
    bool Start() {
        int requests[2], replies[2];
        if (::pipe(requests) != 0 || ::pipe(replies) != 0)
            return false;
        FPid = ::fork();
        if (FPid < 0)
            return false;
        if (FPid == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            Serve(requests[0], replies[1]);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(replies[1]);
        FRequests = requests[1];
        FReplies = replies[0];
        return true;
    }

    ~TSpawner() {
        if (FPid <= 0)
            return;
        ::close(FRequests); // end of requests: it exits
        ::close(FReplies);
        ::waitpid(FPid, nullptr, 0);
    }

    std::optional<TChildRun> Run(const QString& folder, const QStringList& arguments) {
        bool sent =
            WriteString(FRequests, folder.toStdString()) && WriteString(FRequests, std::to_string(arguments.size()));
        for (const QString& argument : arguments)
            sent = sent && WriteString(FRequests, argument.toStdString());
        TChildRun run;
        if (!sent || !ReadAll(FReplies, &run, sizeof run))
            return std::nullopt;
        return run;
    }

private:
    // The helper's loop; it lives on until the request pipe closes.
    static void Serve(int requests, int replies) {
        std::string folder, count;
        while (ReadString(requests, folder) && ReadString(requests, count)) {
            std::vector<std::string> arguments(std::stoul(count));
            for (std::string& argument : arguments)
                if (!ReadString(requests, argument))
                    return;
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);

            TChildRun run;
            const double start = Now();
            const pid_t child = ::fork();
            if (child == 0) {
                if (::chdir(folder.c_str()) == 0)
                    ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            rusage usage{};
            if (child > 0 && ::wait4(child, &run.Status, 0, &usage) == child) {
                run.Seconds = Now() - start;
                run.PeakKiB = usage.ru_maxrss;
            }
            if (!WriteAll(replies, &run, sizeof run))
                return;
        }
    }

    pid_t FPid = -1;
    int FRequests = -1;
    int FReplies = -1;
};

// ---------------------------------------------------------------- our pipeline

struct TPipelineRun {
    double FingerprintSeconds = 0;
    double ArchiveSeconds = 0;
    QString ClientHash;
    QString BaseHash;
    QString ArchivePath;
    qsizetype Pages = 0;
    int ProgressCalls = 0;
    double Seconds() const { return FingerprintSeconds + ArchiveSeconds; }
};

// What the upload does before it sends anything: the fingerprints, then the full archive.
TPipelineRun RunPipeline(const QString& root) {
    TPipelineRun run;
    TAxureCacheManager& cache = AxureCacheManager();
    cache.TempProject().Clear();
    cache.TempProject().SetProjectID(QStringLiteral("bench"));
    TAxureResolver resolver;
    resolver.SetRootAddress(root);
    const TAxureProgress progress = [&run](const QString&, int, const QString&) { ++run.ProgressCalls; };

    run.FingerprintSeconds = Timed([&] { run.ClientHash = ComputeClientHash(root, cache.TempProject(), progress); });
    run.Pages = qsizetype(cache.TempProject().PageList().size());
    run.ArchiveSeconds = Timed([&] {
        run.ArchivePath =
            cache.BuildFullArchive(resolver, progress, [&run](const QString& hash) { run.BaseHash = hash; });
    });
    return run;
}

// The archive holds every file of the export and the page list, nothing else.
bool ArchiveHasEveryFile(const QString& path, const TestUtils::TSyntheticExport& exported) {
    TZipArchive archive(path, TZipArchive::fmOpen); // reads the directory only
    const QStringList names = archive.EntryNames();
    QSet<QString> expected(exported.AllFiles.begin(), exported.AllFiles.end());
    expected.insert(QStringLiteral("info.xml"));
    return names.size() == expected.size() && QSet<QString>(names.begin(), names.end()) == expected;
}

long PeakKiBOfThisProcess() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---------------------------------------------------------------- report

struct TOptions {
    QList<int> Pages{1000};
    int ImageBytes = DefaultImageBytes;
    int Runs = 3;
    QString Zip;
};

std::optional<TOptions> ParseOptions(const QStringList& arguments) {
    TOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString value = arguments[++i];
        bool ok = true;
        if (name == QLatin1String("--pages")) {
            options.Pages.clear();
            for (const QString& count : value.split(u','))
                if (ok)
                    options.Pages.append(count.toInt(&ok));
            ok = ok && std::all_of(options.Pages.begin(), options.Pages.end(), [](int n) { return n > 0; });
        } else if (name == QLatin1String("--image-bytes"))
            options.ImageBytes = value.toInt(&ok);
        else if (name == QLatin1String("--runs"))
            options.Runs = value.toInt(&ok);
        else if (name == QLatin1String("--zip"))
            options.Zip = value;
        else
            return std::nullopt;
        if (!ok || options.ImageBytes < 0 || options.Runs <= 0)
            return std::nullopt;
    }
    return options;
}

double InMB(double bytes) {
    return bytes / MB;
}

double KiBInMB(long kib) {
    return double(kib) * 1024.0 / MB;
}

struct TSplit {
    double Fetch = 0, Compress = 0, Store = 0, Complete = 0, Hash = 0;
};

struct TResults {
    int Pages = 0;
    qint64 Files = 0;
    qint64 ExportBytes = 0;
    TBest Ours, Fingerprints, Archive, Zip;
    TSplit Split;
    long ZipPeakKiB = 0;
    long OurPeakKiB = 0;
    qint64 OurArchiveBytes = 0;
    qint64 ZipArchiveBytes = 0;
    long FloorKiB = 0;
};

// The archive's steps one by one, as BuildFullArchive takes them.
TSplit SplitArchive(const QString& root, const QString& folder) {
    TSplit split;
    TAxureResolver resolver;
    const QString path = folder + QStringLiteral("/split.zip");
    {
        TZipArchive archive(path, TZipArchive::fmCreate);
        resolver.CrawlAll(root, archive, nullptr);
        split.Complete = Timed([&] { archive.Finish(); });
    }
    const TAxureResolver::TCrawlStats& stats = resolver.LastCrawlStats();
    split.Fetch = stats.FetchSeconds;
    split.Compress = stats.CompressSeconds;
    split.Store = stats.StoreSeconds;
    split.Hash = Timed([&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            Korvel::StreamMD5Hex(file);
    });
    QFile::remove(path);
    return split;
}

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

void Report(const TResults& r, const TOptions& options) {
    std::printf("\n== %d pages: %lld files, %.1f MB; best of %d run(s) over 127.0.0.1 ==\n", r.Pages, r.Files,
                InMB(double(r.ExportBytes)), options.Runs);
    std::printf("%-44s %9.3f s\n", "ours: fingerprints (ComputeClientHash)", r.Fingerprints.Seconds);
    std::printf("%-44s %9.3f s\n", "ours: crawl + archive (BuildFullArchive)", r.Archive.Seconds);
    std::printf("%-44s %9.3f s   archive %.1f MB\n", "ours: whole pipeline", r.Ours.Seconds,
                InMB(double(r.OurArchiveBytes)));
    std::printf("%-44s %9.3f s   archive %.1f MB\n", "zip -r -6", r.Zip.Seconds, InMB(double(r.ZipArchiveBytes)));
    std::printf("  archive, one more run taken apart:\n");
    std::printf("    %-40s %9.3f s (thread seconds, up to %d threads)\n", "fetching", r.Split.Fetch,
                TCrawlPipeline::MaxRequests);
    std::printf("    %-40s %9.3f s (thread seconds)\n", "finding links and compressing", r.Split.Compress);
    std::printf("    %-40s %9.3f s\n", "handing entries to the archive writer", r.Split.Store);
    std::printf("    %-40s %9.3f s\n", "completing the archive (sync + hash)", r.Split.Complete);
    std::printf("    %-40s %9.3f s\n", "hashing alone (part of completing)", r.Split.Hash);
    const double ratio = r.Ours.Seconds / r.Zip.Seconds;
    const double sizeRatio = double(r.OurArchiveBytes) / double(r.ZipArchiveBytes);
    std::printf("target: time <= %.1f x zip: %.2f -> %s\n", TargetRatio, ratio, Verdict(ratio <= TargetRatio));
    std::printf("target: archive within %.0f %% of zip's: %+.2f %% -> %s\n", (TargetSizeRatio - 1) * 100,
                (sizeRatio - 1) * 100, Verdict(sizeRatio <= TargetSizeRatio && sizeRatio >= 2 - TargetSizeRatio));
    std::printf("peak memory: ours %.1f MB (this process so far, stand-in included), zip %.1f MB "
                "(a child of the helper starts at %.1f MB)\n",
                KiBInMB(r.OurPeakKiB), KiBInMB(r.ZipPeakKiB), KiBInMB(r.FloorKiB));
    std::printf("target: peak <= %.0f MB -> %s\n", TargetPeakMB, Verdict(KiBInMB(r.OurPeakKiB) <= TargetPeakMB));
}

void ReportSideBySide(const QList<TResults>& all) {
    if (all.size() < 2)
        return;
    std::printf("\n%-10s %10s %10s %10s %8s %12s %12s %10s %10s\n", "pages", "export MB", "ours s", "zip s", "ratio",
                "ours MB", "zip MB", "peak MB", "zip peak");
    for (const TResults& r : all)
        std::printf("%-10d %10.1f %10.3f %10.3f %8.2f %12.1f %12.1f %10.1f %10.1f\n", r.Pages,
                    InMB(double(r.ExportBytes)), r.Ours.Seconds, r.Zip.Seconds, r.Ours.Seconds / r.Zip.Seconds,
                    InMB(double(r.OurArchiveBytes)), InMB(double(r.ZipArchiveBytes)), KiBInMB(r.OurPeakKiB),
                    KiBInMB(r.ZipPeakKiB));
}

// One size: export, serve, the timed runs, the split, the check. 0 when it went through.
int RunSize(TSpawner& spawner, const TOptions& options, int pages, const QString& folder, TResults& results) {
    const QString zip = options.Zip.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("zip")) : options.Zip;
    if (zip.isEmpty())
        return Fail("the zip program is not installed (scripts/install-deps.sh installs it)");

    const QString root = folder + "/export";
    std::printf("Writing a synthetic export of %d pages into %s ...\n", pages, qPrintable(root));
    std::fflush(stdout);
    TestUtils::TSyntheticExport exported;
    try {
        exported = TestUtils::GenerateSyntheticExport(root, ExportOptions(pages, options.ImageBytes));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "pagora_pipeline_bench: %s\n", e.what());
        return 2;
    }
    results.Pages = pages;
    results.Files = exported.AllFiles.size();
    results.ExportBytes = exported.TotalBytes;
    const auto server = Serve(root);
    if (!server)
        return Fail("the preview stand-in does not start");
    const QString base = BaseUrl(*server);
    const QString zipFolder = folder + "/zip";
    const QString zipArchive = zipFolder + "/export.zip";
    QDir().mkpath(zipFolder);

    if (const auto floor = spawner.Run(folder, {QStringLiteral("true")}))
        results.FloorKiB = floor->PeakKiB;
    TPipelineRun last;
    try {
        FetchBytes(base + QStringLiteral("/start.html")); // one-time costs of the HTTP client
        for (int i = 0; i < options.Runs; ++i) {
            std::printf("Run %d of %d ...\n", i + 1, options.Runs);
            std::fflush(stdout);
            Settle();
            last = RunPipeline(base);
            if (last.Pages != exported.PageFiles.size() || last.BaseHash.isEmpty() || last.ClientHash.isEmpty()) {
                std::fprintf(stderr, "FAILED: the pipeline fingerprinted %lld of %lld pages\n", qint64(last.Pages),
                             qint64(exported.PageFiles.size()));
                return 1;
            }
            results.Ours.Add(last.Seconds());
            results.Fingerprints.Add(last.FingerprintSeconds);
            results.Archive.Add(last.ArchiveSeconds);

            QFile::remove(zipArchive); // zip would update an existing archive
            Settle();
            const auto theirs = spawner.Run(root, {zip, QStringLiteral("-r"), QStringLiteral("-6"),
                                                   QStringLiteral("-q"), zipArchive, QStringLiteral(".")});
            if (!theirs || !theirs->Ok()) {
                std::fprintf(stderr, "FAILED: zip -r (status %d)\n", theirs ? theirs->Status : -1);
                return 1;
            }
            results.Zip.Add(theirs->Seconds);
            results.ZipPeakKiB = std::max(results.ZipPeakKiB, theirs->PeakKiB);
        }
        Settle();
        results.Split = SplitArchive(base, folder);
    } catch (const Korvel::Exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(e.Message()));
        return 1;
    }
    results.OurPeakKiB = PeakKiBOfThisProcess();
    results.OurArchiveBytes = QFileInfo(last.ArchivePath).size();
    results.ZipArchiveBytes = QFileInfo(zipArchive).size();
    try {
        if (!ArchiveHasEveryFile(last.ArchivePath, exported)) {
            std::fprintf(stderr, "FAILED: our archive lacks files of the export or has others\n");
            return 1;
        }
    } catch (const Korvel::Exception& e) {
        std::fprintf(stderr, "FAILED: our archive cannot be read: %s\n", qPrintable(e.Message()));
        return 1;
    }
    Report(results, options);
    // The next size starts on a clean disk.
    QFile::remove(last.ArchivePath);
    QFile::remove(zipArchive);
    QDir(root).removeRecursively();
    return 0;
}

int RunBench(TSpawner& spawner, const TOptions& options, const QString& folder) {
    std::printf("Upload pipeline against zip -r -6; the machine's %d cores are shared with other work: single "
                "runs are noisy.\n",
                QThread::idealThreadCount());
    QList<TResults> all;
    for (int pages : options.Pages) {
        TResults results;
        if (const int status = RunSize(spawner, options, pages, folder, results); status != 0)
            return status;
        all.append(results);
    }
    ReportSideBySide(all);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // First of all, while the process is small: the helper that starts zip.
    TSpawner spawner;
    if (!spawner.Start())
        return Fail("cannot start the helper process");
    return RunInSandbox(argc, argv, "pagora_pipeline_bench", [&](const QStringList& arguments, const QString& sandbox) {
        const std::optional<TOptions> options = ParseOptions(arguments);
        if (!options) {
            std::fprintf(stderr, "usage: %s [--pages N[,N...]] [--image-bytes N] [--runs N] [--zip PATH]\n", argv[0]);
            return 2;
        }
        return RunBench(spawner, *options, sandbox);
    });
}
