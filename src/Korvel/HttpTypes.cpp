/*
 * Implements the building blocks of a request. Percent and form encoding work on UTF-8 bytes.
 * Name/value lists keep one pair per name, with the latest last. The process-wide setting sits
 * behind a mutex, and ScaledTimeout reads it to stretch or shrink time-outs.
 */
#include "Korvel/HttpTypes.h"

#include "Korvel/SystemUtils.h"

#include <QByteArray>
#include <QStringList>
#include <climits>
#include <cmath>
#include <mutex>

namespace Korvel {

// ---------------------------------------------------------------- encoding

namespace {

// Example: "a b/é" gives "a%20b%2F%C3%A9" for a query and "a+b%2F%C3%A9" for a form.
QString PercentEncode(const QString& value, bool blankAsPlus) {
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    for (const char c : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            result += QLatin1Char(c);
        } else if (b == ' ' && blankAsPlus) {
            result += QLatin1Char('+');
        } else {
            result += QLatin1Char('%');
            // High nibble, then low nibble: '/' (0x2F) becomes "%2F".
            result += QLatin1Char(hex[b >> 4]);
            result += QLatin1Char(hex[b & 15]);
        }
    }
    return result;
}

} // namespace

QString QueryEncode(const QString& value) {
    return PercentEncode(value, false);
}

QString FormEncode(const QString& value) {
    return PercentEncode(value, true);
}

// ---------------------------------------------------------------- name/value lists

void TParamHeaders::Append(std::unique_ptr<TParamPair> pair) {
    // Every insert goes through here, so at most one pair per name exists, and erasing the first
    // match is enough.
    const auto same =
        std::find_if(FList.begin(), FList.end(), [&](const auto& p) { return p->Header == pair->Header; });
    if (same != FList.end())
        FList.erase(same);
    FList.push_back(std::move(pair));
}

void TParamHeaders::Add(const QString& AHeader, const QString& AValue) {
    Append(std::make_unique<TParamPair>(TrimControls(AHeader), AValue));
}

void TParamHeaders::AddFormHeader(const QString& AHeader, const QString& AValue, TFormHeaderType AHeaderType) {
    Append(std::make_unique<TFormHeaderPair>(TrimControls(AHeader), AValue, AHeaderType));
}

void TParamHeaders::Assign(const TParamHeaders& other) {
    // The copies are made with Add, so they become plain pairs and GetFormType reports FhText for
    // each of them.
    FList.clear();
    for (const auto& pair : other.FList)
        Add(pair->Header, pair->Value);
}

TFormHeaderType TParamHeaders::GetFormType(int index) const {
    const auto* form = dynamic_cast<const TFormHeaderPair*>(&GetPairs(index));
    return form ? form->HeaderType : FhText;
}

// Returns the first pair with that name. An empty text comes back both for a missing name and for
// an empty value.
QString TParamHeaders::GetValue(const QString& name) const {
    for (const auto& pair : FList)
        if (pair->Header == name)
            return pair->Value;
    return QString();
}

QString TParamHeaders::ToURL() const {
    // Names go out as they are and only values are query-encoded: ("q", "a b") gives "q=a%20b".
    QStringList parts;
    for (const auto& pair : FList)
        parts << pair->ToValue(QStringLiteral("="));
    return parts.join(QLatin1Char('&'));
}

namespace {
// Guards the function-local setting; readers get a copy taken under it.
std::mutex SettingLock;
THttpRequestSetting& SharedSetting() {
    static THttpRequestSetting setting;
    return setting;
}
} // namespace

THttpRequestSetting HttpRequestSetting() {
    std::lock_guard<std::mutex> lock(SettingLock);
    return SharedSetting();
}

void SetHttpRequestSetting(const THttpRequestSetting& ASetting) {
    std::lock_guard<std::mutex> lock(SettingLock);
    SharedSetting() = ASetting;
}

// Zero and negative values pass through unchanged. With TimeoutScale 0.01, 180000 becomes 1800,
// and 3 (0.03) is raised to 1.
int ScaledTimeout(int ms) {
    if (ms <= 0)
        return ms;
    const double scaled = double(ms) * HttpRequestSetting().TimeoutScale;
    // Rounded to the nearest millisecond and clamped to the int range.
    return scaled < 1 ? 1 : scaled > double(INT_MAX) ? INT_MAX : int(std::lround(scaled));
}

} // namespace Korvel
