#pragma once
// Child processes of the Windows platform tests: the test program started
// again in one of its child modes, so that what needs a second process (a
// lock held elsewhere, the parameters a started program receives) is seen
// from outside.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace WinTest {

// Child modes, chosen by the first argument:
//   --hold-lock <name> <report file> <release file>
//       creates the named lock, writes the result into the report file, then
//       ends once the release file exists.
//   --write-args <file> <parameters...>
//       writes every parameter it received, one a line (UTF-8), into the file.
inline constexpr const wchar_t* HoldLockMode = L"--hold-lock";
inline constexpr const wchar_t* WriteArgsMode = L"--write-args";

// Runs the child mode named by argv[1]; nullopt when argv names none.
std::optional<int> RunChildMode(int argc, wchar_t** argv);

// This test program's own file.
std::filesystem::path SelfPath();

// Writes `text` to `path` in one step (a temporary file renamed into place),
// so that a reader polling for the file never sees half of it.
void WriteFileAtOnce(const std::filesystem::path& path, const std::string& text);
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Waits for a file another process writes; false when it did not come.
// The limit is only a guard against a hanging test, never a measurement.
bool WaitForFile(const std::filesystem::path& path, std::chrono::seconds limit = std::chrono::seconds(120));

// A started copy of this test program.
class TChild {
public:
    explicit TChild(const std::vector<std::wstring>& arguments);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    bool Started() const { return FProcess != nullptr; }
    DWORD Id() const { return FId; }
    // Waits for the end; the exit code, or nullopt when it did not end.
    std::optional<DWORD> Wait(std::chrono::seconds limit = std::chrono::seconds(120));
    void Kill();

private:
    HANDLE FProcess = nullptr;
    DWORD FId = 0;
};

} // namespace WinTest
