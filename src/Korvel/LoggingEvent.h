#pragma once

#include <QDateTime>
#include <QString>
#include <exception>

namespace Korvel {

class TLevel;

// One logging call: created by the logger, handed to its appenders, then
// destroyed. The level and the exception are borrowed, not owned.
class TLoggingEvent {
public:
    TLoggingEvent(const TLevel& level, QString message, QDateTime startTime, qint32 pid = 0,
                  const std::exception* exception = nullptr);

    const TLevel& GetLevel() const { return *FLevel; }
    const QString& GetMessage() const { return FMessage; }
    // Local date and time at which the event was created.
    const QDateTime& GetStartTime() const { return FStartTime; }
    // Carried along for appenders that want it; the file format does not print it.
    const std::exception* GetException() const { return FException; }
    void SetException(const std::exception* exception) { FException = exception; }
    // Process number printed before the line when not 0.
    qint32 GetPID() const { return FPID; }
    void SetPID(qint32 pid) { FPID = pid; }

private:
    const TLevel* FLevel;
    QString FMessage;
    QDateTime FStartTime;
    const std::exception* FException;
    qint32 FPID;
};

} // namespace Korvel
