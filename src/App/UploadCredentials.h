#pragma once
// The account a run of pagora-upload signs in with, from the command line,
// the first line of standard input (--password-stdin) or the environment
// (PAGORA_EMAIL, PAGORA_PASSWORD): the last two keep the password out of the
// process list, where every user of the machine can read it, and out of
// shell history.

#include "App/UploadOptions.h"

#include <QString>
#include <functional>
#include <optional>

struct TCredentialSources {
    // An environment variable's value; empty when it is not set.
    std::function<QString(const char* AName)> Environment;
    // The first line of standard input without its line end; none at its end.
    std::function<std::optional<QString>()> ReadLine;
};

// The process's own environment and standard input.
TCredentialSources ProcessCredentialSources();

struct TCredentialsTaken {
    std::optional<QString> UsageError;
    QString Warning; // one line for standard error, or empty
};

// Fills AOptions' Email and Password from the sources that the options name
// or leave open: --email before PAGORA_EMAIL, --password or --password-stdin
// before PAGORA_PASSWORD. An account without a password (or the other way
// round) is a usage error that says how to give the missing half.
TCredentialsTaken TakeCredentials(TUploadOptions& AOptions, const TCredentialSources& ASources);
