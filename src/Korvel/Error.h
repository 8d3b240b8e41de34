#pragma once

#include <QString>
#include <exception>
#include <string>

namespace Korvel {

// Base of the library's errors: a message text, also available as UTF-8
// through what().
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    QString FMessage;
    std::string FWhat;
};

// Errors of the library and of the system with a message of their own.
class EKorvelError : public Exception {
public:
    using Exception::Exception;
};

// An HTTP status other than 200.
class ENetworkServerError : public EKorvelError {
public:
    explicit ENetworkServerError(int statusCode);
    int StatusCode() const noexcept { return FStatusCode; }

private:
    int FStatusCode;
};

// A peer that stopped answering within its time-out, as opposed to one that
// refused or failed the request.
class ETimedOutError : public EKorvelError {
public:
    using EKorvelError::EKorvelError;
};

// A folder path that cannot be created.
class EDirPathError : public Exception {
public:
    EDirPathError();
};

// A violated precondition: a programming error, never a user's.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void RaiseUnknownError();
[[noreturn]] void RaiseKorvelError(const QString& message);

// Raises EAssertionFailed with `what` when the condition is false.
void CheckPrecondition(bool condition, const char* what);

} // namespace Korvel
