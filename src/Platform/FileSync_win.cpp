#include "Platform/FileSync.h"

#include "Platform/WinText.h"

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

void StartWritingOut(int, long long, long long) {}

// The standard library's rename allows a copy across volumes and turns every
// failure but "access denied" into EIO; here the move stays a rename, is on
// the disk when the call returns, and keeps Windows' own reason.
std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return SystemErrorText(GetLastError());
}

} // namespace Platform
