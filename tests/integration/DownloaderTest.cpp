// File downloads and uploads against a real HTTP server on 127.0.0.1.
#include "Korvel/Downloader.h"
#include "Korvel/Logger.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Korvel;
using TestUtils::WaitUntil;

namespace {

// Collects what one transfer's callbacks reported. Done turns true on the first completion or
// failure of either kind, and RunToEnd waits for exactly that.
struct TRecord {
    std::vector<int> Progress;
    int Completed = 0;
    int Failed = 0;
    QString SavePathInCallback;
    QString Response;
    bool Done() const { return Completed + Failed > 0; }
};

// Hooks all three callbacks to the record by reference, so the record has to outlive every
// callback the transfer can still make. It returns the same pointer so creation and setup fit in
// one expression.
template <class T> T* Prepare(T* transfer, TRecord& record, std::weak_ptr<int>* alive = nullptr) {
    transfer->SetOnProgressProc([&record](int percent) { record.Progress.push_back(percent); });
    transfer->SetOnFailedProc([&record] { ++record.Failed; });
    transfer->SetOnComplete([&record](TDownloader* sender) {
        ++record.Completed;
        // The sender is a file download, an upload or neither. The cast chooses which extra value
        // to keep: the final save path for a download, the server's answer for an upload.
        if (auto* file = dynamic_cast<TFileDownloader*>(sender))
            record.SavePathInCallback = file->SavePath();
        if (auto* upload = dynamic_cast<TFileUploader*>(sender))
            record.Response = upload->Response();
    });
    // Only a weak_ptr stays here, and the transfer holds the sole shared owner through SetRef. The
    // weak pointer expiring therefore shows the transfer let go of its reference, which the cancel
    // test waits for.
    if (alive) {
        auto marker = std::make_shared<int>(0);
        *alive = marker;
        transfer->SetRef(marker);
    }
    return transfer;
}

// ASSERT_TRUE inside a void helper only leaves the helper. The calling test goes on to its own
// checks even after a time-out.
void RunToEnd(TDownloader* transfer, TRecord& record) {
    transfer->Start();
    ASSERT_TRUE(WaitUntil([&] { return record.Done(); }));
}

// For example, {0, 40, 40, 100} passes. {} fails, {0, 60, 50, 100} fails because it goes down, and
// {10, 90} fails because it never reaches 100.
bool NonDecreasingToHundred(const std::vector<int>& progress) {
    return !progress.empty() && std::is_sorted(progress.begin(), progress.end()) && progress.back() == 100 &&
           progress.front() >= 0;
}


// Makes a file undeletable, even for root, for the life of the object.
class TImmutableFile {
public:
    // The path is passed to the shell in single quotes. chattr's errors are discarded, so a file
    // system without the flag just leaves FLocked false and the test skips.
    explicit TImmutableFile(const QString& path) : FPath(QFile::encodeName(path)) {
        FLocked = std::system(("chattr +i '" + FPath + "' 2>/dev/null").constData()) == 0;
    }
    // The flag is cleared only if it was set, so the file can be deleted again afterwards.
    ~TImmutableFile() {
        if (FLocked)
            std::system(("chattr -i '" + FPath + "'").constData());
    }
    bool Locked() const { return FLocked; }

private:
    QByteArray FPath;
    bool FLocked;
};

// Each test gets its own HTTP server and a fresh empty folder.
class Downloader : public ::testing::Test {
protected:
    THttpTestServer FServer;
    QString FDir = TestUtils::NewTempDir();
};

} // namespace

TEST_F(Downloader, EmptyUrlFailsOnce) {
    TRecord record;
    RunToEnd(Prepare(new TFileDownloader(), record), record);
    // Runs any queued events before counting, so a second failure report sent late would still be
    // seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(record.Failed, 1);
    EXPECT_EQ(record.Completed, 0);
}

// What a killed download left beside the target goes too.
TEST_F(Downloader, DownloadReplacesTheTargetWithProgress) {
    const QString target = FDir + "/setup.exe";
    TestUtils::WriteAll(target, "old installer");
    // A leftover part file named after a process that has ended. The download is expected to
    // remove it, and the check on the folder listing below confirms this.
    TestUtils::WriteAll(target + QStringLiteral(".part-%1-AbC123").arg(TestUtils::EndedProcessId()), "half an installer");
    TRecord record;
    auto* download = Prepare(new TFileDownloader(FServer.Url("/bytes?size=5000000")), record);
    download->SetSavePath(target);
    RunToEnd(download, record);
    EXPECT_EQ(record.Completed, 1);
    EXPECT_EQ(record.SavePathInCallback, target);
    EXPECT_EQ(TestUtils::ReadAll(target), THttpTestServer::PatternBytes(5000000));
    // Only the target remains: neither the stale part file nor the download's own part file is
    // left.
    EXPECT_EQ(QDir(FDir).entryList(QDir::Files), QStringList{"setup.exe"});
    EXPECT_TRUE(NonDecreasingToHundred(record.Progress));
}

TEST_F(Downloader, LockedTargetLandsUnderTheNextFreeName) {
    const QString target = FDir + "/setup.exe";
    TestUtils::WriteAll(target, "locked");
    TestUtils::WriteAll(FDir + "/setup(1).exe", "taken");
    TImmutableFile lock(target);
    if (!lock.Locked())
        GTEST_SKIP() << "this file system cannot make a file undeletable";
    TRecord record;
    auto* download = Prepare(new TFileDownloader(FServer.Url("/bytes?size=1000")), record);
    download->SetSavePath(target);
    RunToEnd(download, record);
    EXPECT_EQ(record.Completed, 1);
    // setup.exe is locked and setup(1).exe is taken, so the next free name is setup(2).exe.
    EXPECT_EQ(record.SavePathInCallback, FDir + "/setup(2).exe");
    EXPECT_EQ(TestUtils::ReadAll(FDir + "/setup(2).exe"), THttpTestServer::PatternBytes(1000));
    EXPECT_EQ(TestUtils::ReadAll(target), "locked");

    TRecord strict;
    auto* noRename = Prepare(new TFileDownloader(FServer.Url("/bytes?size=1000")), strict);
    noRename->SetSavePath(target);
    // With renaming off, a target that cannot be replaced makes the download fail instead.
    noRename->SetAutoRename(false);
    RunToEnd(noRename, strict);
    EXPECT_EQ(strict.Failed, 1);
    EXPECT_EQ(strict.Completed, 0);
}

TEST_F(Downloader, FreeNameKeepsFolderAndExtension) {
    TestUtils::WriteAll(FDir + "/a b(1).tar.gz", "x");
    // Named with the system's separator, as every path the program makes.
    EXPECT_EQ(TFileDownloader::FreeName(FDir + "/ a b .tar.gz"), QDir::toNativeSeparators(FDir + "/a b .tar(1).gz"));
    EXPECT_EQ(TFileDownloader::FreeName(FDir + "/noext"), QDir::toNativeSeparators(FDir + "/noext(1)"));
}

TEST_F(Downloader, MemoryOnlyDownloadWritesNothing) {
    TRecord record;
    auto* download = Prepare(new TFileDownloader(FServer.Url("/bytes?size=3000")), record);
    download->SetSavePath(FDir + "/never.bin");
    // In this mode nothing is written to the save path. The body is kept only in DownloadStream.
    download->SetDownloaderSaveType(dmImmediatelySave);
    QByteArray kept;
    // A second completion hook next to the one Prepare set, so record.Completed still counts. The
    // seek reads from the start whatever the stream's position is.
    download->SetOnCompleteProc([&] {
        download->DownloadStream()->seek(0);
        kept = download->DownloadStream()->readAll();
    });
    RunToEnd(download, record);
    EXPECT_EQ(record.Completed, 1);
    EXPECT_EQ(kept, THttpTestServer::PatternBytes(3000));
    EXPECT_FALSE(QFileInfo::exists(FDir + "/never.bin"));
}

TEST_F(Downloader, NotFoundIsLoggedAndFails) {
    TRecord record;
    auto* download = Prepare(new TFileDownloader(FServer.Url("/status/404")), record);
    download->SetSavePath(FDir + "/x.bin");
    RunToEnd(download, record);
    EXPECT_EQ(record.Failed, 1);
    EXPECT_TRUE(TestUtils::LogText().contains("Error: http response code = 404\r\n"));
    // Polled because the partial file may be removed after the failure callback has run.
    ASSERT_TRUE(WaitUntil([&] { return QDir(FDir).isEmpty(); })) << "no partial file is left behind";
}

TEST_F(Downloader, UploadStreamsTheFileWithProgressAndKeepsTheResponse) {
    // 4 << 20 is 4,194,304 bytes, large enough for several progress steps.
    const QByteArray content = THttpTestServer::PatternBytes(4 << 20);
    TestUtils::WriteAll(FDir + "/prototype.zip", content);
    TRecord record;
    auto* upload = Prepare(new TFileUploader(FServer.Url("/echo")), record);
    upload->AddFormHeader("file", FDir + "/prototype.zip", FhFile);
    upload->AddFormHeader("name", "v1", FhText);
    RunToEnd(upload, record);
    ASSERT_EQ(record.Completed, 1);
    EXPECT_TRUE(NonDecreasingToHundred(record.Progress));
    // The echo route answers with JSON whose "files" object is keyed by form field name.
    const auto files = nlohmann::json::parse(record.Response.toStdString())["files"];
    EXPECT_EQ(files["name"]["content"], "v1");
    EXPECT_EQ(files["file"]["filename"], "prototype.zip");
    EXPECT_TRUE(files["file"]["content"] == content.toStdString());
}

TEST_F(Downloader, UploadOfAMissingFileFails) {
    TRecord record;
    auto* upload = Prepare(new TFileUploader(FServer.Url("/echo")), record);
    upload->AddFormHeader("file", FDir + "/missing.zip", FhFile);
    RunToEnd(upload, record);
    EXPECT_EQ(record.Failed, 1);
}

TEST_F(Downloader, CancelDuringTheTransferCallsNothingAndFreesTheObject) {
    TRecord record;
    std::weak_ptr<int> alive;
    // A slow dripping body, so the transfer is still running when the first progress callback
    // comes.
    auto* download = Prepare(new TFileDownloader(FServer.Url("/drip?chunks=600&size=1000&interval=100")), record, &alive);
    download->SetSavePath(FDir + "/partial.bin");
    bool cancelled = false;
    // Replaces Prepare's progress handler. The pushed 0 only counts calls, so its value is not
    // checked.
    download->SetOnProgressProc([&](int) {
        if (!cancelled) {
            cancelled = true;
            download->Cancel(); // inside a callback, on the UI thread
        }
        record.Progress.push_back(0);
    });
    download->Start();
    ASSERT_TRUE(WaitUntil([&] { return alive.expired(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(cancelled);
    // Exactly one progress call: the one that cancelled.
    EXPECT_EQ(record.Progress.size(), 1u) << "nothing after the cancel";
    EXPECT_EQ(record.Completed + record.Failed, 0);
    EXPECT_TRUE(QDir(FDir).isEmpty()) << "no partial file is left behind";
}
