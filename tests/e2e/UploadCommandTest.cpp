// The headless upload command end to end: a synthetic export served by the
// preview stand-in, uploaded to the service stand-in, both on loopback. Most
// runs are in-process; a few run the real program.
#include "App/UploadCommand.h"
#include "App/AppFolders.h"
#include "Axure/AxureCache.h"
#include "Axure/PreviewManager.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Platform/Console.h"
#include "preview-server/PreviewServer.h"
#include "service-standin/ServiceStandin.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using TestUtils::WaitUntil;

namespace {

const QString Email = QStringLiteral("demo@example.com");
const QString Password = QStringLiteral("demo-pass");

int FreePortBlock() {
    return TestUtils::FreePortBlock(TPreviewManager::PortCount);
}

// What the discovery pass sees: a connection is refused where nothing listens.
bool NothingListens(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool refused = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0;
    ::close(s);
    return refused;
}

QString Md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString Quoted(const QString& text) {
    return "'" + text + "'";
}

struct TRun {
    int Code = -1;
    QString Out, Err;

    QStringList OutLines() const { return Out.split('\n', Qt::SkipEmptyParts); }
    QString LastLine() const { return OutLines().value(OutLines().size() - 1); }
};

class UploadCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        StandIn::TServiceStandinOptions options;
        options.PollsUntilFinished = 1;
        FService = std::make_unique<StandIn::TServiceStandin>(options);
        ASSERT_TRUE(FService->Start());
        FBase = QString::fromStdString(FService->BaseUrl());
        FExport = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), {});
        FPreview = StartPreview(0, "Shop home");
        ASSERT_TRUE(FPreview);
        FreshMachine();
    }

    void TearDown() override { FreeSingletons(); }

    std::unique_ptr<PreviewStandIn::TPreviewServer> StartPreview(int port, const std::string& name) {
        auto server = std::make_unique<PreviewStandIn::TPreviewServer>(
            PreviewStandIn::TPreviewServer::TOptions{FExport.Root.toStdString(), name, uint16_t(port)});
        if (!server->Start())
            return nullptr;
        return server;
    }

    static void FreeSingletons() {
        FreeUserManager();
        FreeAppOptions();
        FreePagoraModel();
    }

    // What a new start of the program sees: the files on disk only.
    void Restart() {
        FreeSingletons();
        PagoraModel().SetUrls(FBase, FBase, FBase + "/account", FBase + "/help", FBase + "/company",
                              "help@example.com");
        AxureCacheManager().Reload();
    }

    // No account, options or upload cache on this machine.
    void FreshMachine() {
        FreeSingletons();
        QDir(GetAppDataPath()).removeRecursively();
        QDir archives = QFileInfo(GetUploadZipPath("x")).dir();
        for (const QString& name : archives.entryList({"*_upload.zip", "*_patch.zip"}, QDir::Files))
            archives.remove(name);
        QDir(archives.filePath("PagoraPending")).removeRecursively();
        Restart();
    }

    TRun Run(const QStringList& arguments, const std::function<void(TUploadCommand&)>& setup = {}) {
        std::ostringstream out, err;
        TRun run;
        {
            TUploadCommand command(QStringList{"pagora-upload"} + arguments, out, err);
            command.SetPollingInterval(20);
            if (setup)
                setup(command);
            bool finished = false;
            command.SetOnFinished([&](int code) {
                run.Code = code;
                finished = true;
            });
            command.Start();
            EXPECT_TRUE(WaitUntil([&] { return finished; }, std::chrono::minutes(3)));
            EXPECT_EQ(run.Code, command.ExitCode());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.Out = QString::fromStdString(out.str());
        run.Err = QString::fromStdString(err.str());
        return run;
    }

    QStringList PreviewPort() const { return {"--port", QString::number(FPreview->Port())}; }
    QStringList Credentials() const { return {"--email", Email, "--password", Password}; }
    QStringList ShopHome() const {
        return QStringList{"--team", "team-1", "--project", "app-shop", "--prototype", "proto-home"};
    }
    QString PageAddress(const QString& prototypeID) const { return FBase + "/app/app-shop/prototype/" + prototypeID; }

    nlohmann::json Prototype(const std::string& appID, const std::function<bool(const nlohmann::json&)>& match) {
        const nlohmann::json state = nlohmann::json::parse(FService->StateJson());
        for (const auto& prototype : state["prototypes"][appID])
            if (match(prototype))
                return prototype;
        return nullptr;
    }
    nlohmann::json PrototypeByID(const QString& id) {
        return Prototype("app-shop", [&](const nlohmann::json& p) { return p["_id"] == id.toStdString(); });
    }

    // Every file of the export is on the service; the images byte for byte
    // (pages and data files are served with a fresh date each time).
    void ExpectExportOnService(const nlohmann::json& prototype) {
        ASSERT_TRUE(prototype.is_object());
        const nlohmann::json& files = prototype["files"];
        for (const QString& file : FExport.AllFiles) {
            ASSERT_TRUE(files.contains(file.toStdString())) << file.toStdString();
            if (file.startsWith("images/")) {
                EXPECT_EQ(files[file.toStdString()]["md5"],
                          Md5Upper(TestUtils::ReadAll(FExport.Root + "/" + file)).toStdString())
                    << file.toStdString();
            }
        }
    }

    std::unique_ptr<StandIn::TServiceStandin> FService;
    QString FBase;
    TestUtils::TSyntheticExport FExport;
    std::unique_ptr<PreviewStandIn::TPreviewServer> FPreview;
};

} // namespace

TEST_F(UploadCommand, BadUsageExitsWithTwoAndTheUsageText) {
    const std::vector<QStringList> cases = {
        {"--bogus"},
        {"extra"},
        {"--port"},
        {"--port", "abc"},
        {"--port", "0"},
        {"--port", "65536"},
        {"--email", Email},
        {"--password", Password},
        {"--team="},
        {"--prototype", "proto-home", "--new-prototype", "Next"},
        {"--list", "--new-prototype", "Next"},
    };
    for (const QStringList& arguments : cases) {
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Code, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains("Usage: pagora-upload")) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: pagora-upload"));
}

TEST_F(UploadCommand, ListPrintsTeamsTheAppTreeAndThePrototypesWithTheirIds) {
    // Signed in with the account's mobile number, which the sign-in form accepts too.
    const TRun run = Run(QStringList{"--email", "13800000000", "--password", Password, "--list", "--team", "team-1",
                                     "--project", "app-shop"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QStringList lines = run.OutLines();
    for (const char* expected :
         {"  team-1  Design team  (chosen)", "  team-2  Second team", "  app-loose  Loose app",
          "  set-1  Web projects  [app set]", "    app-shop  Shop  (chosen)", "    set-1-1  Archive  [app set]",
          "      app-old  Old shop", "  proto-home  Home", "  proto-checkout  Checkout"})
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << run.Out.toStdString();
    // Each app below its app set.
    EXPECT_LT(lines.indexOf("  set-1  Web projects  [app set]"), lines.indexOf("    app-shop  Shop  (chosen)"));
    EXPECT_LT(lines.indexOf("    set-1-1  Archive  [app set]"), lines.indexOf("      app-old  Old shop"));
    // Only the Axure prototypes that are in use.
    EXPECT_FALSE(run.Out.contains("proto-sketch"));
    EXPECT_FALSE(run.Out.contains("proto-removed"));
    EXPECT_FALSE(run.Out.contains("team-3"));

    // Listing chooses nothing for the next run.
    Restart();
    EXPECT_TRUE(AppOptions().Project()->ProjectID.isEmpty());
}

TEST_F(UploadCommand, UploadsThenFindsNothingToUploadWithTheRememberedAccountAndChoices) {
    const TRun first = Run(Credentials() + PreviewPort() + ShopHome());
    ASSERT_EQ(first.Code, 0) << first.Err.toStdString();
    EXPECT_EQ(first.LastLine(), "key_upload_success " + PageAddress("proto-home"));
    const nlohmann::json uploaded = PrototypeByID("proto-home");
    ExpectExportOnService(uploaded);
    EXPECT_EQ(uploaded["uploads"], 1);

    // The address is the prototype's web page.
    httplib::Client web("127.0.0.1", FService->Port());
    web.set_follow_location(true);
    const auto page = web.Get("/app/app-shop/prototype/proto-home");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // Progress on standard error, one line per stage and per ten points, with
    // the texts and percentages of the main view; never backwards.
    const QRegularExpression progressLine(R"(^ *(\d+)% (.*)$)");
    QStringList texts;
    int last = -1;
    for (const QString& line : first.Err.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = progressLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int percent = match.captured(1).toInt();
        EXPECT_GE(percent, last) << line.toStdString();
        last = percent;
        texts << match.captured(2);
    }
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), LumiMessage(msgCheckingNeedUpdate));
    EXPECT_TRUE(texts.contains(LumiMessage(msgUploading)));
    EXPECT_EQ(texts.last(), LumiMessage(msgPollingHint) + ".");
    EXPECT_EQ(last, 99);

    // A new start: no credentials, no IDs, and quiet.
    Restart();
    EXPECT_EQ(AppOptions().Team()->TeamID, "team-1");
    EXPECT_EQ(AppOptions().Project()->ProjectID, "app-shop");
    EXPECT_EQ(AppOptions().Project()->PrototypeID, "proto-home");
    const TRun second = Run(PreviewPort() + QStringList{"--quiet"});
    ASSERT_EQ(second.Code, 0) << second.Err.toStdString();
    EXPECT_EQ(second.LastLine(), "key_none_update");
    EXPECT_TRUE(second.Err.isEmpty()) << second.Err.toStdString();
    EXPECT_EQ(PrototypeByID("proto-home")["uploads"], 1);
}

TEST_F(UploadCommand, NewPrototypeIsCreatedChosenAndUploaded) {
    const TRun run = Run(Credentials() + PreviewPort() +
                             QStringList{"--team", "team-1", "--project", "app-shop", "--new-prototype", "Release 2"},
                         [](TUploadCommand& command) { command.SetProgressBar(true); });
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const nlohmann::json created =
        Prototype("app-shop", [](const nlohmann::json& p) { return p["name"] == "Release 2"; });
    ASSERT_TRUE(created.is_object());
    const QString id = QString::fromStdString(created["_id"].get<std::string>());
    EXPECT_EQ(run.LastLine(), "key_upload_success " + PageAddress(id));
    ExpectExportOnService(created);
    Restart();
    EXPECT_EQ(AppOptions().Project()->PrototypeID, id);

    // On a terminal: one bar redrawn in place, ended by a line break.
    EXPECT_TRUE(run.Err.startsWith("\r[")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.endsWith("] " + QStringLiteral("%1%").arg(99, 3) + " " + LumiMessage(msgPollingHint) + ".\n"))
        << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1);
}

TEST_F(UploadCommand, FailuresExitWithOneAndTheMessageTheProgramShows) {
    const int unusedPort = FreePortBlock();
    struct TCase {
        QStringList Arguments;
        QString Message;
        std::string Fault = {}; // the query of a fault the service stand-in injects first
    };
    const QString invalidAccount = LumiMessage(msgLoginAccountInValidateHint);
    const std::vector<TCase> cases = {
        {PreviewPort(), "No account is remembered on this machine"},
        {PreviewPort() + QStringList{"--email", Email, "--password", "wrong-pass"}, "Incorrect account or password"},
        // The service's own text, whatever it says.
        {PreviewPort() + Credentials(), "Account locked",
         "path=/v1/user/signin&code=5&message=Account%20locked&count=1"},
        {PreviewPort() + Credentials(), LumiMessage(msgLoginError), "path=/v1/user/signin&status=500&count=1"},
        {PreviewPort() + Credentials(), LumiMessage(msgTeamGetTeamInfoFailedHint), "path=/v1/team&drop=1&count=1"},
        {PreviewPort() + Credentials() + ShopHome(), LumiMessage(msgUploadFailed),
         "path=/v1/app/async/prototype/update-axure/&status=500&count=1"},
        {PreviewPort() + QStringList{"--email", "demo@example", "--password", Password}, invalidAccount},
        {PreviewPort() + QStringList{"--email", Email, "--password", "12345"}, invalidAccount},
        {PreviewPort() + Credentials() + QStringList{"--team", "team-9"}, R"(no team with the ID "team-9")"},
        {PreviewPort() + Credentials() + QStringList{"--team", "team-1", "--project", "set-1"},
         R"(no app with the ID "set-1" in the team "team-1")"},
        {PreviewPort() + Credentials() +
             QStringList{"--team", "team-1", "--project", "app-shop", "--prototype", "proto-sketch"},
         R"(no prototype with the ID "proto-sketch" in the app "app-shop")"},
        {PreviewPort() + Credentials() + QStringList{"--team", "team-2"}, LumiMessage(msgNoSelectedProject)},
        {Credentials() + QStringList{"--port", QString::number(unusedPort)},
         QStringLiteral("No Axure preview answers on port %1.").arg(unusedPort)},
    };
    httplib::Client service("127.0.0.1", FService->Port());
    for (const TCase& c : cases) {
        FreshMachine();
        if (!c.Fault.empty()) {
            ASSERT_TRUE(service.Post("/standin/fault?" + c.Fault));
        }
        const TRun run = Run(c.Arguments);
        EXPECT_EQ(run.Code, 1) << c.Arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.Message)) << c.Message.toStdString() << "\n" << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}

TEST_F(UploadCommand, DiscoveryUsesTheOnePreviewAndNamesTheNewPrototypeAfterIt) {
    const int first = FreePortBlock();
    const auto preview = StartPreview(first + 3, "Landing page");
    ASSERT_TRUE(preview);
    // No prototype chosen yet: as the start button, one named after the preview.
    const TRun run = Run(Credentials() + QStringList{"--team", "team-1", "--project", "app-shop"},
                         [first](TUploadCommand& command) { command.SetDiscoveryFirstPort(first); });
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const nlohmann::json created =
        Prototype("app-shop", [](const nlohmann::json& p) { return p["name"] == "Landing page"; });
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(run.LastLine(),
              "key_upload_success " + PageAddress(QString::fromStdString(created["_id"].get<std::string>())));
    ExpectExportOnService(created);
}

TEST_F(UploadCommand, DiscoveryRefusesToGuessBetweenSeveralPreviews) {
    const int first = FreePortBlock();
    const auto one = StartPreview(first, "One");
    const auto two = StartPreview(first + 7, "Two");
    ASSERT_TRUE(one && two);
    const TRun run = Run(Credentials(), [first](TUploadCommand& command) { command.SetDiscoveryFirstPort(first); });
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Several Axure previews")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("port %1 (One)").arg(first))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("port %1 (Two)").arg(first + 7))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
}

// ---------------------------------------------------------------- the program itself

class UploadProgram : public UploadCommand {
protected:
    // Runs pagora-upload with the service address in its environment;
    // standard output in lines, standard error in errText.
    int Program(const QStringList& arguments, QStringList& outLines, QString& errText) {
        const QString errFile = QDir(TestUtils::NewTempDir()).filePath("stderr.txt");
        QStringList quoted;
        for (const QString& argument : arguments)
            quoted << Quoted(argument);
        const QString command = "PAGORA_UPLOAD_SERVICE=" + Quoted(FBase) + " " + Quoted(PAGORA_UPLOAD_EXE) + " " +
                                quoted.join(' ') + " 2>" + Quoted(errFile);
        outLines.clear();
        const int code = Platform::RunConsoleCommand(
            command.toStdString(), [&](const std::string& line) { outLines << QString::fromStdString(line); });
        errText = QString::fromUtf8(TestUtils::ReadAll(errFile));
        return code;
    }
};

TEST_F(UploadProgram, UploadsAgainstTheServiceNamedInItsEnvironment) {
    QStringList out;
    QString err;
    ASSERT_EQ(Program(Credentials() + PreviewPort() + ShopHome(), out, err), 0) << err.toStdString();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last(), "key_upload_success " + PageAddress("proto-home"));
    ExpectExportOnService(PrototypeByID("proto-home"));
    EXPECT_TRUE(err.contains(LumiMessage(msgUploading))) << err.toStdString();

    // The program remembered the account and the choices in the shared folder.
    ASSERT_EQ(Program(PreviewPort(), out, err), 0) << err.toStdString();
    EXPECT_EQ(out, QStringList{"key_none_update"});
}

TEST_F(UploadProgram, ExitCodesForBadUsageAndForNoPreview) {
    QStringList out;
    QString err;
    EXPECT_EQ(Program({"--port", "x"}, out, err), 2);
    EXPECT_TRUE(err.contains("Usage: pagora-upload")) << err.toStdString();

    for (int i = 0; i < TPreviewManager::PortCount; ++i)
        if (!NothingListens(TPreviewManager::DefaultFirstPort + i))
            GTEST_SKIP() << "a port from 32767 to 32776 is in use on this machine";
    EXPECT_EQ(Program(Credentials(), out, err), 1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(err.contains("No Axure preview found on ports 32767 to 32776. " + LumiMessage(msgNoAxurePreview)))
        << err.toStdString();
}
