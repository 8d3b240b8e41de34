// Throughput and memory of the HTTP layer's file transfers, against the curl
// command-line program on the same loopback server in the same run.
//
//   pagora_transfer_bench [--size-mib N] [--small-mib N] [--runs N] [--server PATH] [--curl PATH]
//
// It writes a test file (200 MiB unless told otherwise) into a fresh
// temporary folder, starts pagora_transfer_server (next to this program) on
// 127.0.0.1, and then
//   - uploads the file with TFileUploader and with `curl -F`,
//   - downloads it with TFileDownloader and with `curl -o`,
// timing each; and measures how much the uploader's process grows while it
// uploads the large file and a small one (20 MiB), to show whether the
// upload is streamed. Each transfer runs --runs times; the best time counts.
// Dirty pages are written out before every timed transfer (untimed), so the
// order of the transfers does not decide who pays for the page cache.
//
// The numbers are a report: the exit code is 0 whatever they are, 1 when a
// transfer fails or delivers wrong bytes, 2 when the run cannot be set up.

#include "Korvel/Downloader.h"
#include "Korvel/Logger.h"
#include "Korvel/Threads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <unistd.h>

using namespace Korvel;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr double TargetRatio = 0.8;

// ---------------------------------------------------------------- process memory

struct TMemory {
    qint64 PeakKiB = -1;     // VmHWM
    qint64 ResidentKiB = -1; // VmRSS
};

TMemory ReadMemory() {
    TMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto value = [&line] { return qint64(std::stoll(line.substr(line.find(':') + 1))); };
        if (line.rfind("VmHWM:", 0) == 0)
            memory.PeakKiB = value();
        else if (line.rfind("VmRSS:", 0) == 0)
            memory.ResidentKiB = value();
    }
    return memory;
}

// Sets VmHWM back to the current VmRSS, so that the next peak belongs to
// what runs next alone (Linux 4.0 and later).
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Writes every dirty page out before a timed transfer, so that no transfer
// pays for the write-back of the files made or received before it.
void Settle() {
    ::sync();
}

struct TGrowth {
    qint64 PeakKiB = 0;
    qint64 ResidentKiB = 0;
};

// ---------------------------------------------------------------- files

// Incompressible bytes, fast to make; the file is written in slices so that
// making it does not raise the peak memory of the process either.
bool WriteTestFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray slice(MiB, Qt::Uninitialized);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ uint64_t(size);
    for (qint64 written = 0; written < size;) {
        auto* words = reinterpret_cast<uint64_t*>(slice.data());
        for (qsizetype i = 0; i < slice.size() / qsizetype(sizeof(uint64_t)); ++i) {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull); // splitmix64
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            words[i] = z ^ (z >> 31);
        }
        const qint64 n = std::min<qint64>(slice.size(), size - written);
        if (file.write(slice.constData(), n) != n)
            return false;
        written += n;
    }
    return file.flush();
}

bool SameContent(const QString& a, const QString& b) {
    QFile x(a), y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size())
        return false;
    while (!x.atEnd()) {
        if (x.read(4 * MiB) != y.read(4 * MiB))
            return false;
    }
    return true;
}

QString LogText() {
    QString all;
    const QDir folder(TLogger::LogFolder());
    for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

// ---------------------------------------------------------------- our transfers

struct TRun {
    bool Ok = false;
    double Seconds = 0;
    int ProgressCalls = 0;
    int LastPercent = -1;
    QString Response; // of an upload
};

// Starts the transfer and runs the event loop until its last callback; the
// transfer destroys itself after that callback.
TRun RunOurs(TDownloader* transfer) {
    TRun run;
    QEventLoop loop;
    bool done = false;
    transfer->SetOnProgressProc([&run](int percent) {
        ++run.ProgressCalls;
        run.LastPercent = percent;
    });
    transfer->SetOnComplete([&run](TDownloader* sender) {
        if (auto* uploader = dynamic_cast<TFileUploader*>(sender))
            run.Response = uploader->Response();
    });
    transfer->SetOnCompleteProc([&] {
        run.Ok = true;
        done = true;
        loop.quit();
    });
    transfer->SetOnFailedProc([&] {
        done = true;
        loop.quit();
    });
    Settle();
    QElapsedTimer timer;
    timer.start();
    transfer->Start();
    if (!done)
        loop.exec();
    run.Seconds = double(timer.nsecsElapsed()) / 1e9;
    return run;
}

TRun UploadOurs(const QString& url, const QString& path) {
    auto* uploader = new TFileUploader(url);
    uploader->AddFormHeader(QStringLiteral("file"), path, FhFile);
    uploader->SetReadTimeout(600000);
    TRun run = RunOurs(uploader);
    run.Ok = run.Ok && run.Response == QString::number(QFileInfo(path).size());
    return run;
}

TRun DownloadOurs(const QString& url, const QString& savePath) {
    auto* downloader = new TFileDownloader(url);
    downloader->SetSavePath(savePath);
    downloader->SetReadTimeout(600000);
    return RunOurs(downloader);
}

// ---------------------------------------------------------------- curl

struct TCurl {
    QString Program;
    QProcessEnvironment Environment;
};

// Runs curl with the arguments plus a write-out of the status code; ok when
// it exits cleanly with status 200.
TRun RunCurl(const TCurl& curl, const QStringList& arguments) {
    TRun run;
    QProcess process;
    process.setProcessEnvironment(curl.Environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Settle();
    QElapsedTimer timer;
    timer.start();
    process.start(curl.Program, QStringList(arguments) << QStringLiteral("-w") << QStringLiteral("%{http_code}"));
    const bool finished = process.waitForStarted(-1) && process.waitForFinished(-1);
    run.Seconds = double(timer.nsecsElapsed()) / 1e9;
    run.Response = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    run.Ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
             run.Response == QLatin1String("200");
    return run;
}

// ---------------------------------------------------------------- the server

class TServer {
public:
    bool Start(const QString& program, const QString& file) {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.setReadChannel(QProcess::StandardOutput);
        FProcess.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        FProcess.start(program, {file});
        if (!FProcess.waitForStarted(10000))
            return false;
        while (!FProcess.canReadLine()) {
            if (!FProcess.waitForReadyRead(10000))
                return false;
        }
        bool ok = false;
        FPort = QString::fromLatin1(FProcess.readLine()).trimmed().toInt(&ok);
        return ok && FPort > 0;
    }
    ~TServer() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel(); // end of its stdin: it stops
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    QString Url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(path));
    }
    int Port() const { return FPort; }
    QString ErrorOutput() { return QString::fromLocal8Bit(FProcess.readAllStandardError()); }

private:
    QProcess FProcess;
    int FPort = 0;
};

// ---------------------------------------------------------------- report

struct TBest {
    double Seconds = std::numeric_limits<double>::infinity();
    void Add(const TRun& run) { Seconds = std::min(Seconds, run.Seconds); }
};

double MiBPerSecond(qint64 bytes, double seconds) {
    return double(bytes) / double(MiB) / seconds;
}

void PrintRow(const char* what, qint64 bytes, const TBest& ours, const TBest& curl) {
    const double ratio = curl.Seconds / ours.Seconds; // of the throughputs
    std::printf("%-9s %8.3f s %9.1f MiB/s   %8.3f s %9.1f MiB/s   %6.2f  %s\n", what, ours.Seconds,
                MiBPerSecond(bytes, ours.Seconds), curl.Seconds, MiBPerSecond(bytes, curl.Seconds), ratio,
                ratio >= TargetRatio ? "ok" : "BELOW TARGET");
}

QString Mib(qint64 kib) {
    return QStringLiteral("%1%2 MiB").arg(kib < 0 ? "" : "+").arg(double(kib) / 1024.0, 0, 'f', 1);
}

// Points every per-user folder the program could write (the log folder among
// them) into the sandbox, before anything asks for one.
void PointUserFoldersAt(const QString& root) {
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", (root + "/home").toUtf8()); // also keeps curl away from a personal .curlrc
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct TOptions {
    qint64 Size = 200 * MiB;
    qint64 SmallSize = 20 * MiB;
    int Runs = 1;
    QString Server;
    QString Curl;
};

std::optional<TOptions> ParseOptions(const QStringList& arguments) {
    TOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString value = arguments[++i];
        bool ok = true;
        if (name == QLatin1String("--size-mib"))
            options.Size = value.toLongLong(&ok) * MiB;
        else if (name == QLatin1String("--small-mib"))
            options.SmallSize = value.toLongLong(&ok) * MiB;
        else if (name == QLatin1String("--runs"))
            options.Runs = value.toInt(&ok);
        else if (name == QLatin1String("--server"))
            options.Server = value;
        else if (name == QLatin1String("--curl"))
            options.Curl = value;
        else
            return std::nullopt;
        if (!ok || options.Size <= 0 || options.SmallSize <= 0 || options.Runs <= 0)
            return std::nullopt;
    }
    return options;
}

int Fail(const char* message) {
    std::fprintf(stderr, "pagora_transfer_bench: %s\n", message);
    return 2;
}

int RunBench(const TOptions& options, const QString& folder) {
    const QString bigFile = folder + "/payload.bin";
    const QString smallFile = folder + "/payload-small.bin";
    const QString warmUpFile = folder + "/payload-warm-up.bin";
    std::printf("Writing the test files into %s ...\n", qPrintable(folder));
    std::fflush(stdout);
    if (!WriteTestFile(bigFile, options.Size) || !WriteTestFile(smallFile, options.SmallSize) ||
        !WriteTestFile(warmUpFile, 64 * 1024))
        return Fail("cannot write the test files");

    TCurl curl;
    curl.Program = options.Curl.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("curl")) : options.Curl;
    if (curl.Program.isEmpty())
        return Fail("the curl program is not installed (scripts/install-deps.sh installs it)");
    curl.Environment = QProcessEnvironment::systemEnvironment();
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        curl.Environment.remove(QLatin1String(proxy)); // ours goes straight to the host too

    const QString serverProgram =
        options.Server.isEmpty() ? QCoreApplication::applicationDirPath() + "/pagora_transfer_server" : options.Server;
    TServer server;
    if (!server.Start(serverProgram, bigFile)) {
        std::fprintf(stderr, "%s", qPrintable(server.ErrorOutput()));
        return Fail("cannot start the transfer server");
    }
    const QString uploadUrl = server.Url("/upload");
    const QString downloadUrl = server.Url("/file");

    bool allOk = true;
    const auto verify = [&allOk](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            allOk = false;
        }
        return ok;
    };
    const auto check = [&allOk](const TRun& run, const char* what) {
        if (!run.Ok) {
            std::fprintf(stderr, "FAILED: %s (response \"%s\")\n", what, qPrintable(run.Response));
            allOk = false;
        }
        return run.Ok;
    };

    // One-time costs (library start, first thread) before anything is measured.
    check(UploadOurs(uploadUrl, warmUpFile), "warm-up upload");

    // ---- upload
    const bool peakReset = ResetPeakMemory();
    const auto measuredUpload = [&](const QString& path, TGrowth& growth) {
        ResetPeakMemory();
        const TMemory before = ReadMemory();
        const TRun run = UploadOurs(uploadUrl, path);
        const TMemory after = ReadMemory();
        growth.PeakKiB = std::max(growth.PeakKiB, after.PeakKiB - before.PeakKiB);
        growth.ResidentKiB = std::max(growth.ResidentKiB, after.ResidentKiB - before.ResidentKiB);
        return run;
    };
    TGrowth smallGrowth, bigGrowth;
    check(measuredUpload(smallFile, smallGrowth), "our upload of the small file");

    TBest oursUp, curlUp, oursDown, curlDown;
    int upProgress = 0, downProgress = 0;
    for (int i = 0; i < options.Runs; ++i) {
        const TRun ours = measuredUpload(bigFile, bigGrowth);
        if (check(ours, "our upload"))
            oursUp.Add(ours);
        upProgress = ours.ProgressCalls;
        const TRun theirs = RunCurl(curl, {"-s", "-o", "/dev/null", "-F", "file=@" + bigFile, uploadUrl});
        if (check(theirs, "curl upload"))
            curlUp.Add(theirs);
    }

    // ---- download
    TGrowth downGrowth;
    for (int i = 0; i < options.Runs; ++i) {
        const QString oursPath = folder + "/download-ours.bin";
        const QString curlPath = folder + "/download-curl.bin";
        ResetPeakMemory();
        const TMemory before = ReadMemory();
        const TRun ours = DownloadOurs(downloadUrl, oursPath);
        const TMemory after = ReadMemory();
        downGrowth.PeakKiB = std::max(downGrowth.PeakKiB, after.PeakKiB - before.PeakKiB);
        downProgress = ours.ProgressCalls;
        if (check(ours, "our download") && verify(SameContent(bigFile, oursPath), "content of our download"))
            oursDown.Add(ours);
        const TRun theirs = RunCurl(curl, {"-s", "-o", curlPath, downloadUrl});
        if (check(theirs, "curl download") && verify(SameContent(bigFile, curlPath), "content of curl's download"))
            curlDown.Add(theirs);
        QFile::remove(oursPath);
        QFile::remove(curlPath);
    }

    if (!allOk) {
        const QString log = LogText();
        if (!log.isEmpty())
            std::fprintf(stderr, "Log of the HTTP layer:\n%s\n", qPrintable(log));
        return 1;
    }

    // ---- report
    std::printf("\nTransfers of %lld MiB over 127.0.0.1:%d, best of %d run(s); ours/curl is the throughput ratio "
                "(target >= %.1f)\n\n",
                options.Size / MiB, server.Port(), options.Runs, TargetRatio);
    std::printf("%-9s %27s   %27s   %6s\n", "", "ours", "curl", "ratio");
    PrintRow("upload", options.Size, oursUp, curlUp);
    PrintRow("download", options.Size, oursDown, curlDown);
    std::printf("(progress callbacks on the UI thread: %d during the upload, %d during the download)\n", upProgress,
                downProgress);

    std::printf("\nUploader memory, growth of the process during one upload%s\n",
                peakReset ? " (peak reset before each)" : " (peak could NOT be reset: VmHWM is the process' own)");
    std::printf("%-18s %14s %14s\n", "", qPrintable(QStringLiteral("%1 MiB file").arg(options.SmallSize / MiB)),
                qPrintable(QStringLiteral("%1 MiB file").arg(options.Size / MiB)));
    std::printf("%-18s %14s %14s\n", "peak (VmHWM)", qPrintable(Mib(smallGrowth.PeakKiB)),
                qPrintable(Mib(bigGrowth.PeakKiB)));
    std::printf("%-18s %14s %14s\n", "resident (VmRSS)", qPrintable(Mib(smallGrowth.ResidentKiB)),
                qPrintable(Mib(bigGrowth.ResidentKiB)));
    const qint64 sizeGrowthKiB = (options.Size - options.SmallSize) / 1024;
    const bool flat = bigGrowth.PeakKiB - smallGrowth.PeakKiB < sizeGrowthKiB / 10;
    std::printf("target: the peak does not grow with the file size -> %s\n", flat ? "ok" : "GROWS WITH THE FILE");
    std::printf("\nDownloader memory (for information): peak growth %s for the %lld MiB file\n",
                qPrintable(Mib(downGrowth.PeakKiB)), options.Size / MiB);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir sandbox(QDir::tempPath() + "/pagora-transfer-bench-XXXXXX");
    if (!sandbox.isValid())
        return Fail("cannot create a temporary folder");
    PointUserFoldersAt(sandbox.path() + "/user");

    QCoreApplication app(argc, argv);
    const std::optional<TOptions> options = ParseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: %s [--size-mib N] [--small-mib N] [--runs N] [--server PATH] [--curl PATH]\n",
                     argv[0]);
        return 2;
    }
    const int result = RunBench(*options, sandbox.path());
    // Workers are joined while everything they use still exists.
    TThreadRegistry::Default().Shutdown();
    return result;
}
