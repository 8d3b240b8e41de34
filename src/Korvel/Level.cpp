#include "Korvel/Level.h"

#include "Korvel/Error.h"

namespace Korvel {

TLevel::TLevel(qint32 value, const char* name) : FLevelValue(value), FName(QString::fromLatin1(name)) {
    CheckPrecondition(!FName.isEmpty(), "TLevel: the name must not be empty");
}

// Each level is allocated once and never freed: loggers, events and callers
// keep references to levels, and code that logs during static destruction must
// still find them alive.
#define KORVEL_DEFINE_LEVEL(Accessor, value, name)                                                                     \
    const TLevel& TLevel::Accessor() {                                                                                 \
        static const TLevel* const level = new TLevel(value, name);                                                    \
        return *level;                                                                                                 \
    }

KORVEL_DEFINE_LEVEL(Off, OffValue, "OFF")
KORVEL_DEFINE_LEVEL(Fatal, FatalValue, "Fatal")
KORVEL_DEFINE_LEVEL(Error, ErrorValue, "Error")
KORVEL_DEFINE_LEVEL(Warn, WarnValue, "Warn")
KORVEL_DEFINE_LEVEL(Info, InfoValue, "Info")
KORVEL_DEFINE_LEVEL(Debug, DebugValue, "Debug")
KORVEL_DEFINE_LEVEL(Trace, TraceValue, "Trace")
KORVEL_DEFINE_LEVEL(All, AllValue, "ALL")

#undef KORVEL_DEFINE_LEVEL

} // namespace Korvel
