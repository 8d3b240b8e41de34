#pragma once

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

} // namespace Platform
