#include "Korvel/Logger.h"

#include "Korvel/Error.h"
#include "Korvel/FileAppender.h"
#include "Korvel/Level.h"
#include "Korvel/LoggingEvent.h"
#include "Korvel/LoggingFormat.h"
#include "Korvel/PathText.h"
#include "Platform/Folders.h"

#include <QMetaObject>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Korvel {

namespace {

constexpr QLatin1String RootName("ROOT");

// Copied into every event. Nothing sets it, so lines carry no process prefix.
const qint32 ModuleProcessId = 0;

std::atomic<TLogger::TClock> TestClock{nullptr};

} // namespace

// The process-wide list of loggers.
//
// The registry and its loggers are allocated once and never freed, so a
// logger reference stays valid for the whole process, also in code that runs
// during static destruction. What needs an orderly end is the appenders: at
// static destruction the registry is closed, which removes every logger's
// appenders (each file appender destroys its print writer, which writes out
// anything still queued). From then on loggers stay usable but write nothing,
// and loggers created later get no appender.
class TLoggerRegistry {
public:
    static TLoggerRegistry& Instance() {
        static TLoggerRegistry* const registry = Create();
        return *registry;
    }

    TLogger& Get(const QString& name) {
        CheckPrecondition(!name.isEmpty(), "TLogger: the name must not be empty");
        const std::lock_guard<std::mutex> lock(FLock);
        for (TLogger* logger : FLoggers)
            if (logger->FName.compare(name, Qt::CaseInsensitive) == 0)
                return *logger;

        // Reserve first so that adding the logger below cannot fail half way.
        FLoggers.reserve(FLoggers.size() + 1);
        TLogger* logger = new TLogger(name);
        FLoggers.push_back(logger);
        if (!FClosed) {
            const QString fileName = TLogger::FileNameFor(name, TLogger::Now().date());
            auto appender = std::make_shared<TFileAppender>(LogFolderLocked() +
                                                            QString::fromLatin1(Platform::PathSeparator()) + fileName);
            appender->SetName(fileName);
            appender->SetFormat(std::make_shared<TNormalFileFormat>());
            logger->AddAppender(std::move(appender));
        }
        return *logger;
    }

    TLogger& Root() {
        TLogger* root = FRoot.load(std::memory_order_acquire);
        if (root == nullptr) {
            root = &Get(QString(RootName));
            FRoot.store(root, std::memory_order_release);
        }
        return *root;
    }

    QString LogFolder() {
        const std::lock_guard<std::mutex> lock(FLock);
        return LogFolderLocked();
    }

private:
    TLoggerRegistry() = default;

    // Registered with atexit while the registry is being created, Close runs
    // after the destruction of every static object that was constructed after
    // the first logger was asked for (and so may hold a logger), and before
    // the destruction of the ones constructed earlier.
    static TLoggerRegistry* Create() {
        auto* registry = new TLoggerRegistry;
        std::atexit([] { Instance().Close(); });
        return registry;
    }

    void Close() {
        const std::lock_guard<std::mutex> lock(FLock);
        FClosed = true;
        for (TLogger* logger : FLoggers)
            logger->RemoveAllAppenders();
    }

    QString LogFolderLocked() {
        if (FLogFolder.isEmpty()) {
            std::filesystem::path base = Platform::UserDataFolder();
            if (base.empty())
                base = Platform::TempFolder();
            FLogFolder = PathToText(base) + QString::fromLatin1(Platform::PathSeparator()) + QStringLiteral("Logs");
        }
        return FLogFolder;
    }

    std::mutex FLock;
    std::vector<TLogger*> FLoggers;
    std::atomic<TLogger*> FRoot{nullptr};
    QString FLogFolder;
    bool FClosed = false;
};

TLogger::TLogger(QString name) : FLevel(&TLevel::All()), FName(std::move(name)) {
    CheckPrecondition(!FName.isEmpty(), "TLogger: the name must not be empty");
}

TLogger::~TLogger() = default;

TLogger* TLogger::GetInstance() {
    return &TLoggerRegistry::Instance().Root();
}

TLogger* TLogger::GetInstance(const QString& name) {
    return &TLoggerRegistry::Instance().Get(name);
}

TLogger* TLogger::GetInstance(const QMetaObject& metaObject) {
    QString name = QString::fromLatin1(metaObject.className());
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    if (scope >= 0)
        name.remove(0, scope + 2);
    return GetInstance(name);
}

QString TLogger::LogFolder() {
    return TLoggerRegistry::Instance().LogFolder();
}

QString TLogger::FileNameFor(const QString& loggerName, const QDate& date) {
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (loggerName == RootName)
        return day + QStringLiteral(".log");
    return loggerName + QLatin1Char('-') + day + QStringLiteral(".log");
}

void TLogger::SetClockForTesting(TClock clock) {
    TestClock.store(clock);
}

QDateTime TLogger::Now() {
    const TClock clock = TestClock.load();
    if (clock != nullptr)
        return clock();
    // Working out the local time goes through the C library's time zone
    // state. glibc guards that state with an internal lock that thread
    // sanitizers cannot see, so loggers on several threads read the clock one
    // at a time; the cost is negligible next to the file write of each line.
    static std::mutex clockLock;
    const std::lock_guard<std::mutex> lock(clockLock);
    return QDateTime::currentDateTime();
}

void TLogger::Log(const TLoggingEvent* event) {
    CheckPrecondition(event != nullptr, "TLogger.Log: the event must not be null");
    if (!event->GetLevel().IsGreaterOrEqual(GetLevel()))
        return;
    for (int i = 0; i < FAppenders.Count(); ++i)
        FAppenders.GetAppender(i)->Append(*event);
}

void TLogger::Log(const TLevel& level, const QString& message) {
    // Logging must never disturb the caller.
    try {
        if (!level.IsGreaterOrEqual(GetLevel()))
            return;
        const TLoggingEvent event(level, message, Now(), ModuleProcessId);
        Log(&event);
    } catch (...) {
    }
}

void TLogger::Fatal(const QString& message) {
    Log(TLevel::Fatal(), message);
}
void TLogger::Error(const QString& message) {
    Log(TLevel::Error(), message);
}
void TLogger::Warn(const QString& message) {
    Log(TLevel::Warn(), message);
}
void TLogger::Info(const QString& message) {
    Log(TLevel::Info(), message);
}
void TLogger::Debug(const QString& message) {
    Log(TLevel::Debug(), message);
}
void TLogger::Trace(const QString& message) {
    Log(TLevel::Trace(), message);
}

} // namespace Korvel
