#pragma once
// The real pagora-upload run as a child process against an in-process
// service stand-in, publishing a small synthetic export folder; what the
// reliability tests check after it.
#include "AppFolders/AppFolders.h"
#include "Model/AppOptions.h"
#include "Model/UserManager.h"
#include "service-standin/ServiceStandin.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <set>

namespace Reliability {

inline const QString Email = QStringLiteral("demo@example.com");
inline const QString Password = QStringLiteral("demo-pass");

inline QString Md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

struct TProgramRun {
    bool Killed = false;
    int Code = -1;
    QString Out, Err;
};

// Every file below a folder, as paths relative to it.
inline QStringList FilesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

class UploadProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        StandIn::TServiceStandinOptions options;
        options.PollsUntilFinished = 0;
        FService = std::make_unique<StandIn::TServiceStandin>(options);
        ASSERT_TRUE(FService->Start());
        FBase = QString::fromStdString(FService->BaseUrl());
        FExport = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), FExportOptions);
    }

    // pagora-upload publishing the export folder into the seeded prototype;
    // killAt > 0 kills it just before its killAt-th file operation.
    TProgramRun Upload(long killAt, const QString& countFile = {}) {
        QProcess program;
        StartUpload(program, killAt, countFile);
        return Finish(program);
    }

    void StartUpload(QProcess& program, long killAt, const QString& countFile = {}) {
        Start(program, {"--dir", FExport.Root, "--email", Email, "--password", Password, "--team", "team-1",
                        "--project", "app-shop", "--prototype", "proto-home", "--quiet"},
              killAt, countFile);
    }

    // pagora-upload with these arguments against the stand-in.
    TProgramRun Run(const QStringList& arguments) {
        QProcess program;
        Start(program, arguments, 0, {});
        return Finish(program);
    }

    void Start(QProcess& program, const QStringList& arguments, long killAt, const QString& countFile) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("PAGORA_EMAIL"); // the account is the one given, or none
        environment.remove("PAGORA_PASSWORD");
        environment.insert("LD_PRELOAD", PAGORA_KILL_SHIM);
        environment.insert("PAGORA_KILL_AT", QString::number(killAt));
        if (!countFile.isEmpty())
            environment.insert("PAGORA_OPERATION_COUNT_FILE", countFile);
        if (!FListingFile.isEmpty())
            environment.insert("PAGORA_LISTING_FILE", FListingFile);
        // Sanitizer runtimes want to come first; the shim only forwards.
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + (environment.contains("ASAN_OPTIONS") ? ":" : "") +
                               "verify_asan_link_order=0");
        program.setProcessEnvironment(environment);
        PrepareProgram(program);
        program.start(PAGORA_UPLOAD_EXE, arguments + QStringList{"--service", FBase});
    }

    static TProgramRun Finish(QProcess& program) {
        TProgramRun run;
        if (!program.waitForStarted() || !program.waitForFinished(180000)) {
            program.kill();
            program.waitForFinished();
            ADD_FAILURE() << "pagora-upload did not end";
            return run;
        }
        run.Killed = program.exitStatus() == QProcess::CrashExit;
        run.Code = program.exitCode();
        run.Out = QString::fromUtf8(program.readAllStandardOutput());
        run.Err = QString::fromUtf8(program.readAllStandardError());
        return run;
    }

    // How many file operations one upload of a changed page takes.
    long OperationsOfOneUpload() {
        const QString countFile = QDir(TestUtils::NewTempDir()).filePath("count");
        const TProgramRun run = Upload(0, countFile);
        EXPECT_FALSE(run.Killed);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        return TestUtils::ReadAll(countFile).trimmed().toLong();
    }

    // A killed program leaves the account, the options and the cache either
    // as they were or as they became, each readable, and no temporary file
    // beside them.
    void ExpectStateReadable(const QString& context) {
        SCOPED_TRACE(context.toStdString());
        const QString appData = GetAppDataPath();
        const QStringList stateFiles = {"PagoraForAxure.dat", "options.mko", "prototype.xml",
                                        "config/language.property"};
        for (const QString& name : FilesBelow(appData)) {
            if (name.startsWith("Logs/") || name.contains(".part-"))
                continue; // a killed writer's temporary file: never read
            EXPECT_TRUE(stateFiles.contains(name)) << "left in the application folder: " << name.toStdString();
        }
        const QByteArray options = TestUtils::ReadAll(TAppOptions::FilePath());
        if (!options.isEmpty()) {
            EXPECT_TRUE(nlohmann::json::accept(options.toStdString())) << options.toStdString();
        }
        const QByteArray cache = TestUtils::ReadAll(GetPrototypeFilePath());
        if (QFileInfo::exists(GetPrototypeFilePath())) {
            pugi::xml_document document;
            EXPECT_TRUE(document.load_buffer(cache.constData(), size_t(cache.size()))) << cache.toStdString();
        }
        TUserProfile profile;
        if (QFileInfo::exists(profile.GetFileName())) {
            profile.Open();
            EXPECT_TRUE(profile.LastUser() && profile.LastUser()->Email() == Email) << "the profile did not read back";
        }
    }

    // The state files and nothing else: temporary files of killed writers
    // have been cleared away by the next run's writing.
    void ExpectNoTemporaryLeft(const QString& context) {
        SCOPED_TRACE(context.toStdString());
        for (const QString& name : FilesBelow(GetAppDataPath())) {
            EXPECT_FALSE(name.contains(".part-")) << "left behind: " << name.toStdString();
        }
        const QString archives = QFileInfo(GetUploadZipPath("x")).path();
        for (const QString& name : FilesBelow(archives)) {
            const bool state = name == "proto-home_upload.zip" || name == "proto-home_patch.zip" ||
                               name == "proto-home_pages.xml" ||
                               name == "PagoraPending/proto-home_upload.zip" || name == "PagoraPending/proto-home.sent";
            EXPECT_TRUE(state || !name.contains("proto-home")) << "left behind: " << name.toStdString();
        }
    }

    // The prototype on the service holds the export's files, nothing more,
    // byte for byte.
    void ExpectServiceHoldsTheExport(const QString& context) {
        SCOPED_TRACE(context.toStdString());
        const nlohmann::json state = nlohmann::json::parse(FService->StateJson());
        const nlohmann::json* prototype = nullptr;
        for (const auto& candidate : state.at("prototypes").at("app-shop"))
            if (candidate.at("_id") == "proto-home")
                prototype = &candidate;
        ASSERT_NE(prototype, nullptr);
        std::set<std::string> onService, inExport;
        for (const QString& file : FilesBelow(FExport.Root))
            inExport.insert(file.toStdString());
        // A removed page is named in a partial upload; the service drops its
        // page and data files, but its images stay there.
        const auto orphanImage = [&](const std::string& name) {
            const QString folder = QString::fromStdString(name).section('/', 1, 1);
            return name.rfind("images/", 0) == 0 && !QFileInfo::exists(FExport.Root + "/files/" + folder);
        };
        for (const auto& [name, file] : prototype->at("files").items())
            if (name != "info.xml" && !orphanImage(name))
                onService.insert(name);
        EXPECT_EQ(onService, inExport);
        for (const std::string& name : inExport) {
            if (name == "start.html" || !onService.count(name))
                continue; // the served start page carries the name marker
            EXPECT_EQ(prototype->at("files").at(name).at("md5"),
                      Md5Upper(TestUtils::ReadAll(FExport.Root + "/" + QString::fromStdString(name))).toStdString())
                << name;
        }
    }

    // Each round edits the export as a designer would: a page changes, a page
    // is added, a page goes away.
    void EditExport(int round) {
        switch (round % 3) {
        case 0:
            TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(round % FExport.PageFiles.size()),
                                            round + 1);
            break;
        case 1:
            TestUtils::AddSyntheticPage(FExport, QStringLiteral("added %1").arg(round));
            break;
        default:
            TestUtils::DeleteSyntheticPage(FExport, FExport.PageFiles.last());
            break;
        }
    }

    // Called before each start of the program.
    virtual void PrepareProgram(QProcess&) {}

    TestUtils::TSyntheticOptions FExportOptions{4, 1, 4096, true, 1};
    std::unique_ptr<StandIn::TServiceStandin> FService;
    QString FBase;
    TestUtils::TSyntheticExport FExport;
    // When set, the program notes every folder it lists there, one a line.
    QString FListingFile;
};

} // namespace Reliability
