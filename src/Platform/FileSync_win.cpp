#include "Platform/FileSync.h"

#include <windows.h>

namespace Platform {

bool SyncFileToDisk(const std::filesystem::path& path) {
    // Flushing needs write access to the file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool synced = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return synced;
}

} // namespace Platform
