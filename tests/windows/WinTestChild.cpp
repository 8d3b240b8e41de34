/*
 * Lets the Windows test program also serve as its own child process. RunChildMode hands argv[1] to
 * a mode that either holds a named lock or records the arguments it was given. TChild starts a
 * copy of the program with re-quoted arguments and owns its process handle. Parent and child talk
 * only through files: one side writes with WriteFileAtOnce, which writes a ".part" file and then
 * renames it, and the other side polls with WaitForFile. TChild's destructor kills a child that is
 * still running before it closes the handle.
 */
#include "WinTestChild.h"

#include "Platform/NamedLock.h"
#include "Platform/WinText.h"


#include <fstream>
#include <sstream>
#include <thread>

namespace WinTest {

namespace {

// One argument quoted the way the C runtime splits a command line again:
// backslashes before a quote are doubled, quotes escaped.
std::wstring QuoteArgument(const std::wstring& argument) {
    // An empty argument still gets quotes, because without them it would disappear from the
    // command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only need escaping when a quote follows them. For a\"b, one backslash meets
        // the quote, so three backslashes and the quote are written, giving "a\\\"b".
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string Narrow(const wchar_t* text) {
    return Platform::WideToUtf8(text);
}

// Expects argv as mode, name, report file and release file, so argc must be 5. It returns 2 on a
// wrong count and 3 when the release file does not appear. `lock` stays in scope through the wait,
// so whatever it holds is kept until then.
int HoldLock(int argc, wchar_t** argv) {
    if (argc != 5)
        return 2;
    Platform::TNamedLock lock;
    const Platform::TLockResult result = lock.Create(Narrow(argv[2]));
    const char* text = result == Platform::TLockResult::Acquired        ? "Acquired"
                       : result == Platform::TLockResult::AlreadyExists ? "AlreadyExists"
                                                                        : "Failed";
    WriteFileAtOnce(argv[3], text);
    return WaitForFile(argv[4]) ? 0 : 3;
}

// With argc equal to 3, an empty file is written. The parameters start at argv[3].
int WriteArgs(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    std::string lines;
    for (int i = 3; i < argc; ++i)
        lines += Narrow(argv[i]) + "\n";
    WriteFileAtOnce(argv[2], lines);
    return 0;
}

} // namespace

// Returning nullopt means a normal run, and wmain then goes on to the tests.
std::optional<int> RunChildMode(int argc, wchar_t** argv) {
    if (argc < 2)
        return std::nullopt;
    const std::wstring mode = argv[1];
    if (mode == HoldLockMode)
        return HoldLock(argc, argv);
    if (mode == WriteArgsMode)
        return WriteArgs(argc, argv);
    return std::nullopt;
}

std::filesystem::path SelfPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, …) and the call is retried. A failure returns 0, which gives an empty path.
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void WriteFileAtOnce(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path part = path;
    part += L".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << text;
    }
    // Replaces an existing target, and throws filesystem_error on failure.
    std::filesystem::rename(part, path);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The deadline is checked only after a miss, so a file that is already there returns true even
// with a limit of 0.
bool WaitForFile(const std::filesystem::path& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::error_code error;
    // The error_code overload counts an inaccessible path as absent instead of throwing.
    while (!std::filesystem::exists(path, error)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TChild::TChild(const std::vector<std::wstring>& arguments) {
    // The program's own path is the first token, because CreateProcessW with a null application
    // name takes the program from the command line.
    std::wstring commandLine = QuoteArgument(SelfPath().wstring());
    for (const std::wstring& argument : arguments)
        commandLine += L" " + QuoteArgument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The command line must be a writable buffer for CreateProcessW. On failure FProcess stays
    // null, so Started() is false and Wait, Kill and the destructor do nothing.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return;
    // Only the process handle is kept; the thread handle is closed straight away.
    CloseHandle(info.hThread);
    FProcess = info.hProcess;
    FId = info.dwProcessId;
}

TChild::~TChild() {
    if (FProcess == nullptr)
        return;
    // A zero wait only polls. nullopt here means the child is still running, or its exit code
    // could not be read.
    if (!Wait(std::chrono::seconds(0)))
        Kill();
    CloseHandle(FProcess);
}

std::optional<DWORD> TChild::Wait(std::chrono::seconds limit) {
    if (FProcess == nullptr)
        return std::nullopt;
    // Seconds are converted to milliseconds, so the default of 120 s becomes 120000. A timeout or
    // a failed wait yields nullopt.
    const DWORD milliseconds = DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    if (WaitForSingleObject(FProcess, milliseconds) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(FProcess, &code))
        return std::nullopt;
    return code;
}

void TChild::Kill() {
    if (FProcess == nullptr)
        return;
    TerminateProcess(FProcess, 9);
    // Waiting without a limit makes sure the process has ended before the caller closes the handle
    // or asks for the exit code, which will be 9.
    WaitForSingleObject(FProcess, INFINITE);
}

} // namespace WinTest
