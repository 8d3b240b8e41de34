/*
 * Hands addresses and programs to the Windows shell. Both public functions convert their UTF-8
 * text to UTF-16 and go through ShellOpen, which calls ShellExecuteW with the open verb and turns
 * its result into true or false.
 */
#include "Platform/Shell.h"

#include "Platform/WinText.h"

#include <shellapi.h>

#include <cstdint>

namespace Platform {

namespace {

// ShellExecuteW reports success with a value greater than 32.
bool ShellOpen(const std::wstring& file, const std::wstring& parameters, int show) {
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, show);
    return reinterpret_cast<std::intptr_t>(result) > 32;
}

} // namespace

bool OpenAddress(const std::string& address, bool maximised) {
    return ShellOpen(Utf8ToWide(address), {}, maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

bool StartProgram(const std::string& program, const std::vector<std::string>& parameters, bool visible) {
    // An empty parameter list joins to empty text, which ShellOpen passes as a null parameter
    // pointer.
    return ShellOpen(Utf8ToWide(program), Utf8ToWide(JoinParameters(parameters)), visible ? SW_SHOWNORMAL : SW_HIDE);
}

} // namespace Platform
