#include "App/AppFolders.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

// The shared test main points XDG_DATA_HOME and TMPDIR into the sandbox.
TEST(AppFolders, ComposedFromTheUserDataFolder) {
    const QString data = TestUtils::SandboxRoot() + "/data";
    EXPECT_EQ(GetAppDataPath(), data + "/PagoraForQX");
    EXPECT_EQ(GetConfigPath(), GetAppDataPath() + "/config");
    EXPECT_EQ(GetLanguagePath(), GetAppDataPath() + "/language");
    EXPECT_EQ(GetUpdatePath(), GetAppDataPath() + "/update");
    EXPECT_EQ(GetPrototypeFilePath(), GetAppDataPath() + "/prototype.xml");
    EXPECT_FALSE(QFileInfo::exists(GetAppDataPath())) << "nothing is created";
}

TEST(AppFolders, ArchivesInTheTemporaryFolder) {
    const QString tmp = TestUtils::SandboxRoot() + "/tmp";
    EXPECT_EQ(GetPatchZipPath("1234"), tmp + "/1234_patch.zip");
    EXPECT_EQ(GetUploadZipPath("1234"), tmp + "/1234_upload.zip");
}

TEST(AppFolders, ReadTheFoldersAfreshOnEveryCall) {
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
