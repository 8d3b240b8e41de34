#include "Platform/Folders.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Defines the folder ids here, so that no GUID library is needed at link time.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace Platform {

namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &folder)) && folder != nullptr)
        result = std::filesystem::path(folder);
    CoTaskMemFree(folder); // also required when the call failed
    return result;
}

} // namespace

std::filesystem::path UserDataFolder() {
    return KnownFolder(FOLDERID_RoamingAppData);
}

std::filesystem::path TempFolder() {
    // Taken as the system reports it, with its trailing separator.
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0)
        return {};
    if (length <= MAX_PATH)
        return std::filesystem::path(std::wstring(buffer, length));
    std::wstring large(length, L'\0');
    const DWORD written = GetTempPathW(length, large.data());
    if (written == 0 || written >= length)
        return {};
    large.resize(written);
    return std::filesystem::path(large);
}

std::filesystem::path DocumentsFolder() {
    return KnownFolder(FOLDERID_Documents);
}

std::filesystem::path RuntimeFolder() {
    return {};
}

const char* PathSeparator() {
    return "\\";
}

} // namespace Platform
