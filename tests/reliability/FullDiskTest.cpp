// Writes that fail as on a full disk: the program runs with a file-size limit
// (RLIMIT_FSIZE) below what it has to write, so its writes fail with the
// system's error instead of killing it. The command must say so and exit
// with 1, and every file it had before must be as it was.
#include "Axure/AxureCache.h"
#include "reliability/UploadProgramTest.h"

#include <csignal>
#include <sys/resource.h>

namespace {

using Reliability::TProgramRun;

class FullDisk : public Reliability::UploadProgramTest {
protected:
    FullDisk() {
        // Images larger than the limit below: no archive fits.
        FExportOptions.ImageBytes = 48 * 1024;
    }

    void PrepareProgram(QProcess& program) override {
        const rlim_t limit = FLimit;
        if (limit == 0)
            return;
        program.setChildProcessModifier([limit] {
            const rlimit bytes{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &bytes);
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        });
    }

    // The files the program keeps, by path, with their bytes.
    static std::map<QString, QByteArray> StateFiles() {
        std::map<QString, QByteArray> files;
        TUserProfile profile;
        for (const QString& path : {profile.GetFileName(), TAppOptions::FilePath(), GetPrototypeFilePath(),
                                    GetUploadZipPath("proto-home")})
            files[path] = TestUtils::ReadAll(path);
        return files;
    }

    rlim_t FLimit = 0;
};

} // namespace

void ExpectDiskFullFailure(const TProgramRun& run) {
    EXPECT_FALSE(run.Killed);
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("File too large") || run.Err.contains("disk is full")) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

TEST_F(FullDisk, AFailedArchiveLeavesEveryEarlierFileAndTheNextUploadWorks) {
    // The first, full archive does not fit: nothing of it stays.
    FLimit = 32 * 1024;
    ExpectDiskFullFailure(Upload(0));
    FLimit = 0;
    EXPECT_FALSE(QFileInfo::exists(GetUploadZipPath("proto-home")));
    ExpectNoTemporaryLeft("after the failed first upload");

    ASSERT_EQ(Upload(0).Code, 0);
    for (const auto& [path, bytes] : StateFiles())
        ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();

    // A changed page and a new one (patch archives), with a limit where the
    // account and the options still fit (they may be saved anew) and one
    // where nothing does.
    int revision = 2;
    for (const rlim_t limit : {rlim_t(32 * 1024), rlim_t(64)}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(1), revision++);
        TestUtils::AddSyntheticPage(FExport, QStringLiteral("new %1").arg(revision));
        const auto before = StateFiles();
        FLimit = limit;
        ExpectDiskFullFailure(Upload(0));
        FLimit = 0;
        const auto after = StateFiles();
        for (const auto& [path, bytes] : before) {
            const bool mayBeSaved = limit > 1024 && !path.endsWith(".zip") && !path.endsWith("prototype.xml");
            EXPECT_TRUE(after.at(path) == bytes || mayBeSaved) << path.toStdString() << " changed";
            EXPECT_FALSE(after.at(path).isEmpty()) << path.toStdString();
        }
        ExpectStateReadable("after the failed upload");
        ExpectNoTemporaryLeft("after the failed upload");
    }

    const TProgramRun again = Upload(0);
    ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
    ExpectServiceHoldsTheExport("after the disk has room again");
}

// With nothing fitting, the account and the choices cannot be remembered: the
// command says so instead of leaving the next run without them.
TEST_F(FullDisk, AnAccountOrChoicesThatCannotBeSavedFailTheCommand) {
    FLimit = 64;
    const TProgramRun signIn = Run({"--list", "--email", Reliability::Email, "--password", Reliability::Password});
    EXPECT_EQ(signIn.Code, 1);
    EXPECT_TRUE(signIn.Err.contains("The account cannot be remembered. ") && signIn.Err.contains("File too large"))
        << signIn.Err.toStdString();
    FLimit = 0;
    ASSERT_EQ(Run({"--list", "--email", Reliability::Email, "--password", Reliability::Password}).Code, 0);

    FLimit = 64;
    const TProgramRun upload = Run({"--dir", FExport.Root, "--team", "team-1", "--project", "app-shop",
                                    "--prototype", "proto-home"});
    EXPECT_EQ(upload.Code, 1);
    EXPECT_TRUE(upload.Err.contains("The choices cannot be saved. ") && upload.Err.contains("File too large"))
        << upload.Err.toStdString();
}
