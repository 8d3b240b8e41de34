// How pagora-upload gets the account: from the command line, standard input
// or the environment, and what it says when half of the account is missing.
// In-process for the routes, the real program for the process list and for
// what reaches standard output.
#include "e2e/UploadCommandFixture.h"

#include <map>

using namespace UploadTests;

namespace {

// The environment and standard input a run sees.
struct TSources {
    std::map<std::string, QString> Environment;
    // Input: std::nullopt means standard input gives nothing. A value is handed back whole, with
    // any "\n" or "\r\n", so the cases with a line end rely on the command to strip it.
    std::optional<QString> Input;

    // Both lambdas capture copies of the fields, so the returned sources outlive this TSources,
    // and ReadLine returns the same value on every call.
    TCredentialSources Make() const {
        TCredentialSources sources;
        sources.Environment = [environment = Environment](const char* AName) {
            const auto found = environment.find(AName);
            // A name missing from the map reads as an empty QString, so for the command an unset
            // variable and an empty one look the same.
            return found == environment.end() ? QString() : found->second;
        };
        sources.ReadLine = [input = Input] { return input; };
        return sources;
    }
};

// Only the start of the warning is matched, so the wording after the option name can change
// without breaking these tests.
const QString PasswordWarning = QStringLiteral("Warning: a password given with --password");

} // namespace

TEST_F(UploadCommand, EveryRouteOfTheAccountSignsIn) {
    // In the last two cases the environment holds another email or a wrong password, so signing in
    // as Email proves the option won over the variable. The standard input there has no line end,
    // so a last line without one must still be read.
    const struct {
        const char* route;
        QStringList arguments;
        TSources sources;
        bool warns;
    } cases[] = {
        {"--email and --password", {"--email", Email, "--password", Password}, {}, true},
        {"--email and --password-stdin", {"--email", Email, "--password-stdin"}, {{}, Password + "\n"}, false},
        {"a Windows line end on standard input",
         {"--email", Email, "--password-stdin"},
         {{}, Password + "\r\n"},
         false},
        {"the environment", {}, {{{"PAGORA_EMAIL", Email}, {"PAGORA_PASSWORD", Password}}, {}}, false},
        {"--email before PAGORA_EMAIL",
         {"--email", Email},
         {{{"PAGORA_EMAIL", "other@example.com"}, {"PAGORA_PASSWORD", Password}}, {}},
         false},
        {"--password-stdin before PAGORA_PASSWORD",
         {"--password-stdin"},
         {{{"PAGORA_EMAIL", Email}, {"PAGORA_PASSWORD", "wrong-pass"}}, Password},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        // Called for each case so a user signed in by an earlier case cannot satisfy the
        // CurrentUser checks of a later one.
        FreshMachine();
        const TRun run = Run(c.arguments + QStringList{"--list", "--team", "team-1"},
                             [&](TUploadCommand& command) { command.SetCredentialSources(c.sources.Make()); });
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_EQ(run.Err.contains(PasswordWarning), c.warns) << run.Err.toStdString();
        // With the warning, standard error must be exactly one line ending in a newline; without
        // it, standard error must hold no line at all.
        EXPECT_EQ(run.Err.count('\n'), c.warns ? 1 : 0) << "one line of warning, nothing else";
        // Both streams are joined so the check covers the password showing up in either one.
        EXPECT_FALSE((run.Out + run.Err).contains(Password)) << "the password is never echoed";
        ASSERT_NE(UserManager().CurrentUser(), nullptr);
        EXPECT_EQ(UserManager().CurrentUser()->Email(), Email);
    }
}

// Each case gives only part of an account, or a password source that yields nothing. The run must
// exit with code 2, print the usage text and the given hint on standard error, and leave standard
// output empty.
TEST_F(UploadCommand, HalfAnAccountIsAUsageErrorThatSaysHowToGiveTheRest) {
    const struct {
        const char* what;
        QStringList arguments;
        TSources sources;
        const char* says;
    } cases[] = {
        {"--email alone",
         {"--email", Email},
         {},
         "pass it on standard input with --password-stdin, or in the "
         "environment variable PAGORA_PASSWORD"},
        {"PAGORA_EMAIL alone", {}, {{{"PAGORA_EMAIL", Email}}, {}}, "--password-stdin"},
        {"--password alone", {"--password", Password}, {}, "give it with --email or in PAGORA_EMAIL"},
        {"PAGORA_PASSWORD alone", {}, {{{"PAGORA_PASSWORD", Password}}, {}}, "--email or in PAGORA_EMAIL"},
        {"both password options",
         {"--email", Email, "--password", Password, "--password-stdin"},
         {{}, Password},
         "--password and --password-stdin exclude each other"},
        {"nothing on standard input", {"--email", Email, "--password-stdin"}, {}, "found no password"},
        {"an empty first line", {"--email", Email, "--password-stdin"}, {{}, "\n"}, "found no password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRun run = Run(c.arguments + QStringList{"--list"},
                             [&](TUploadCommand& command) { command.SetCredentialSources(c.sources.Make()); });
        EXPECT_EQ(run.Code, 2);
        EXPECT_TRUE(run.Err.contains(c.says)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("Usage: pagora-upload")) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}

// With no account from any source, the exit code is 1 rather than the usage code 2 used when half
// an account is given, and the message names both ways to sign in.
TEST_F(UploadCommand, WithoutAnyAccountTheFailureNamesTheWaysToSignIn) {
    const TRun run = Run({"--list"}, [](TUploadCommand& command) { command.SetCredentialSources(TSources{}.Make()); });
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("--password-stdin")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("PAGORA_EMAIL and PAGORA_PASSWORD")) << run.Err.toStdString();
}

// ---------------------------------------------------------------- the program itself

namespace {

// Runs the built executable as a separate process against the fixture's service, for what only a
// real process shows.
class UploadProgramSignIn : public UploadProgram {
protected:
    // Starts the real program with the service's address and AEnvironment,
    // writes AInput to its standard input and closes it.
    void Start(QProcess& AProgram, const QStringList& AArguments, const std::map<QString, QString>& AEnvironment,
               const QByteArray& AInput) {
        QProcessEnvironment environment = ProgramEnvironment();
        // Entries of AEnvironment are inserted after the base environment, so they replace any
        // variable of the same name.
        for (const auto& [name, value] : AEnvironment)
            environment.insert(name, value);
        AProgram.setProcessEnvironment(environment);
        AProgram.start(PAGORA_UPLOAD_EXE, AArguments);
        ASSERT_TRUE(AProgram.waitForStarted(-1));
        AProgram.write(AInput);
        // Closing the write channel gives the program end of file, so a case with empty input
        // reads nothing instead of waiting for more.
        AProgram.closeWriteChannel();
    }

    // Reads the service's state as JSON; at() throws if the heldRequests key is absent.
    int HeldRequests() const { return nlohmann::json::parse(FService->StateJson()).at("heldRequests").get<int>(); }

    // A client on the loopback address at the service's port, used for its /standin control
    // routes.
    httplib::Client StandIn() const { return httplib::Client("127.0.0.1", FService->Port()); }
};

// What every user of the machine sees of a running process: its command line.
QByteArray CommandLineOf(qint64 AProcessId) {
    // The file holds the arguments separated by NUL bytes. If it cannot be opened the result is
    // empty, and the "pagora-upload" check then fails instead of the password check passing by
    // default.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(AProcessId));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(UploadProgramSignIn, ThePasswordIsInNoProcessList) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test body, so the /proc reads below never run on Windows.
    GTEST_SKIP() << "reads a command line from /proc, which Windows has not";
#endif
    const struct {
        const char* route;
        QStringList arguments;
        std::map<QString, QString> environment;
        QByteArray input;
    } cases[] = {
        {"the environment", {}, {{"PAGORA_EMAIL", Email}, {"PAGORA_PASSWORD", Password}}, {}},
        {"standard input", {"--email", Email, "--password-stdin"}, {}, Password.toUtf8() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        FreshMachine();
        // The sign-in waits at the service while the command line is read.
        ASSERT_TRUE(StandIn().Post("/standin/fault?path=/v1/user/signin&hold=1&count=1"));
        QProcess program;
        // As a CI step publishes: an export folder into an app given by its path.
        Start(program,
              QStringList{"--dir", FExport.Root, "--team", "Design team", "--project", "Web projects/Shop",
                          "--prototype", "Home"} +
                  c.arguments,
              c.environment, c.input);
        // A held request means the program has parsed its arguments and sent the sign-in, so the
        // command line read next is the one it is running with.
        ASSERT_TRUE(WaitUntil([&] { return HeldRequests() > 0; }));
        const QByteArray commandLine = CommandLineOf(program.processId());
        EXPECT_TRUE(commandLine.contains("pagora-upload")) << commandLine.toStdString();
        EXPECT_FALSE(commandLine.contains(Password.toUtf8())) << commandLine.toStdString();
        // Lets the held sign-in go on so the upload can finish and the exit code and output can be
        // checked.
        ASSERT_TRUE(StandIn().Post("/standin/release"));
        ASSERT_TRUE(program.waitForFinished(-1));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        // trimmed() drops the final newline, so the last line printed must end with the success
        // key and the page address.
        EXPECT_TRUE(program.readAllStandardOutput().trimmed().endsWith("key_upload_success " +
                                                                       PageAddress("proto-home").toUtf8()));
    }
}

// The warning goes where no JSON reader looks: standard output stays one
// JSON object a line.
TEST_F(UploadProgramSignIn, WithJsonTheWarningLeavesStandardOutputPure) {
    QProcess program;
    Start(program, PreviewPort() + ShopHome() + QStringList{"--email", Email, "--password", Password, "--json"}, {},
          {});
    ASSERT_TRUE(program.waitForFinished(-1));
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // startsWith requires the warning to be the very first thing on standard error.
    EXPECT_TRUE(errors.startsWith(PasswordWarning)) << errors.toStdString();
    EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    const QList<QByteArray> lines = program.readAllStandardOutput().split('\n');
    // More than two pieces means at least two lines of output, plus the empty piece after the
    // final newline.
    ASSERT_GT(lines.size(), 2);
    // An empty last piece shows that standard output ends with a newline.
    EXPECT_TRUE(lines.last().isEmpty());
    // Every piece before the last must parse as one complete JSON value on its own.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(nlohmann::json::accept(lines[i].toStdString())) << lines[i].toStdString();
}
