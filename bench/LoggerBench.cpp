// Cost of logging: one line written to a file (open, append, flush, close),
// a line dropped by the level filter, and the formatting of one line.
#include "Korvel/FileAppender.h"
#include "Korvel/Level.h"
#include "Korvel/Logger.h"
#include "Korvel/LoggingEvent.h"
#include "Korvel/LoggingFormat.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Korvel;

namespace {

// A logger whose only appender writes below a fresh temporary folder, so
// that the benchmark never touches the user's log folder.
TLogger* BenchLogger(const QString& name, const QTemporaryDir& dir) {
    TLogger* logger = TLogger::GetInstance(name);
    logger->RemoveAllAppenders();
    auto appender = std::make_shared<TFileAppender>(dir.filePath(name + QStringLiteral(".log")));
    appender->SetName(name);
    appender->SetFormat(std::make_shared<TNormalFileFormat>());
    logger->AddAppender(appender);
    logger->SetLevel(TLevel::All());
    return logger;
}

void BM_LogOneLineToFile(benchmark::State& state) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pagora-bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    TLogger* logger = BenchLogger(QStringLiteral("BenchFile"), dir);
    const QString message = QStringLiteral("upload finished: 42 pages, 3 changed.");
    for (auto _ : state)
        logger->Info(message);
    logger->RemoveAllAppenders();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogOneLineToFile);

void BM_LogFilteredOut(benchmark::State& state) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pagora-bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    TLogger* logger = BenchLogger(QStringLiteral("BenchFiltered"), dir);
    logger->SetLevel(TLevel::Error());
    const QString message = QStringLiteral("a detail nobody asked for.");
    for (auto _ : state)
        logger->Debug(message);
    logger->RemoveAllAppenders();
}
BENCHMARK(BM_LogFilteredOut);

void BM_FormatLine(benchmark::State& state) {
    const TNormalFileFormat format;
    const TLoggingEvent event(TLevel::Info(), QStringLiteral("application start."), QDateTime::currentDateTime());
    for (auto _ : state)
        benchmark::DoNotOptimize(format.Format(&event));
}
BENCHMARK(BM_FormatLine);

} // namespace
