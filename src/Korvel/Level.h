#pragma once

#include <QString>
#include <QtGlobal>

namespace Korvel {

// A logging level: a name printed in log lines and a signed value that
// orders the levels. The eight levels below are the only ones; they are
// created on first use, never change and stay valid for the whole process,
// so they may be shared by reference from any thread.
class TLevel {
public:
    static constexpr qint32 OffValue = 2147483647;
    static constexpr qint32 FatalValue = 60000;
    static constexpr qint32 ErrorValue = 50000;
    static constexpr qint32 WarnValue = 40000;
    static constexpr qint32 InfoValue = 30000;
    static constexpr qint32 DebugValue = 20000;
    static constexpr qint32 TraceValue = 10000;
    static constexpr qint32 AllValue = -2147483647 - 1;

    static const TLevel& Off();
    static const TLevel& Fatal();
    static const TLevel& Error();
    static const TLevel& Warn();
    static const TLevel& Info();
    static const TLevel& Debug();
    static const TLevel& Trace();
    static const TLevel& All();

    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

    // False when `other` is null, otherwise whether both values are equal.
    bool Equal(const TLevel* other) const { return other != nullptr && other->FLevelValue == FLevelValue; }
    // This value >= the other's value (signed).
    bool IsGreaterOrEqual(const TLevel& other) const { return FLevelValue >= other.FLevelValue; }
    qint32 IntValue() const { return FLevelValue; }
    const QString& ToString() const { return FName; }

private:
    TLevel(qint32 value, const char* name);

    const qint32 FLevelValue;
    const QString FName;
};

} // namespace Korvel
