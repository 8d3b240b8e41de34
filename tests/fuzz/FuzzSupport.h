#pragma once
// What the targets that read files share: one private folder per run, in
// memory when the machine has one, that the program's data, log and
// temporary folders point into, so that nothing outside it is touched and
// the many small saves stay cheap.

#include "support/StoreCipher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdlib>
#include <unistd.h>

namespace FuzzSupport {

inline QString& Folder() {
    static QString folder;
    return folder;
}

inline void RemoveFolder() {
    QDir(Folder()).removeRecursively();
}

// Call once, before anything reads a folder of the program.
inline bool PreparePrivateFolders(const char* name) {
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QByteArray folderTemplate = QFile::encodeName(base + QStringLiteral("/fuzz-%1-XXXXXX").arg(QLatin1String(name)));
    if (!mkdtemp(folderTemplate.data()))
        std::abort();
    Folder() = QFile::decodeName(folderTemplate);
    for (const char* sub : {"home", "data", "tmp"})
        QDir().mkpath(Folder() + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(Folder() + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Folder() + QStringLiteral("/data")));
    qputenv("TMPDIR", QFile::encodeName(Folder() + QStringLiteral("/tmp")));
    std::atexit(RemoveFolder);
    return true;
}

// Writes the bytes as the whole file, creating its folder.
inline void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
}

// The bytes encrypted as the option store encrypts its file.
inline QByteArray EncryptFile(const QByteArray& text, const QString& password) {
    const std::optional<QByteArray> encrypted = TestUtils::EncryptAsStore(text, password);
    if (!encrypted)
        std::abort();
    return *encrypted;
}

} // namespace FuzzSupport
