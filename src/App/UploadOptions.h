#pragma once
// The options of pagora-upload: one table that the parser and --help share,
// and the rules of which options go together.

#include <QString>
#include <QStringList>
#include <optional>

struct TUploadOptions {
    int Port = 0; // 0: discover
    QString Email, Password, NewPrototype;
    QString Team, Project, Prototype; // each an ID or a name; the app also a path through app sets
    QString Dir, Name, Service;
    int Watch = 0; // seconds between checks; 0: upload once
    bool List = false, Quiet = false, Help = false, Version = false, Json = false;
    bool PasswordStdin = false;
};

// Reads AArguments (the program name first) into AOptions; the text of the
// usage error otherwise.
std::optional<QString> ParseUploadOptions(const QStringList& AArguments, TUploadOptions& AOptions);

// The --help text, made from the table of options.
QString UploadUsageText();
