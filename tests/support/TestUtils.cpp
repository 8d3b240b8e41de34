#include "support/TestUtils.h"

#include "Korvel/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <stdexcept>

namespace TestUtils {

QString SandboxRoot() { return qEnvironmentVariable("PAGORA_TEST_SANDBOX"); }

QString NewTempDir() {
    const QString dir = SandboxRoot() + "/t-" + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create test folder");
    return dir;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString LogText() {
    const QString folder = Korvel::TLogger::LogFolder();
    QString all;
    for (const QString& f : QDir(folder).entryList({"*.log"}, QDir::Files))
        all += QString::fromUtf8(ReadAll(folder + "/" + f));
    return all;
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write test file");
}

} // namespace TestUtils
