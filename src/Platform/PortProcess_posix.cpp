#include "Platform/PortProcess.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

// The inodes of the sockets that listen on `port` in one of the kernel's
// socket tables.
void CollectListeningInodes(const char* table, uint16_t port, std::set<std::string>& inodes) {
    std::ifstream file(table);
    std::string row;
    std::getline(file, row); // column titles
    while (std::getline(file, row))
        if (std::optional<std::string> inode = ListeningInodeFromSocketRow(row, port))
            inodes.insert(std::move(*inode));
}

bool IsProcessFolderName(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The first process with an open descriptor on one of the sockets. Processes
// whose descriptors this user may not see are passed over.
std::optional<int64_t> OwnerOfSockets(const std::set<std::string>& inodes) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const std::string pidText = process->path().filename().string();
        if (!IsProcessFolderName(pidText))
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd->path(), linkError).string();
            if (linkError || target.rfind("socket:[", 0) != 0 || target.back() != ']')
                continue;
            if (inodes.count(target.substr(8, target.size() - 9)) != 0)
                return std::stoll(pidText);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<int64_t> ListeningProcessId(uint16_t port) {
    std::set<std::string> inodes;
    CollectListeningInodes("/proc/net/tcp", port, inodes);
    CollectListeningInodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty())
        return std::nullopt;
    return OwnerOfSockets(inodes);
}

int64_t CurrentProcessId() {
    return int64_t(::getpid());
}

bool ProcessIsRunning(int64_t pid) {
    if (pid <= 0)
        return false;
    // EPERM: it runs, as another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace Platform
