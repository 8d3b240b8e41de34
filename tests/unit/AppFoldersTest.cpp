#include "AppFolders/AppFolders.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Folders are composed with the system's separator.
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
} // namespace

// The shared test main points XDG_DATA_HOME and TMPDIR into the sandbox.
TEST(AppFolders, ComposedFromTheUserDataFolder) {
    const QString data = TestUtils::SandboxRoot() + "/data";
    EXPECT_EQ(GetAppDataPath(), Native(data + "/PagoraForQX"));
    EXPECT_EQ(GetConfigPath(), Native(GetAppDataPath() + "/config"));
    EXPECT_EQ(GetLanguagePath(), Native(GetAppDataPath() + "/language"));
    EXPECT_EQ(GetUpdatePath(), Native(GetAppDataPath() + "/update"));
    EXPECT_EQ(GetPrototypeFilePath(), Native(GetAppDataPath() + "/prototype.xml"));
    EXPECT_FALSE(QFileInfo::exists(GetAppDataPath())) << "nothing is created";
}

TEST(AppFolders, ArchivesInTheTemporaryFolder) {
    const QString tmp = TestUtils::SandboxRoot() + "/tmp";
#ifdef _WIN32
    // Windows reports its temporary folder with a separator at its end, and
    // the folder is taken as reported: two separators in a row.
    const QString folder = Native(tmp) + "\\";
#else
    const QString folder = tmp;
#endif
    EXPECT_EQ(GetPatchZipPath("1234"), folder + Native("/1234_patch.zip"));
    EXPECT_EQ(GetUploadZipPath("1234"), folder + Native("/1234_upload.zip"));
}

TEST(AppFolders, ReadTheFoldersAfreshOnEveryCall) {
#ifdef _WIN32
    GTEST_SKIP() << "the folders follow XDG_DATA_HOME and TMPDIR on POSIX systems only; tests/windows reads "
                    "Windows' own folders afresh";
#endif
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("XDG_DATA_HOME", "/elsewhere/data");
    qputenv("TMPDIR", "/elsewhere/tmp/");
    EXPECT_EQ(GetAppDataPath(), "/elsewhere/data/PagoraForQX");
    // A temporary folder that ends in a separator is taken as reported.
    EXPECT_TRUE(GetUploadZipPath("p").endsWith("/p_upload.zip"));
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(GetAppDataPath(), TestUtils::SandboxRoot() + "/data/PagoraForQX");
}
