// Shared main of the test executables. Before anything else runs, every
// folder the program could touch (application data, logs, documents, runtime
// and temporary folder) is pointed at a fresh sandbox, so tests never touch
// the real user folders. GUI tests get a QApplication (offscreen platform).
#ifdef PAGORA_GUI_TEST
#include "Views/Form/PagoraApplication.h"
using TTestApplication = TPagoraApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Korvel/Threads.h"
#include "support/Sockets.h"

namespace {

void PointUserFoldersAt(const QString& root) {
    const QStringList subdirs{"home", "data", "config", "cache", "runtime", "tmp"};
    for (const QString& d : subdirs)
        QDir().mkpath(root + "/" + d);
    qputenv("PAGORA_TEST_SANDBOX", root.toUtf8());
    qputenv("HOME", (root + "/home").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
#ifdef _WIN32
    // Windows reads the temporary folder from TMP. Its data and documents
    // folders are the user's shell folders: they follow these variables where
    // the shell folders name them (scripts/windows/test.sh sets that up in
    // the Wine prefix the tests run in).
    qputenv("TMP", QDir::toNativeSeparators(root + "/tmp").toUtf8());
    qputenv("TEMP", QDir::toNativeSeparators(root + "/tmp").toUtf8());
    qputenv("PAGORA_TEST_DATA", QDir::toNativeSeparators(root + "/data").toUtf8());
    qputenv("PAGORA_TEST_DOCUMENTS", QDir::toNativeSeparators(root + "/home").toUtf8());
#endif
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir sandbox(QDir::tempPath() + "/pagora-test-XXXXXX");
    if (!sandbox.isValid())
        return 2;
    PointUserFoldersAt(sandbox.path());
#ifdef PAGORA_GUI_TEST
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestSockets::Start();
    ::testing::InitGoogleTest(&argc, argv);
    TTestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the program does: no worker may outlive the objects it uses.
    Korvel::TThreadRegistry::Default().Shutdown();
    return result;
}
