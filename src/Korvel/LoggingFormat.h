#pragma once

#include <QString>

namespace Korvel {

class TLoggingEvent;

// Turns an event into the text that an appender writes.
class ILoggingFormat {
public:
    virtual ~ILoggingFormat() = default;
    // The text of one event; a null event gives the empty string.
    virtual QString Format(const TLoggingEvent* event) const = 0;
    virtual QString GetHeader() const = 0;
    virtual QString GetFooter() const = 0;
};

// Base of the formats: no header and no footer.
class TLoggingFormat : public ILoggingFormat {
public:
    QString GetHeader() const override { return {}; }
    QString GetFooter() const override { return {}; }
};

// The layout of a log file line (without the line break):
//   [PID " "] "yyyy-MM-dd HH:mm:ss" " " level-name ": " message
// The process number is only written when it is not 0; the message is
// written unchanged, line breaks included.
class TNormalFileFormat : public TLoggingFormat {
public:
    QString Format(const TLoggingEvent* event) const override;
};

} // namespace Korvel
