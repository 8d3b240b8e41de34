// Starts the real program (offscreen) to check that only one instance runs
// per user: a second start logs its start and ends at once with exit code 0.
#include "Platform/NamedLock.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char* const LockName = "Lumivex_Pagora_7C41B2E9-58D0-4A6F-9E13-2B8D5F07A4C6";

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // The test process shares the runtime folder (where the lock lives)
        // with the programs it starts; logs go to a folder of this test.
        FData = TestUtils::NewTempDir();
        FEnv = QProcessEnvironment::systemEnvironment();
#ifdef _WIN32
        // The test prefix points the AppData folder at this variable.
        FEnv.insert("PAGORA_TEST_DATA", QDir::toNativeSeparators(FData));
#else
        FEnv.insert("XDG_DATA_HOME", FData);
#endif
        FEnv.insert("QT_QPA_PLATFORM", "offscreen");
    }

    void TearDown() override {
        for (auto& p : FProcesses) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(-1);
            }
        }
    }

    QProcess& Start() {
        auto& p = FProcesses.emplace_back(std::make_unique<QProcess>());
        p->setProcessEnvironment(FEnv);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(PAGORA_EXE, {});
        EXPECT_TRUE(p->waitForStarted(-1));
        return *p;
    }

    // Looks without taking the lock: a probe that took it, however briefly,
    // could make a program that starts at that moment end as a second one.
    static bool LockIsHeldElsewhere() {
#ifdef _WIN32
        HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, LockName);
        if (mutex != nullptr)
            CloseHandle(mutex);
        return mutex != nullptr;
#else
        return FlockHeldOn(Platform::LockFilePath(LockName));
#endif
    }

#ifndef _WIN32
    // Whether /proc/locks lists a whole-file lock on the file's inode.
    static bool FlockHeldOn(const std::filesystem::path& file) {
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0)
            return false;
        std::ifstream locks("/proc/locks");
        const std::string inode = ":" + std::to_string(status.st_ino) + " ";
        for (std::string line; std::getline(locks, line);)
            if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        return false;
    }
#endif

    // Waits until the program holds the lock; fails if it ends first.
    static bool WaitUntilRunning(QProcess& p) {
        return TestUtils::WaitUntil([&] { return LockIsHeldElsewhere() || p.state() == QProcess::NotRunning; }) &&
               p.state() == QProcess::Running;
    }

    int StartLines() const {
        int count = 0;
        for (const QString& f : QDir(FData + "/Logs").entryList({"*.log"}, QDir::Files))
            count += TestUtils::ReadAll(FData + "/Logs/" + f).count("Info: application start.\r\n");
        return count;
    }

    static void ExpectEndsAtOnceWithZero(QProcess& p) {
        ASSERT_TRUE(p.waitForFinished(-1));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    QString FData;
    QProcessEnvironment FEnv;
    std::vector<std::unique_ptr<QProcess>> FProcesses;
};

} // namespace

TEST_F(SingleInstance, SecondStartEndsAtOnceAndFirstKeepsRunning) {
    ASSERT_FALSE(LockIsHeldElsewhere()) << "another instance is already running in this sandbox";
    QProcess& first = Start();
    ASSERT_TRUE(WaitUntilRunning(first));
    EXPECT_EQ(StartLines(), 1);

    QProcess& second = Start();
    ExpectEndsAtOnceWithZero(second);
    EXPECT_EQ(StartLines(), 2) << "the second process leaves its start line";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(LockIsHeldElsewhere());
}

TEST_F(SingleInstance, NewStartSucceedsAfterTheFirstDied) {
    QProcess& first = Start();
    ASSERT_TRUE(WaitUntilRunning(first));
    first.kill(); // a crash: the operating system releases the lock
    ASSERT_TRUE(first.waitForFinished(-1));
    ASSERT_TRUE(TestUtils::WaitUntil([] { return !LockIsHeldElsewhere(); }));

    QProcess& next = Start();
    ASSERT_TRUE(WaitUntilRunning(next));
    QProcess& another = Start();
    ExpectEndsAtOnceWithZero(another);
    EXPECT_EQ(next.state(), QProcess::Running) << "the new first instance runs on";
    EXPECT_EQ(StartLines(), 3);
}
