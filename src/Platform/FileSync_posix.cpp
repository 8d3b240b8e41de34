/*
 * POSIX versions of the disk-sync helpers: fsync through a fresh descriptor, a best-effort
 * write-out hint on Linux, and replacement through rename.
 */
#include "Platform/FileSync.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool SyncFileToDisk(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only the fsync result is returned; a failure from close is ignored.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void StartWritingOut(int descriptor, long long offset, long long length) {
#if defined(__linux__)
    // A hint: a failure leaves the work to the sync.
    ::sync_file_range(descriptor, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
    (void)offset;
    (void)length;
#endif
}

// rename(2) replaces the destination atomically.
std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::generic_category().message(errno);
    return {};
}

} // namespace Platform
