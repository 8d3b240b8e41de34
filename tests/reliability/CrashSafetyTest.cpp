// The real pagora-upload killed with SIGKILL at many points of its writing
// and committing (a preloaded library counts the file operations and kills
// the process just before the chosen one), then started again on the same
// folders: the state it left must read back, and the next upload must leave
// the service holding exactly the export.
#include "reliability/UploadProgramTest.h"

#include "Axure/ZipArchive.h"

#include <QCoreApplication>
#include <httplib.h>
#include <iostream>
#include <map>

namespace {

using Reliability::TProgramRun;

class CrashSafety : public Reliability::UploadProgramTest {};

} // namespace

TEST_F(CrashSafety, KilledAtAnyFileOperationTheNextUploadIsCorrect) {
    // A first upload makes every state file and the cached archive.
    ASSERT_EQ(Upload(0).Code, 0);
    EditExport(0);
    const long operations = OperationsOfOneUpload();
    ASSERT_GT(operations, 10);

    // A few dozen points in CI; PAGORA_KILL_POINTS asks for more (up to one
    // before every file operation of the upload).
    const int killPoints = qEnvironmentVariableIntValue("PAGORA_KILL_POINTS") > 0
                               ? qEnvironmentVariableIntValue("PAGORA_KILL_POINTS")
                               : 30;
    int killed = 0;
    for (int i = 0; i < killPoints; ++i) {
        const long killAt = 1 + operations * i / std::max<long>(killPoints, 1);
        const QString context = QStringLiteral("killed before file operation %1 of %2").arg(killAt).arg(operations);
        EditExport(i + 1);
        const TProgramRun run = Upload(killAt);
        killed += run.Killed ? 1 : 0;
        ExpectStateReadable(context);

        const TProgramRun again = Upload(0);
        ASSERT_FALSE(again.Killed) << context.toStdString();
        ASSERT_EQ(again.Code, 0) << context.toStdString() << ": " << again.Err.toStdString();
        ExpectServiceHoldsTheExport(context);
        ExpectNoTemporaryLeft(context);
    }
    std::cout << "[ kill points ] " << killed << " of " << killPoints << " runs killed, over " << operations
              << " file operations of one upload\n";
    EXPECT_GT(killed, killPoints / 2);
}

// What killed writers left is looked for once an upload: of the folders that
// hold the upload's files (its archives, the pending upload, the cache, the
// account and the options), none is listed twice, whether the upload sends
// a patch or nothing.
TEST_F(CrashSafety, AnUploadListsEachOfItsFoldersOnce) {
    ASSERT_EQ(Upload(0).Code, 0);
    const QStringList roots = {QDir::cleanPath(QFileInfo(GetUploadZipPath("x")).path()),
                               QDir::cleanPath(GetAppDataPath())};
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "a page changed" : "nothing changed");
        if (changed)
            EditExport(1);
        FListingFile = TestUtils::NewTempDir() + "/listings";
        const TProgramRun run = Upload(0);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        std::map<QString, int> listings;
        for (const QByteArray& line : TestUtils::ReadAll(FListingFile).split('\n')) {
            const QString folder = QDir::cleanPath(QString::fromUtf8(line));
            for (const QString& root : roots)
                if (!line.isEmpty() && (folder == root || folder.startsWith(root + "/")))
                    ++listings[folder];
        }
        EXPECT_FALSE(listings.empty()) << "the program lists no folder of its own";
        for (const auto& [folder, count] : listings)
            EXPECT_EQ(count, 1) << folder.toStdString();
    }
}

// The large entries of an archive built in memory grow in part files of the
// temporary folder; what a killed run left there goes with the next upload,
// what a running one writes stays.
TEST_F(CrashSafety, AnUploadRemovesTheLargeEntriesOfKilledRuns) {
    const QString target = TZipArchive::InMemoryPartTarget();
    const QString folder = QFileInfo(target).path();
    const QString name = QFileInfo(target).fileName();
    const QString dead = QStringLiteral("%1.part-%2-AbC123").arg(name).arg(TestUtils::EndedProcessId());
    const QString alive = QStringLiteral("%1.part-%2-XyZ789").arg(name).arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    for (const QString& part : {dead, alive})
        TestUtils::WriteAll(folder + "/" + part, "a large entry, cut short");
    ASSERT_EQ(Upload(0).Code, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + dead));
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + alive));
    QFile::remove(folder + "/" + alive);
}

// Killed after the service took an upload but before the cache learned of it:
// the cache still lists the pages as they were before. Should the designer
// then undo the edit, a patch computed from that list would leave the
// service with the undone page; the next upload must be a full one instead.
TEST_F(CrashSafety, KilledWhileTheServiceProcessesTheNextUploadIsFull) {
    ASSERT_EQ(Upload(0).Code, 0);
    std::map<QString, QByteArray> before;
    for (const QString& file : TestUtils::SyntheticPageFiles(FExport, FExport.PageFiles.at(0)))
        before[file] = TestUtils::ReadAll(FExport.Root + "/" + file);
    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 9);

    httplib::Client service("127.0.0.1", FService->Port());
    ASSERT_TRUE(service.Post("/standin/fault?path=/v1/app/async/prototype/get-axure/&hold=1"));
    QProcess program;
    StartUpload(program, 0);
    ASSERT_TRUE(TestUtils::WaitUntil(
        [&] { return nlohmann::json::parse(FService->StateJson()).at("heldRequests").get<int>() > 0; },
        std::chrono::minutes(2)));
    program.kill();
    ASSERT_TRUE(Finish(program).Killed);
    service.Post("/standin/fault/clear");
    service.Post("/standin/release");

    for (const auto& [file, bytes] : before) // the edit undone
        TestUtils::WriteAll(FExport.Root + "/" + file, bytes);
    const TProgramRun again = Upload(0);
    ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
    ExpectServiceHoldsTheExport("after the undo");
    const TProgramRun nothing = Upload(0);
    EXPECT_EQ(nothing.Out.trimmed(), "key_none_update");
}
