/*
 * Runs a command line as a child process with no window, with its input read from NUL and its
 * standard output and error sharing one anonymous pipe. It reads that pipe until it ends and then
 * returns the exit code. All handles are owned by THandle, so every early return closes them. The
 * parent's copies of the child's handles are closed once the child has started, which lets the
 * read loop see the end of the output. Each line cut out by TLineSplitter passes through OemToUtf8
 * before it reaches onLine.
 */
#include "Platform/Console.h"

#include "Platform/WinText.h"

#include <memory>
#include <vector>

namespace Platform {

namespace {

// CreatePipe reports a missing handle as null but CreateFileW reports failure as
// INVALID_HANDLE_VALUE, so the deleter skips both.
struct THandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using THandle = std::unique_ptr<void, THandleCloser>;

struct TAttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const { DeleteProcThreadAttributeList(list); }
};

} // namespace

int RunConsoleCommand(const std::string& commandLine, const std::function<void(const std::string& line)>& onLine) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof(inheritable);
    inheritable.bInheritHandle = TRUE;

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return -1;
    THandle output(readEnd);
    THandle childOutput(writeEnd);
    // The read end must stay out of the child; otherwise the child would hold a writer-side pipe
    // open to itself and ReadFile below would never see the pipe end.
    if (!SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0))
        return -1;
    THandle childInput(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (childInput.get() == INVALID_HANDLE_VALUE)
        return -1;

    // Hand the child exactly these two handles: several commands may start
    // at once on different threads, and a child that inherited another's
    // pipe would keep that pipe open after its own command has ended.
    HANDLE inherited[] = {childInput.get(), childOutput.get()};
    SIZE_T attributeSize = 0;
    // This first call only reports the buffer size for one attribute; it is expected to fail, so
    // its result is not checked.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize))
        return -1;
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, TAttributeListDeleter> attributeGuard(
        attributes);
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                   nullptr, nullptr))
        return -1;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput.get();
    startup.StartupInfo.hStdOutput = childOutput.get();
    startup.StartupInfo.hStdError = childOutput.get();
    startup.lpAttributeList = attributes;

    std::wstring mutableCommandLine = Utf8ToWide(commandLine); // CreateProcessW may write into it
    // An empty result counts as failure, which covers both an empty command line and a conversion
    // that failed.
    if (mutableCommandLine.empty())
        return -1;
    PROCESS_INFORMATION info{};
    // Inheritance must be TRUE for the handle list to apply; the list then limits which
    // inheritable handles actually pass to the child.
    if (!CreateProcessW(nullptr, mutableCommandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info))
        return -1;
    THandle process(info.hProcess);
    THandle thread(info.hThread);
    // Only the child may hold the write end now, so the pipe ends with it.
    childOutput.reset();
    childInput.reset();

    TLineSplitter splitter;
    // The conversion runs on whole lines after splitting, so a multibyte character is never cut at
    // a 4096-byte read boundary.
    const auto deliver = [&](const std::string& line) { onLine(OemToUtf8(line)); };
    char buffer[4096];
    DWORD received = 0;
    // ReadFile fails (broken pipe) once every holder of the write end has closed it, which ends
    // the loop; a zero-byte read ends it too.
    while (ReadFile(output.get(), buffer, sizeof(buffer), &received, nullptr) && received > 0)
        splitter.Feed(std::string_view(buffer, received), deliver);
    splitter.Finish(deliver);

    // The wait comes only after the pipe has drained, so a child blocked on a full pipe cannot
    // deadlock against this wait.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode))
        return -1;
    return static_cast<int>(exitCode);
}

} // namespace Platform
