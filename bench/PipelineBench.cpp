// The whole upload pipeline of a large prototype, against `zip -r -6` of the
// same export folder from disk, in the same run, at one or more sizes.
//
//   pagora_pipeline_bench [--pages N[,N...] | --size BYTES] [--image-size BYTES[,BYTES...]]
//                         [--large-file BYTES] [--small-change IMAGE_BYTES] [--runs N] [--zip PATH]
//
// Sizes take K, M and G (powers of 1024). Each export is synthetic: ten files
// a page, seven of them images of --image-size (28K unless told otherwise);
// --pages gives the page counts, or --size the export's size, from which the
// page count follows for each image size ("--size 1G --image-size 20K,1M,8M"
// gives three exports of about 1 GB). --large-file adds one image of that
// size to every export (a 300 MB video or screenshot among small files:
// "--size 200M --large-file 300M" makes 500 MB in all).
// Each export is served by the preview stand-in, a process of its own, on
// 127.0.0.1, and then the two alternate, --runs times each (3 unless told
// otherwise; the best time counts):
//   - ours: the fingerprints of every page (ComputeClientHash) and the full
//     archive (BuildFullArchive: the crawl, compression, the archive written
//     into the temporary folder and synced, and its base hash), one after
//     the other,
//   - zip: the zip program archiving the export folder from disk.
// Dirty pages are written out before every timed step (untimed). One more,
// untimed run of ours takes the archive apart into its steps: fetching and
// compressing (seconds on the fetching threads, added up), storing into the
// archive, completing the archive, and hashing it.
//
// Memory: the peak anonymous resident memory of this process while ours runs
// (RssAnon, sampled; the file cache is not in it), the most bytes the crawl's
// budget held, and the zip program's own peak. zip is started by a helper
// process forked at the very start, while this process is still small: a
// child's ru_maxrss counts the memory its parent had when forking it.
//
// --small-change IMAGE_BYTES: an export of --size (1G unless told) with
// images of that size and one page of text only is uploaded in full by
// pagora-upload --dir to the service stand-in (--polls 0, a process of its
// own); then that page is edited and uploaded again, three times. Reported:
// each run's time from start to exit and the bytes it wrote to the disk
// (write_bytes of /proc/<pid>/io, read when it has exited).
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
#include "AppFolders/AppFolders.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Platform/Memory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace AxureBench;

namespace {

constexpr double MB = 1e6;
constexpr double TargetRatio = 0.6;      // the archive step, two cores against zip's one
constexpr double TargetLargeRatio = 0.8; // with one large file, compressed as a stream on one core
constexpr double TargetPeakMB = 100;     // whatever the export's size and its files' sizes
constexpr double TargetSizeRatio = 1.02;
constexpr double TargetSmallChangeSeconds = 1.5;
constexpr double TargetSmallChangeWrittenMB = 5;
constexpr qint64 DefaultImageBytes = 28 * 1024;

int Fail(const char* message) {
    std::fprintf(stderr, "pagora_pipeline_bench: %s\n", message);
    return 2;
}

// ---------------------------------------------------------------- the zip program

struct TChildRun {
    int Status = -1;        // as waitpid reports it
    double Seconds = 0;     // from fork to exit
    long PeakKiB = 0;       // ru_maxrss of the child
    long long WriteBytes = -1; // write_bytes of /proc/<pid>/io once it exited
    bool Ok() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
};

// The bytes the process caused to be written to the disk so far.
long long WriteBytesOf(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "write_bytes:")
            return value;
    return -1;
}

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

    // environment: NAME=VALUE entries set in the child.
    std::optional<TChildRun> Run(const QString& folder, const QStringList& arguments,
                                 const QStringList& environment = {}) {
        bool sent = WriteString(FRequests, folder.toStdString()) &&
                    WriteString(FRequests, std::to_string(environment.size())) &&
                    WriteString(FRequests, std::to_string(arguments.size()));
        for (const QString& entry : environment + arguments)
            sent = sent && WriteString(FRequests, entry.toStdString());
        TChildRun run;
        if (!sent || !ReadAll(FReplies, &run, sizeof run))
            return std::nullopt;
        return run;
    }

private:
    // The helper's loop; it lives on until the request pipe closes.
    static void Serve(int requests, int replies) {
        std::string folder, variables, count;
        while (ReadString(requests, folder) && ReadString(requests, variables) && ReadString(requests, count)) {
            std::vector<std::string> environment(std::stoul(variables));
            std::vector<std::string> arguments(std::stoul(count));
            for (std::string& entry : environment)
                if (!ReadString(requests, entry))
                    return;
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
                for (std::string& entry : environment)
                    ::putenv(entry.data());
                const int quiet = ::open("/dev/null", O_WRONLY); // the programs' result lines
                if (quiet >= 0)
                    ::dup2(quiet, STDOUT_FILENO);
                if (::chdir(folder.c_str()) == 0)
                    ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            rusage usage{};
            siginfo_t exited{};
            // Exited but not reaped yet: its counters can still be read.
            if (child > 0 && ::waitid(P_PID, id_t(child), &exited, WEXITED | WNOWAIT) == 0)
                run.WriteBytes = WriteBytesOf(child);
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

// The anonymous resident memory of this process (not the file cache, not
// the program's own files), in KiB.
long RssAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "RssAnon:" && status >> value)
            return value;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// Hands back to the system what the allocator keeps of memory freed earlier
// (writing the export, the previous size), so that a size's peak is its own.
void ReleaseHeldMemory() {
    malloc_trim(0);
}

// Samples RssAnon every few milliseconds while it lives and keeps the peak.
class TMemorySampler {
public:
    TMemorySampler() : FThread([this] {
        while (!FStop) {
            FPeakKiB = std::max(FPeakKiB.load(), RssAnonKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    ~TMemorySampler() {
        FStop = true;
        FThread.join();
    }
    long PeakKiB() const { return std::max(FPeakKiB.load(), RssAnonKiB()); }

private:
    std::atomic<bool> FStop{false};
    std::atomic<long> FPeakKiB{0};
    std::thread FThread;
};

// ---------------------------------------------------------------- servers in processes of their own

// A stand-in program that prints "... listening on http://127.0.0.1:PORT" and
// serves until it is killed; its memory is not ours.
class TServerProcess {
public:
    bool Start(const QString& program, const QStringList& arguments) {
        FProcess.setProgram(program);
        FProcess.setArguments(arguments);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (!FProcess.waitForStarted())
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
        QByteArray output;
        while (FBase.isEmpty() && FProcess.waitForReadyRead(30000)) {
            output += FProcess.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch())
                FBase = match.captured(1);
        }
        return !FBase.isEmpty();
    }
    ~TServerProcess() {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    const QString& Base() const { return FBase; }

private:
    QProcess FProcess;
    QString FBase;
};

// ---------------------------------------------------------------- exports

// Bytes that do not compress, written piece by piece.
bool WriteNoise(const QString& path, qint64 size, uint64_t seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<uint64_t> piece(128 * 1024);
    for (qint64 left = size; left > 0;) {
        for (uint64_t& word : piece) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            word = seed;
        }
        const qint64 n = std::min<qint64>(left, qint64(piece.size() * sizeof(uint64_t)));
        if (file.write(reinterpret_cast<const char*>(piece.data()), n) != n)
            return false;
        left -= n;
    }
    return true;
}

// One large image among the first page's, referred to by its data file.
void AddLargeFile(TestUtils::TSyntheticExport& exported, qint64 size) {
    const QString page = QString(exported.PageFiles.first()).remove(QStringLiteral(".html"));
    const QString relative = QStringLiteral("images/%1/large.png").arg(page);
    QDir().mkpath(QFileInfo(exported.Root + u'/' + relative).path());
    if (!WriteNoise(exported.Root + u'/' + relative, size, 0x9E3779B97F4A7C15ull))
        throw std::runtime_error("cannot write the large file");
    QFile data(exported.Root + QStringLiteral("/files/%1/data.js").arg(page));
    if (!data.open(QIODevice::Append) || data.write("\nvar large=\"" + relative.toUtf8() + "\";\nvar after=1;\n") <= 0)
        throw std::runtime_error("cannot refer to the large file");
    exported.AllFiles.append(relative);
    exported.TotalBytes += size;
}

// Pages enough for about `size` bytes of seven images each.
int PagesFor(qint64 size, qint64 imageBytes) {
    return int(std::max<qint64>(1, size / (7 * imageBytes + 16 * 1024)));
}

// ---------------------------------------------------------------- report

struct TOptions {
    QList<int> Pages;
    qint64 Size = 0;
    QList<qint64> ImageSizes{DefaultImageBytes};
    qint64 LargeFile = 0;
    qint64 SmallChangeImage = 0;
    int Runs = 3;
    QString Zip;
};

// "20K", "1M", "1G" or plain bytes; -1 when it is none of them.
qint64 ParseBytes(QString text) {
    qint64 unit = 1;
    const QChar last = text.isEmpty() ? QChar() : text.back().toUpper();
    if (last == u'K' || last == u'M' || last == u'G') {
        unit = last == u'K' ? 1024 : last == u'M' ? 1024 * 1024 : 1024 * 1024 * 1024;
        text.chop(1);
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 0 ? value * unit : -1;
}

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
        } else if (name == QLatin1String("--image-size") || name == QLatin1String("--image-bytes")) {
            options.ImageSizes.clear();
            for (const QString& size : value.split(u','))
                options.ImageSizes.append(ParseBytes(size));
            ok = std::all_of(options.ImageSizes.begin(), options.ImageSizes.end(), [](qint64 n) { return n >= 0; });
        } else if (name == QLatin1String("--size"))
            ok = (options.Size = ParseBytes(value)) > 0;
        else if (name == QLatin1String("--large-file"))
            ok = (options.LargeFile = ParseBytes(value)) >= 0;
        else if (name == QLatin1String("--small-change"))
            ok = (options.SmallChangeImage = ParseBytes(value)) > 0;
        else if (name == QLatin1String("--runs"))
            options.Runs = value.toInt(&ok);
        else if (name == QLatin1String("--zip"))
            options.Zip = value;
        else
            return std::nullopt;
        if (!ok || options.Runs <= 0)
            return std::nullopt;
    }
    if (options.Pages.isEmpty() && options.Size == 0 && options.SmallChangeImage == 0)
        options.Pages = {1000};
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
    qint64 BudgetPeak = 0;
};

struct TResults {
    int Pages = 0;
    qint64 ImageBytes = 0;
    qint64 Files = 0;
    qint64 ExportBytes = 0;
    TBest Ours, Fingerprints, Archive, Zip;
    TSplit Split;
    long ZipPeakKiB = 0;
    long OurPeakKiB = 0;
    long OurFloorKiB = 0; // before the first run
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
    split.BudgetPeak = stats.PeakBudgetBytes;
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

double TargetArchiveRatio(const TOptions& options) {
    return options.LargeFile > 0 ? TargetLargeRatio : TargetRatio;
}

void Report(const TResults& r, const TOptions& options) {
    std::printf("\n== %d pages, images of %.2f MB%s: %lld files, %.1f MB; best of %d run(s) over 127.0.0.1 ==\n",
                r.Pages, InMB(double(r.ImageBytes)),
                options.LargeFile > 0 ? qPrintable(QStringLiteral(" and one file of %1 MB")
                                                       .arg(InMB(double(options.LargeFile)), 0, 'f', 1))
                                      : "",
                r.Files, InMB(double(r.ExportBytes)), options.Runs);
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
    std::printf("    %-40s %9.1f MB\n", "most bytes the crawl's budget held", InMB(double(r.Split.BudgetPeak)));
    const double ratio = r.Archive.Seconds / r.Zip.Seconds;
    const double sizeRatio = double(r.OurArchiveBytes) / double(r.ZipArchiveBytes);
    std::printf("target: archive step <= %.1f x zip: %.2f -> %s (whole pipeline %.2f x zip)\n",
                TargetArchiveRatio(options), ratio, Verdict(ratio <= TargetArchiveRatio(options)),
                r.Ours.Seconds / r.Zip.Seconds);
    std::printf("target: archive within %.0f %% of zip's: %+.2f %% -> %s\n", (TargetSizeRatio - 1) * 100,
                (sizeRatio - 1) * 100, Verdict(sizeRatio <= TargetSizeRatio && sizeRatio >= 2 - TargetSizeRatio));
    std::printf("peak memory: ours %.1f MB anonymous (%.1f MB before the first run), zip %.1f MB resident "
                "(a child of the helper starts at %.1f MB)\n",
                KiBInMB(r.OurPeakKiB), KiBInMB(r.OurFloorKiB), KiBInMB(r.ZipPeakKiB), KiBInMB(r.FloorKiB));
    std::printf("target: peak <= %.0f MB -> %s\n", TargetPeakMB, Verdict(KiBInMB(r.OurPeakKiB) <= TargetPeakMB));
}

void ReportSideBySide(const QList<TResults>& all) {
    if (all.size() < 2)
        return;
    std::printf("\n%-7s %9s %10s %10s %10s %8s %10s %10s %10s %10s\n", "pages", "image MB", "export MB", "archive s",
                "zip s", "ratio", "ours MB", "zip MB", "peak MB", "zip peak");
    for (const TResults& r : all)
        std::printf("%-7d %9.2f %10.1f %10.3f %10.3f %8.2f %10.1f %10.1f %10.1f %10.1f\n", r.Pages,
                    InMB(double(r.ImageBytes)), InMB(double(r.ExportBytes)), r.Archive.Seconds, r.Zip.Seconds,
                    r.Archive.Seconds / r.Zip.Seconds, InMB(double(r.OurArchiveBytes)),
                    InMB(double(r.ZipArchiveBytes)), KiBInMB(r.OurPeakKiB), KiBInMB(r.ZipPeakKiB));
}

TestUtils::TSyntheticExport WriteExport(const QString& root, int pages, qint64 imageBytes, qint64 largeFile) {
    std::printf("Writing a synthetic export of %d pages, images of %lld bytes, into %s ...\n", pages,
                static_cast<long long>(imageBytes), qPrintable(root));
    std::fflush(stdout);
    TestUtils::TSyntheticExport exported = TestUtils::GenerateSyntheticExport(root, ExportOptions(pages, int(imageBytes)));
    if (largeFile > 0)
        AddLargeFile(exported, largeFile);
    return exported;
}

// One size: export, serve, the timed runs, the split, the check. 0 when it went through.
int RunSize(TSpawner& spawner, const TOptions& options, int pages, qint64 imageBytes, const QString& folder,
            TResults& results) {
    const QString zip = options.Zip.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("zip")) : options.Zip;
    if (zip.isEmpty())
        return Fail("the zip program is not installed (scripts/install-deps.sh installs it)");

    const QString root = folder + "/export";
    TestUtils::TSyntheticExport exported;
    try {
        exported = WriteExport(root, pages, imageBytes, options.LargeFile);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "pagora_pipeline_bench: %s\n", e.what());
        return 2;
    }
    results.Pages = pages;
    results.ImageBytes = imageBytes;
    results.Files = exported.AllFiles.size();
    results.ExportBytes = exported.TotalBytes;
    TServerProcess server;
    if (!server.Start(QStringLiteral(PAGORA_PREVIEW_SERVER_EXE), {"--root", root, "--port", "0", "--name", "Bench"}))
        return Fail("the preview stand-in does not start");
    const QString base = server.Base();
    const QString zipFolder = folder + "/zip";
    const QString zipArchive = zipFolder + "/export.zip";
    QDir().mkpath(zipFolder);

    if (const auto floor = spawner.Run(folder, {QStringLiteral("true")}))
        results.FloorKiB = floor->PeakKiB;
    TPipelineRun last;
    try {
        FetchBytes(base + QStringLiteral("/start.html")); // one-time costs of the HTTP client
        ReleaseHeldMemory();
        results.OurFloorKiB = RssAnonKiB();
        for (int i = 0; i < options.Runs; ++i) {
            std::printf("Run %d of %d ...\n", i + 1, options.Runs);
            std::fflush(stdout);
            Settle();
            {
                TMemorySampler memory;
                last = RunPipeline(base);
                results.OurPeakKiB = std::max(results.OurPeakKiB, memory.PeakKiB());
            }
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

// ---------------------------------------------------------------- one small change

// pagora-upload publishing the export folder into the stand-in's demo prototype.
std::optional<TChildRun> Upload(TSpawner& spawner, const QString& folder, const QString& root,
                                const QString& service) {
    QStringList environment;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        environment << QLatin1String(name) + u'=' + QString::fromLocal8Bit(qgetenv(name));
    environment << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    return spawner.Run(folder,
                       {QStringLiteral(PAGORA_UPLOAD_EXE), "--dir",
                        root, "--email", "demo@example.com", "--password", "demo-pass", "--team", "team-1",
                        "--project", "app-shop", "--prototype", "proto-home", "--quiet", "--service", service},
                       environment);
}

// A page of text only, so that its patch is small (its images would go with it).
void WithoutImages(TestUtils::TSyntheticExport& exported, const std::function<void()>& change) {
    const int images = exported.Options.ImagesPerPage;
    exported.Options.ImagesPerPage = 0;
    change();
    exported.Options.ImagesPerPage = images;
}

int RunSmallChange(TSpawner& spawner, const TOptions& options, const QString& folder) {
    const qint64 size = options.Size > 0 ? options.Size : qint64(1024) * 1024 * 1024;
    const QString root = folder + "/small-change";
    TestUtils::TSyntheticExport exported;
    QString notes;
    try {
        exported = WriteExport(root, PagesFor(size, options.SmallChangeImage), options.SmallChangeImage, 0);
        WithoutImages(exported, [&] { notes = TestUtils::AddSyntheticPage(exported, QStringLiteral("notes")); });
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "pagora_pipeline_bench: %s\n", e.what());
        return 2;
    }
    TServerProcess service;
    if (!service.Start(QStringLiteral(PAGORA_SERVICE_STANDIN_EXE), {"--port", "0", "--polls", "0"}))
        return Fail("the service stand-in does not start");

    std::printf("\n== one page changed: %lld files, %.1f MB, pagora-upload --dir against the stand-in (--polls 0) ==\n",
                qint64(exported.AllFiles.size()), InMB(double(exported.TotalBytes)));
    Settle();
    const auto full = Upload(spawner, folder, root, service.Base());
    if (!full || !full->Ok()) {
        std::fprintf(stderr, "FAILED: the first, full upload (status %d)\n", full ? full->Status : -1);
        return 1;
    }
    std::printf("%-44s %9.3f s   wrote %.1f MB, peak %.1f MB resident\n", "first upload (full)", full->Seconds,
                InMB(double(full->WriteBytes)), KiBInMB(full->PeakKiB));
    TBest best;
    long long mostWritten = 0;
    for (int revision = 1; revision <= 3; ++revision) {
        WithoutImages(exported, [&] { TestUtils::RewriteSyntheticPage(exported, notes, revision); });
        Settle();
        const auto run = Upload(spawner, folder, root, service.Base());
        if (!run || !run->Ok()) {
            std::fprintf(stderr, "FAILED: the upload of the changed page (status %d)\n", run ? run->Status : -1);
            return 1;
        }
        best.Add(run->Seconds);
        mostWritten = std::max(mostWritten, run->WriteBytes);
        std::printf("%-44s %9.3f s   wrote %.3f MB\n", qPrintable(QStringLiteral("page changed, run %1").arg(revision)),
                    run->Seconds, InMB(double(run->WriteBytes)));
    }
    const QString patch = GetPatchZipPath(QStringLiteral("proto-home"));
    std::printf("the patch archive: %.3f MB\n", InMB(double(QFileInfo(patch).size())));
    std::printf("target: whole run <= %.1f s: %.3f s -> %s\n", TargetSmallChangeSeconds, best.Seconds,
                Verdict(best.Seconds <= TargetSmallChangeSeconds));
    std::printf("target: written < %.0f MB: %.3f MB -> %s\n", TargetSmallChangeWrittenMB,
                InMB(double(mostWritten)), Verdict(InMB(double(mostWritten)) < TargetSmallChangeWrittenMB));
    QDir(root).removeRecursively();
    return 0;
}

int RunBench(TSpawner& spawner, const TOptions& options, const QString& folder) {
    std::printf("Upload pipeline against zip -r -6; the machine's %d cores are shared with other work: single "
                "runs are noisy.\n",
                QThread::idealThreadCount());
    QList<TResults> all;
    for (qint64 imageBytes : options.ImageSizes) {
        QList<int> counts = options.Pages;
        if (counts.isEmpty() && options.Size > 0)
            counts = {PagesFor(options.Size, imageBytes)};
        for (int pages : counts) {
            TResults results;
            if (const int status = RunSize(spawner, options, pages, imageBytes, folder, results); status != 0)
                return status;
            all.append(results);
        }
    }
    ReportSideBySide(all);
    return options.SmallChangeImage > 0 ? RunSmallChange(spawner, options, folder) : 0;
}

} // namespace

int main(int argc, char** argv) {
    Platform::ReturnLargeBlocksAtOnce(); // as the programs do
    // First of all, while the process is small: the helper that starts zip.
    TSpawner spawner;
    if (!spawner.Start())
        return Fail("cannot start the helper process");
    return RunInSandbox(argc, argv, "pagora_pipeline_bench", [&](const QStringList& arguments, const QString& sandbox) {
        const std::optional<TOptions> options = ParseOptions(arguments);
        if (!options) {
            std::fprintf(stderr,
                         "usage: %s [--pages N[,N...] | --size BYTES] [--image-size BYTES[,BYTES...]] "
                         "[--large-file BYTES] [--small-change IMAGE_BYTES] [--runs N] [--zip PATH]\n",
                         argv[0]);
            return 2;
        }
        return RunBench(spawner, *options, sandbox);
    });
}
