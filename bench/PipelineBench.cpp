// The whole upload pipeline of a large prototype, against `zip -r -6` of the
// same export folder from disk, in the same run.
//
//   pagora_pipeline_bench [--pages N] [--image-bytes N] [--runs N] [--zip PATH]
//
// It writes a synthetic export of N pages (1,000 unless told otherwise; ten
// files a page, seven of them images of 28 KiB: about 10,000 files and 200 MB)
// into a fresh temporary folder, serves it with the preview stand-in on
// 127.0.0.1, and then times
//   - ours: the fingerprints of every page (ComputeClientHash) and the full
//     archive (BuildFullArchive: the crawl, compression, base hash, and the
//     archive written into the temporary folder), one after the other,
//   - zip: the zip program archiving the export folder from disk.
// The two alternate, --runs times each (3 unless told otherwise); the best
// time counts. Dirty pages are written out before every timed step (untimed).
//
// Memory: the peak resident size of this process (ru_maxrss; it includes the
// in-process preview stand-in) against the export's size plus the archive's
// plus 100 MB, and the zip program's own peak. zip is started by a helper
// process forked at the very start, while this process is still small: a
// child's ru_maxrss counts the memory its parent had when forking it.
//
// The numbers are a report: the exit code is 0 whatever they are, 1 when a
// step fails or an archive lacks a file, 2 when the run cannot be set up.

#include "AxureBenchSupport.h"

#include "Axure/Axure.h"
#include "Axure/AxureCache.h"
#include "Axure/AxureHelper.h"
#include "Axure/Fingerprint.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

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
constexpr double TargetRatio = 1.5;
constexpr qint64 MemoryAllowance = 100'000'000; // beyond the export and the archive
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TZipArchive archive(file.readAll());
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
    int Pages = 1000;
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
        if (name == QLatin1String("--pages"))
            options.Pages = value.toInt(&ok);
        else if (name == QLatin1String("--image-bytes"))
            options.ImageBytes = value.toInt(&ok);
        else if (name == QLatin1String("--runs"))
            options.Runs = value.toInt(&ok);
        else if (name == QLatin1String("--zip"))
            options.Zip = value;
        else
            return std::nullopt;
        if (!ok || options.Pages <= 0 || options.ImageBytes < 0 || options.Runs <= 0)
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

struct TResults {
    TBest Ours, Fingerprints, Archive, Zip;
    long ZipPeakKiB = 0;
    long OurPeakKiB = 0;
    qint64 OurArchiveBytes = 0;
    qint64 ZipArchiveBytes = 0;
    long FloorKiB = 0;
};

void Report(const TResults& r, const TestUtils::TSyntheticExport& exported, const TOptions& options) {
    std::printf("\nUpload pipeline against zip -r -6, best of %d run(s); %lld files, %.1f MB, over 127.0.0.1.\n"
                "The machine has 2 cores shared with other work: single runs are noisy.\n\n",
                options.Runs, qint64(exported.AllFiles.size()), InMB(double(exported.TotalBytes)));
    std::printf("%-44s %9.3f s\n", "ours: fingerprints (ComputeClientHash)", r.Fingerprints.Seconds);
    std::printf("%-44s %9.3f s\n", "ours: crawl + archive (BuildFullArchive)", r.Archive.Seconds);
    std::printf("%-44s %9.3f s   archive %.1f MB\n", "ours: whole pipeline", r.Ours.Seconds,
                InMB(double(r.OurArchiveBytes)));
    std::printf("%-44s %9.3f s   archive %.1f MB\n", "zip -r -6", r.Zip.Seconds, InMB(double(r.ZipArchiveBytes)));
    const double ratio = r.Ours.Seconds / r.Zip.Seconds;
    std::printf("target: ours <= %.1f x zip -r: %.2f -> %s\n", TargetRatio, ratio,
                ratio <= TargetRatio ? "ok" : "MISSED");
    std::printf("(ours writes its archive with fsync before the rename; zip leaves it to the page cache)\n");

    const double target = double(exported.TotalBytes + r.OurArchiveBytes + MemoryAllowance);
    std::printf("\nPeak memory (ru_maxrss)\n");
    std::printf("%-44s %9.1f MB\n", "ours (this process, preview stand-in included)", KiBInMB(r.OurPeakKiB));
    std::printf("%-44s %9.1f MB   (a child of the helper starts at %.1f MB)\n", "zip -r -6", KiBInMB(r.ZipPeakKiB),
                KiBInMB(r.FloorKiB));
    std::printf("target: ours <= export + archive + 100 MB = %.1f MB -> %s\n", InMB(target),
                KiBInMB(r.OurPeakKiB) <= InMB(target) ? "ok" : "MISSED");
}

int RunBench(TSpawner& spawner, const TOptions& options, const QString& folder) {
    const QString zip = options.Zip.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("zip")) : options.Zip;
    if (zip.isEmpty())
        return Fail("the zip program is not installed (scripts/install-deps.sh installs it)");

    const QString root = folder + "/export";
    std::printf("Writing a synthetic export of %d pages into %s ...\n", options.Pages, qPrintable(root));
    std::fflush(stdout);
    TestUtils::TSyntheticExport exported;
    try {
        exported = TestUtils::GenerateSyntheticExport(root, ExportOptions(options.Pages, options.ImageBytes));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "pagora_pipeline_bench: %s\n", e.what());
        return 2;
    }
    const auto server = Serve(root);
    if (!server)
        return Fail("the preview stand-in does not start");
    const QString base = BaseUrl(*server);
    const QString zipFolder = folder + "/zip";
    const QString zipArchive = zipFolder + "/export.zip";
    QDir().mkpath(zipFolder);

    TResults results;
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
    } catch (const Korvel::Exception& e) {
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(e.Message()));
        return 1;
    }
    // Before the check below, which reads the archive into memory.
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
    Report(results, exported, options);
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
            std::fprintf(stderr, "usage: %s [--pages N] [--image-bytes N] [--runs N] [--zip PATH]\n", argv[0]);
            return 2;
        }
        return RunBench(spawner, *options, sandbox);
    });
}
