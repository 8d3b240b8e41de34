/*
 * Builds an event by moving the message and time in and keeping the level by address.
 */
#include "Korvel/LoggingEvent.h"

namespace Korvel {

TLoggingEvent::TLoggingEvent(const TLevel& level, QString message, QDateTime startTime, qint32 pid,
                             const std::exception* exception)
    : FLevel(&level), FMessage(std::move(message)), FStartTime(std::move(startTime)), FException(exception), FPID(pid) {
}

} // namespace Korvel
