#pragma once

#include "Korvel/Appender.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>

struct QMetaObject;

namespace Korvel {

class TLevel;
class TLoggingEvent;

// A named, level-filtered logger. Loggers are kept in a process-wide registry
// (names match ignoring letter case) and live until the program ends. A new
// logger lets every level through and has one file appender that writes to
// "<log folder>/<name>-<yyyy-MM-dd>.log" ("<yyyy-MM-dd>.log" for "ROOT"),
// dated by the day on which the logger was created.
//
// Any thread may log and any thread may get a logger. Changing a logger's
// appenders while other threads log through it is not supported.
class TLogger {
public:
    // The logger named "ROOT". Never null, like the two below.
    static TLogger* GetInstance();
    // The logger of that name, created on first use. The name must not be empty.
    static TLogger* GetInstance(const QString& name);
    // The logger named after the class (its name without any namespace).
    static TLogger* GetInstance(const QMetaObject& metaObject);

    // The folder of the log files: the per-user application data folder
    // followed by "Logs". Worked out on first use and kept from then on.
    static QString LogFolder();
    // The log file name of a logger created on `date`.
    static QString FileNameFor(const QString& loggerName, const QDate& date);

    // Hands the event to every appender, in the order in which they were
    // added, when its level is at least the logger's level. `event` must not be null.
    void Log(const TLoggingEvent* event);
    // Logs `message` with the current local time. Never throws.
    void Log(const TLevel& level, const QString& message);
    void Fatal(const QString& message);
    void Error(const QString& message);
    void Warn(const QString& message);
    void Info(const QString& message);
    void Debug(const QString& message);
    void Trace(const QString& message);

    const QString& GetName() const { return FName; }
    const TLevel& GetLevel() const { return *FLevel.load(std::memory_order_relaxed); }
    void SetLevel(const TLevel& level) { FLevel.store(&level, std::memory_order_relaxed); }

    void AddAppender(std::shared_ptr<IAppender> appender) { FAppenders.Add(std::move(appender)); }
    void RemoveAppender(const QString& name) { FAppenders.Delete(name); }
    void RemoveAllAppenders() { FAppenders.Clear(); }
    std::shared_ptr<IAppender> GetAppender(const QString& name) const { return FAppenders.FindByName(name); }
    TAppendersCollection& GetAllAppenders() { return FAppenders; }

    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // Test hook: the source of the current local time, used for new events
    // and for the date of new loggers' files. Null restores the system clock.
    using TClock = QDateTime (*)();
    static void SetClockForTesting(TClock clock);

private:
    friend class TLoggerRegistry;

    explicit TLogger(QString name);
    ~TLogger();

    static QDateTime Now();

    TAppendersCollection FAppenders;
    std::atomic<const TLevel*> FLevel;
    const QString FName;
};

} // namespace Korvel
