#include "Platform/NamedLock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Platform {

namespace {

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace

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
