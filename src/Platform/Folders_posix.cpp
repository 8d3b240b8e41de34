/*
 * Finds per-user folders on POSIX. The data and runtime folders come from XDG variables with
 * fallbacks to the home folder or the temporary folder, and the home folder comes from HOME or
 * else the password database. The temporary and Documents folders come from Qt, converted to
 * native path bytes.
 */
#include "Platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

std::filesystem::path FromQt(const QString& path) {
    if (path.isEmpty())
        return {};
    // encodeName gives the bytes the file system expects for a QString, so non-ASCII paths stay
    // valid.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// An environment variable that names an absolute folder; relative or empty
// values count as unset, as the XDG base directory rules ask.
std::filesystem::path AbsoluteFolderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return std::filesystem::path(value);
}

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::filesystem::path(home);
    // sysconf returns -1 when the system sets no limit; 16384 bytes is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 with found still null when the user has no entry, so both cases
    // return empty.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return std::filesystem::path(found->pw_dir);
}

} // namespace

std::filesystem::path UserDataFolder() {
    if (std::filesystem::path data = AbsoluteFolderFromEnvironment("XDG_DATA_HOME"); !data.empty())
        return data;
    const std::filesystem::path home = HomeFolder();
    if (home.empty())
        return {};
    return home / ".local" / "share";
}

std::filesystem::path TempFolder() {
    return FromQt(QDir::tempPath());
}

std::filesystem::path DocumentsFolder() {
    return FromQt(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::filesystem::path RuntimeFolder() {
    // Unlike XDG_DATA_HOME, any non-empty value is taken here, relative or not.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] != '\0')
        return std::filesystem::path(runtime);
    return TempFolder();
}

const char* PathSeparator() {
    return "/";
}

} // namespace Platform
