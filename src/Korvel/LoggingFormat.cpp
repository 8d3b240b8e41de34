/*
 * Builds one log line from an event: process number, local time to the second, level name, then
 * message.
 */
#include "Korvel/LoggingFormat.h"

#include "Korvel/Level.h"
#include "Korvel/LoggingEvent.h"

namespace Korvel {

QString TNormalFileFormat::Format(const TLoggingEvent* event) const {
    if (event == nullptr)
        return {};
    QString line;
    // A zero process number, the default, writes no prefix.
    if (event->GetPID() != 0) {
        line += QString::number(event->GetPID());
        line += QLatin1Char(' ');
    }
    line += event->GetStartTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    line += QLatin1Char(' ');
    line += event->GetLevel().ToString();
    line += QLatin1String(": ");
    line += event->GetMessage();
    return line;
}

} // namespace Korvel
