/*
 * Defines the constructors of the library's exception types and the helpers that throw them.
 */
#include "Korvel/Error.h"

namespace Korvel {

// FWhat is built from FMessage after the move; this works because FMessage is declared first and
// so initialised first.
Exception::Exception(QString message) : FMessage(std::move(message)), FWhat(FMessage.toStdString()) {}

ENetworkServerError::ENetworkServerError(int statusCode)
    : EKorvelError(QStringLiteral("http response code = %1").arg(statusCode)), FStatusCode(statusCode) {}

EDirPathError::EDirPathError() : Exception(QStringLiteral("Dir is Invalid.")) {}

void RaiseUnknownError() { throw Exception(QStringLiteral("UnKnown Error.")); }

void RaiseKorvelError(const QString& message) { throw EKorvelError(message); }

void CheckPrecondition(bool condition, const char* what) {
    // `what` is read as UTF-8 text.
    if (!condition)
        throw EAssertionFailed(QStringLiteral("Assertion failed: %1").arg(QString::fromUtf8(what)));
}

} // namespace Korvel
