#pragma once
// The upload command's tests share this: the service stand-in and a synthetic
// export served by the preview stand-in, both on loopback, a fresh machine
// for every test, and runs of the command in-process or of the real program.
#include "App/UploadCommand.h"
#include "App/Version.h"
#include "AppFolders/AppFolders.h"
#include "Axure/AxureCache.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Platform/Console.h"
#include "preview-server/PreviewServer.h"
#include "service-standin/ServiceStandin.h"
#include "support/Sockets.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace UploadTests {

using TestUtils::WaitUntil;

inline const QString Email = QStringLiteral("demo@example.com");
inline const QString Password = QStringLiteral("demo-pass");

inline int FreePortBlock() {
    return TestUtils::FreePortBlock(TPreviewManager::PortCount);
}

// What the discovery pass sees: a connection is refused where nothing listens.
inline bool NothingListens(int port) {
    const TestSockets::TSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == TestSockets::NoSocket)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool refused = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0;
    TestSockets::Close(s);
    return refused;
}

inline QString Md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// What an in-process run takes for its environment and standard input: none
// of the machine's environment; the password as the first line.
inline TCredentialSources TestCredentialSources() {
    TCredentialSources sources;
    sources.Environment = [](const char*) { return QString(); };
    sources.ReadLine = [] { return std::optional<QString>(Password); };
    return sources;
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
            command.SetCredentialSources(TestCredentialSources());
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
    // The account as CI gives it: the password on standard input, which
    // in-process runs read from TestCredentialSources().
    QStringList Credentials() const { return {"--email", Email, "--password-stdin"}; }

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

class UploadProgram : public UploadCommand {
protected:
    // The stand-in's address, and no account of the machine the tests run on.
    QProcessEnvironment ProgramEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PAGORA_UPLOAD_SERVICE", FBase);
        environment.remove("PAGORA_EMAIL");
        environment.remove("PAGORA_PASSWORD");
        return environment;
    }

    // Runs pagora-upload with the service address in its environment and
    // the password on its standard input; standard output in lines,
    // standard error in errText.
    int Program(const QStringList& arguments, QStringList& outLines, QString& errText) {
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment());
        program.start(PAGORA_UPLOAD_EXE, arguments);
        if (!program.waitForStarted(-1))
            return -1;
        program.write(Password.toUtf8() + "\n"); // read with --password-stdin only
        program.closeWriteChannel();
        if (!program.waitForFinished(-1))
            return -1;
        outLines.clear();
        Platform::TLineSplitter lines;
        const auto onLine = [&](const std::string& line) { outLines << QString::fromStdString(line); };
        lines.Feed(program.readAllStandardOutput().toStdString(), onLine);
        lines.Finish(onLine);
        errText = QString::fromUtf8(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
};

} // namespace UploadTests
