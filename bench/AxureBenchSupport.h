#pragma once
// What the crawl and pipeline benchmarks share: a sandbox for every folder
// the program writes, a synthetic export served by the preview stand-in, and
// best-of-N timing.

#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

namespace AxureBench {

constexpr qint64 MiB = 1024 * 1024;

// A fresh folder below the system's temporary folder; empty when it cannot be
// made. Called before the environment is pointed into it.
inline QString MakeSandbox(const char* prefix) {
    std::string pattern = (QDir::tempPath() + QLatin1Char('/') + QLatin1String(prefix) + "-XXXXXX").toStdString();
    return ::mkdtemp(pattern.data()) ? QString::fromStdString(pattern) : QString();
}

// Points every per-user folder and the temporary folder into the sandbox,
// before anything asks for one: logs, prototype.xml and the archives land there.
inline void PointUserFoldersAt(const QString& root) {
    for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", (root + "/home").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes every dirty page out before a timed step, so that no step pays for
// the write-back of the files made before it.
inline void Settle() {
    ::sync();
}

// Pages with seven images each: ten files per page, so N pages make about 10 x N files.
inline TestUtils::TSyntheticOptions ExportOptions(int pages, int imageBytes) {
    TestUtils::TSyntheticOptions options;
    options.Pages = pages;
    options.ImagesPerPage = 7;
    options.ImageBytes = imageBytes;
    return options;
}

// The preview stand-in serving one export folder; null when it cannot start.
inline std::unique_ptr<PreviewStandIn::TPreviewServer> Serve(const QString& root) {
    auto server = std::make_unique<PreviewStandIn::TPreviewServer>(
        PreviewStandIn::TPreviewServer::TOptions{Korvel::TextToPath(root), "Bench", 0});
    if (!server->Start())
        return nullptr;
    return server;
}

inline QString BaseUrl(const PreviewStandIn::TPreviewServer& server) {
    return QString::fromStdString(server.BaseUrl());
}

// Seconds that fn takes.
template <typename F> double Timed(F&& fn) {
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e9;
}

struct TBest {
    double Seconds = std::numeric_limits<double>::infinity();
    void Add(double seconds) { Seconds = std::min(Seconds, seconds); }
};

// The frame of a benchmark program: every folder it writes in a fresh
// sandbox, the application object and the language table, worker threads
// joined while everything they use still exists, the sandbox removed at the
// end. run gets the program's arguments and the sandbox and returns the exit
// code; 2 means it could not run.
inline int RunInSandbox(int argc, char** argv, const char* name,
                        const std::function<int(const QStringList& AArguments, const QString& ASandbox)>& run) {
    const QString sandbox = MakeSandbox(name);
    if (sandbox.isEmpty()) {
        std::fprintf(stderr, "%s: cannot create a temporary folder\n", name);
        return 2;
    }
    PointUserFoldersAt(sandbox + "/user");
    int result = 2;
    {
        QCoreApplication app(argc, argv);
        if (!LanguageManager().LoadDefaultLanguage())
            std::fprintf(stderr, "%s: cannot load the built-in language table\n", name);
        else
            result = run(QCoreApplication::arguments(), sandbox);
        Korvel::TThreadRegistry::Default().Shutdown();
    }
    QDir(sandbox).removeRecursively();
    return result;
}

} // namespace AxureBench
