#pragma once

#include <filesystem>
#include <string>

namespace Platform {

enum class TLockResult {
    Acquired,      // this process now holds the lock
    AlreadyExists, // another holder has it
    Failed         // the lock could not be created at all
};

// A named, per-user, system-wide lock. Windows: a named mutex created with
// initial ownership (ERROR_ALREADY_EXISTS means another holder). POSIX: an
// exclusive flock on "<name>.lock" in the runtime folder. The operating
// system releases it when the process ends, also by a crash.
class TNamedLock {
public:
    TNamedLock() = default;
    ~TNamedLock();
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    TLockResult Create(const std::string& name);
    bool IsHeld() const;
    void Close();

private:
#ifdef _WIN32
    void* FHandle = nullptr;
    bool FOwned = false; // FHandle may also be kept for a mutex that another holder owns
#else
    int FFd = -1;
#endif
};

#ifndef _WIN32
// The file the lock is taken on: "<runtime folder>/<name>.lock". Without
// XDG_RUNTIME_DIR it lies in the temporary folder, which other users may
// share, so the user id goes into the name. Empty when there is no folder.
std::filesystem::path LockFilePath(const std::string& name);
#endif

} // namespace Platform
