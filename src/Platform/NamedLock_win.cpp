#include "Platform/NamedLock.h"

#include "Platform/WinText.h"

namespace Platform {

TNamedLock::~TNamedLock() {
    Close();
}

TLockResult TNamedLock::Create(const std::string& name) {
    Close();
    const std::wstring wideName = Utf8ToWide(name);
    if (wideName.empty())
        return TLockResult::Failed;
    HANDLE handle = CreateMutexW(nullptr, TRUE, wideName.c_str());
    // Read at once: nothing may overwrite the last-error code in between.
    const DWORD error = GetLastError();
    if (handle == nullptr)
        return TLockResult::Failed;
    // The handle is kept either way and closed by Close.
    FHandle = handle;
    FOwned = error != ERROR_ALREADY_EXISTS;
    return FOwned ? TLockResult::Acquired : TLockResult::AlreadyExists;
}

bool TNamedLock::IsHeld() const {
    return FHandle != nullptr && FOwned;
}

void TNamedLock::Close() {
    if (FHandle == nullptr)
        return;
    // Ownership belongs to the creating thread; ReleaseMutex gives it up (and
    // fails harmlessly on another thread). Closing the last handle of the
    // name lets the next creator own it.
    if (FOwned)
        ReleaseMutex(static_cast<HANDLE>(FHandle));
    CloseHandle(static_cast<HANDLE>(FHandle));
    FHandle = nullptr;
    FOwned = false;
}

} // namespace Platform
