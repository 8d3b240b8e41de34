/*
 * Fills the account and password of an upload from the command line, the first line of standard
 * input or the environment, reading input only through the functions of a TCredentialSources, so
 * the process's own sources or others can be passed in. TakeCredentials first warns about a
 * password given on the command line. It then fills the e-mail and then the password, and ends
 * with a usage error when only one of the two is known.
 */
#include "App/UploadCredentials.h"

#include <iostream>
#include <string>

TCredentialSources ProcessCredentialSources() {
    TCredentialSources sources;
    sources.Environment = [](const char* AName) { return qEnvironmentVariable(AName); };
    sources.ReadLine = []() -> std::optional<QString> {
        std::string line;
        // A failed read gives no line at all; the read line is passed on without trimming.
        if (!std::getline(std::cin, line) && line.empty())
            return std::nullopt;
        return QString::fromStdString(line);
    };
    return sources;
}

namespace {

// The line without the end a Windows file or terminal adds.
QString WithoutLineEnd(QString ALine) {
    // A loop, so both a trailing "\r\n" and a lone "\r" go: "abc\r\n" becomes "abc".
    while (ALine.endsWith(QLatin1Char('\r')) || ALine.endsWith(QLatin1Char('\n')))
        ALine.chop(1);
    return ALine;
}

std::optional<QString> ReadPassword(TUploadOptions& AOptions, const TCredentialSources& ASources) {
    if (AOptions.PasswordStdin) {
        // This is checked after --password was parsed, so giving both is an error instead of one
        // silently winning.
        if (!AOptions.Password.isEmpty())
            return QStringLiteral("--password and --password-stdin exclude each other.");
        const std::optional<QString> line = ASources.ReadLine();
        AOptions.Password = line ? WithoutLineEnd(*line) : QString();
        if (AOptions.Password.isEmpty())
            return QStringLiteral("--password-stdin found no password: the first line of standard input is empty.");
        return std::nullopt;
    }
    // The environment fills only a password that the command line left empty; unlike PAGORA_EMAIL,
    // this value is not trimmed.
    if (AOptions.Password.isEmpty())
        AOptions.Password = ASources.Environment("PAGORA_PASSWORD");
    return std::nullopt;
}

} // namespace

TCredentialsTaken TakeCredentials(TUploadOptions& AOptions, const TCredentialSources& ASources) {
    TCredentialsTaken taken;
    // Checked before ReadPassword, so only a password given with --password warns, not one from
    // standard input or the environment.
    if (!AOptions.Password.isEmpty())
        taken.Warning = QStringLiteral(
            "Warning: a password given with --password can be read by every user of this machine in the process "
            "list and stays in shell history; use --password-stdin or PAGORA_PASSWORD instead.");
    if (AOptions.Email.isEmpty())
        AOptions.Email = ASources.Environment("PAGORA_EMAIL").trimmed();
    // A conflict or an empty standard input ends here, before the pairing checks; Warning stays
    // set alongside the error.
    if ((taken.UsageError = ReadPassword(AOptions, ASources)))
        return taken;
    // The pairing rule: one of the two without the other is an error, while neither is allowed and
    // leaves sign-in to a remembered account.
    if (!AOptions.Email.isEmpty() && AOptions.Password.isEmpty())
        taken.UsageError = QStringLiteral("The account %1 needs its password: pass it on standard input with "
                                          "--password-stdin, or in the environment variable PAGORA_PASSWORD.")
                               .arg(AOptions.Email);
    else if (AOptions.Email.isEmpty() && !AOptions.Password.isEmpty())
        taken.UsageError = QStringLiteral("A password needs its account: give it with --email or in PAGORA_EMAIL.");
    return taken;
}
