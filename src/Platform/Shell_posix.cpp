#include "Platform/Shell.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace Platform {

namespace {

QStringList ToQt(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

} // namespace

bool OpenAddress(const std::string& address, bool maximised) {
    // The desktop's opener decides the window size.
    (void)maximised;
#ifdef __APPLE__
    const QString opener = QStringLiteral("open");
#else
    const QString opener = QStringLiteral("xdg-open");
#endif
    return QProcess::startDetached(opener, {QString::fromStdString(address)});
}

bool StartProgram(const std::string& program, const std::vector<std::string>& parameters, bool visible) {
    // A started program opens its own windows, if any; there is no hidden mode.
    (void)visible;
    return QProcess::startDetached(QString::fromStdString(program), ToQt(parameters));
}

} // namespace Platform
