/*
 * Parses the upload program's command line into TUploadOptions and builds its --help text, both
 * from one table of option rows. ParseUploadOptions registers every row with QCommandLineParser
 * and rewrites a bare --watch so its number may be left out. It then rejects stray arguments and
 * empty values, resets the options, range-checks --port and --watch, copies the other values and
 * checks which options go together. Each step returns the first error text it meets, and the later
 * steps do not run. UploadUsageText lays the same rows out as a synopsis column and a help column.
 */
#include "App/UploadOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <vector>

namespace {

// The interval a --watch without a number gets.
constexpr int DefaultWatchSeconds = 5;
// The largest number of seconds --watch accepts.
constexpr int MaxWatchSeconds = 86400;

// One option: its names, the name of its value (empty for a switch) and its
// line of help.
struct TOptionRow {
    QStringList Names;
    QString Value;
    const char* Help;
    // Only the --watch row sets this; the parser still needs a value, which WithWatchValue always
    // supplies.
    bool ValueOptional = false; // shown as [VALUE]
};

const std::vector<TOptionRow>& OptionTable() {
    // Built once and shared by the parser and the help text, so an option added here appears in
    // both.
    static const std::vector<TOptionRow> table = {
        {{"port"}, "N", "the preview's port (default: the one preview found on ports 32767 to 32776)"},
        {{"dir"}, "PATH", "upload an Axure HTML export folder (start.html, data/, files/) instead"},
        {{"name"}, "NAME", "the name of a prototype created for the folder (default: the folder's name)"},
        {{"email"}, "E", "sign in with this account and remember it (default: PAGORA_EMAIL, else the remembered one)"},
        {{"password-stdin"}, "", "read the account's password from the first line of standard input"},
        {{"password"},
         "P",
         "the account's password (default: PAGORA_PASSWORD); any user can read it in the process list"},
        {{"team"}, "TEAM", "the team, by ID or name (default: the one chosen last)"},
        {{"project"}, "APP", "the app, by ID, name or path through app sets: \"Web/Back office\" (default: the last)"},
        {{"prototype"},
         "PROTOTYPE",
         "the prototype, by ID or name (default: the last, else a new one named after the preview)"},
        {{"new-prototype"}, "NAME", "create a prototype of that name and upload into it"},
        {{"watch"},
         "SECONDS",
         "keep running until Ctrl+C, upload again when the prototype changed (check every 5 s)",
         true},
        {{"json"}, "", "progress and results as JSON lines on standard output"},
        {{"service"}, "URL", "the service's address (default: PAGORA_UPLOAD_SERVICE, else the built-in one)"},
        {{"list"}, "", "print the teams, apps and prototypes with their IDs and exit (with --json: one document)"},
        {{"quiet"}, "", "no progress output"},
        {{"version"}, "", "print the program's version and exit"},
        {{"h", "help"}, "", "print this help and exit"},
    };
    return table;
}

// "  --port N", "  -h, --help", "  --watch [SECONDS]"
QString Synopsis(const TOptionRow& ARow) {
    QStringList names;
    for (const QString& name : ARow.Names)
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = QStringLiteral("  ") + names.join(QStringLiteral(", "));
    if (!ARow.Value.isEmpty())
        text += QLatin1Char(' ') + (ARow.ValueOptional ? QLatin1Char('[') + ARow.Value + QLatin1Char(']') : ARow.Value);
    return text;
}

// --watch takes its number only when one follows: "--watch --json" watches
// every 5 seconds.
QStringList WithWatchValue(QStringList AArguments) {
    // Only a whole run of digits counts as the interval, so "-3" or "5s" is left as an argument of
    // its own.
    static const QRegularExpression number(QStringLiteral(R"(^\d+$)"));
    // Starts at 1 because the first argument is the program name.
    for (qsizetype i = 1; i < AArguments.size(); ++i) {
        if (AArguments[i] != QLatin1String("--watch"))
            continue;
        const bool valued = i + 1 < AArguments.size() && number.match(AArguments[i + 1]).hasMatch();
        // "--watch 10 --json" becomes "--watch=10 --json" (the 10 is taken out of the list), and
        // "--watch --json" becomes "--watch=5 --json". A "--watch=N" written by the user is not
        // equal to "--watch" and passes through as it is.
        AArguments[i] += QLatin1Char('=') + (valued ? AArguments.takeAt(i + 1) : QString::number(DefaultWatchSeconds));
    }
    return AArguments;
}

// The number of an option, within its bounds.
std::optional<int> NumberOf(const QCommandLineParser& AParser, const QString& AName, int AFirst, int ALast) {
    bool ok = false;
    // A non-number fails toInt, so "abc" is rejected like an out-of-range value.
    const int value = AParser.value(AName).toInt(&ok);
    if (!ok || value < AFirst || value > ALast)
        return std::nullopt;
    return value;
}

void ReadValues(const QCommandLineParser& AParser, TUploadOptions& AOptions) {
    const auto value = [&](const char* AName) { return AParser.value(QLatin1String(AName)); };
    const auto isSet = [&](const char* AName) { return AParser.isSet(QLatin1String(AName)); };
    AOptions.Email = value("email");
    AOptions.Password = value("password");
    AOptions.Team = value("team");
    AOptions.Project = value("project");
    AOptions.Prototype = value("prototype");
    AOptions.NewPrototype = value("new-prototype");
    AOptions.Dir = value("dir");
    AOptions.Name = value("name");
    AOptions.Service = value("service");
    AOptions.PasswordStdin = isSet("password-stdin");
    AOptions.Json = isSet("json");
    AOptions.List = isSet("list");
    AOptions.Quiet = isSet("quiet");
    AOptions.Help = isSet("help");
    AOptions.Version = isSet("version");
}

// What does not go together, or is missing its partner.
std::optional<QString> CheckCombinations(const TUploadOptions& AOptions) {
    if (!AOptions.Service.isEmpty() && !AOptions.Service.startsWith(QLatin1String("http://")) &&
        !AOptions.Service.startsWith(QLatin1String("https://")))
        return QStringLiteral("--service needs an address starting with http:// or https://.");
    if (!AOptions.Dir.isEmpty() && AOptions.Port > 0)
        return QStringLiteral("--dir and --port exclude each other.");
    if (!AOptions.Name.isEmpty() && AOptions.Dir.isEmpty())
        return QStringLiteral("--name names the prototype of a folder: use it with --dir.");
    if (AOptions.List && AOptions.Watch > 0)
        return QStringLiteral("--list prints once; leave out --watch.");
    if (!AOptions.Prototype.isEmpty() && !AOptions.NewPrototype.isEmpty())
        return QStringLiteral("--prototype and --new-prototype exclude each other.");
    if (AOptions.List && !AOptions.NewPrototype.isEmpty())
        return QStringLiteral("--list does not create prototypes; leave out --new-prototype.");
    return std::nullopt;
}

} // namespace

std::optional<QString> ParseUploadOptions(const QStringList& AArguments, TUploadOptions& AOptions) {
    QCommandLineParser parser;
    for (const TOptionRow& row : OptionTable())
        parser.addOption(QCommandLineOption(row.Names, QString::fromUtf8(row.Help), row.Value));
    // Parsing the rewritten list, so --watch always has its value; an unknown option or a missing
    // value ends here with the parser's own text.
    if (!parser.parse(WithWatchValue(AArguments)))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument \"%1\".").arg(parser.positionalArguments().first());
    // An option given as "--team=" parses with an empty value; this rejects it for every row that
    // needs a value.
    for (const TOptionRow& row : OptionTable())
        if (!row.Value.isEmpty() && !row.ValueOptional && parser.isSet(row.Names.first()) &&
            parser.value(row.Names.first()).isEmpty())
            return QStringLiteral("--%1 needs a value.").arg(row.Names.first());

    // Reset only after the argument checks pass, so an error from the steps above leaves the
    // caller's options as they were.
    AOptions = {};
    if (parser.isSet(QStringLiteral("port"))) {
        // "--port 0" or "--port 70000" fails here; an absent --port leaves 0, which means
        // discover.
        const std::optional<int> port = NumberOf(parser, QStringLiteral("port"), 1, 65535);
        if (!port)
            return QStringLiteral("--port needs a port number from 1 to 65535.");
        AOptions.Port = *port;
    }
    if (parser.isSet(QStringLiteral("watch"))) {
        const std::optional<int> watch = NumberOf(parser, QStringLiteral("watch"), 1, MaxWatchSeconds);
        if (!watch)
            return QStringLiteral("--watch needs a number of seconds from 1 to %1.").arg(MaxWatchSeconds);
        AOptions.Watch = *watch;
    }
    // The numbers are set first because CheckCombinations reads Port and Watch together with the
    // values copied here.
    ReadValues(parser, AOptions);
    // The rules run in a fixed order, and only the first one broken is reported.
    return CheckCombinations(AOptions);
}

QString UploadUsageText() {
    // Each synopsis is padded to 24 characters plus one space, so the help starts at column 25; a
    // longer synopsis is not cut and pushes its help further right.
    constexpr qsizetype HelpColumn = 25;
    QString text = QStringLiteral(
        "Usage: pagora-upload [--port N | --dir PATH [--name NAME]] [--email E [--password-stdin | --password P]]\n"
        "                     [--team TEAM] [--project APP] [--prototype PROTOTYPE | --new-prototype NAME]\n"
        "                     [--watch [SECONDS]] [--json] [--service URL] [--list] [--quiet] [--version] [--help]\n"
        "Uploads the prototype of the running Axure preview, or an exported folder, to Pagora.\n");
    for (const TOptionRow& row : OptionTable())
        text += Synopsis(row).leftJustified(HelpColumn - 1) + QLatin1Char(' ') + QString::fromUtf8(row.Help) +
                QLatin1Char('\n');
    return text + QStringLiteral("Exit codes: 0 uploaded or nothing to upload (or stopped while watching), 1 failure, "
                                 "2 bad usage.");
}
