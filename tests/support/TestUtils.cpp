/*
 * Helpers shared by the tests: sandbox folders, file reading and writing, log collection,
 * event-driven waiting, a finished process id and free or closed loopback ports. Every folder
 * helper builds on SandboxRoot, the PAGORA_TEST_SANDBOX variable that the test main sets before
 * any test runs. The port helpers use the raw socket calls, so on Windows TestSockets::Start must
 * have run first.
 */
#include "support/TestUtils.h"

#include "Korvel/Logger.h"
#include "support/Sockets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>

#include "support/NoWindowsMacros.h"
#endif

namespace TestUtils {

QString SandboxRoot() {
    return qEnvironmentVariable("PAGORA_TEST_SANDBOX");
}

QString NewTempDir() {
    // Id128 gives the UUID as 32 hex digits without braces or dashes, so each call names a new
    // folder; mkpath also succeeds when the folder exists.
    const QString dir = SandboxRoot() + "/t-" + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create test folder");
    return dir;
}

void UseFreshDataFolder() {
#ifdef _WIN32
    // Each call gives a new, empty folder; earlier folders stay in place.
    qputenv("PAGORA_TEST_DATA", QDir::toNativeSeparators(NewTempDir()).toUtf8());
#else
    qputenv("XDG_DATA_HOME", NewTempDir().toUtf8());
#endif
}

bool RunsUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Only Wine's ntdll exports wine_get_version, so finding that symbol tells Wine from Windows.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

qint64 EndedProcessId() {
    QProcess ended;
#ifdef _WIN32
    ended.start("cmd.exe", {"/c", "exit"});
#else
    ended.start("true", {});
#endif
    ended.waitForStarted();
    // The id is read while the process is known to have started, then the wait makes sure it has
    // ended before the id is handed out.
    const qint64 id = ended.processId();
    ended.waitForFinished();
    return id;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // The limit is checked only after a false pred(), so a pred() that is already true returns
        // true even with a zero limit.
        if (timer.elapsed() > limit.count())
            return false;
        // Up to 10 ms of events per round, then a 1 ms sleep, so a slow pred() is polled about
        // every 11 ms or more.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // What a running event loop does too: objects handed to deleteLater go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // An unopenable file and an empty one both give an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString LogText() {
    const QString folder = Korvel::TLogger::LogFolder();
    QString all;
    // Files that cannot be read add nothing.
    for (const QString& f : QDir(folder).entryList({"*.log"}, QDir::Files))
        all += QString::fromUtf8(ReadAll(folder + "/" + f));
    return all;
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write test file");
}

namespace {

bool PortIsFree(int port) {
    const TestSockets::TSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    // Binding succeeds only when nothing holds the port; the socket is closed again at once, so
    // the port is free only as of this check.
    const bool free = s != TestSockets::NoSocket && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (s != TestSockets::NoSocket)
        TestSockets::Close(s);
    return free;
}

} // namespace

int FreePortBlock(int count) {
    static std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Starts range from 20000 to 31999. Example: count 3 and first 25000 checks 25000, 25001
        // and 25002, and the first busy port ends this attempt.
        const int first = 20000 + int(random() % 12000);
        bool free = true;
        for (int i = 0; i < count && free; ++i)
            free = PortIsFree(first + i);
        if (free)
            return first;
    }
    throw std::runtime_error("no free block of ports");
}

int ClosedPort() {
    // Binding to port 0 lets the system choose an unused port; getsockname reads which one, and
    // closing the socket leaves nothing listening there.
    const TestSockets::TSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    TestSockets::Close(s);
    return ntohs(address.sin_port);
}

} // namespace TestUtils

// Winsock must be started with version 2.2 before any socket call on Windows; elsewhere this does
// nothing.
void TestSockets::Start() {
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
}
