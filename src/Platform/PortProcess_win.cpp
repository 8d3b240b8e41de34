#include "Platform/PortProcess.h"

#include "Platform/Console.h"

#include <string>
#include <windows.h>

namespace Platform {

std::optional<int64_t> ListeningProcessId(uint16_t port) {
    // findstr matches the port's digits anywhere in a line; the line reader
    // checks that they are the local address's port.
    const std::string command =
        "powershell \"netstat -ano -p tcp | findstr " + std::to_string(port) + " | findstr LISTENING\"";
    std::optional<int64_t> pid;
    RunConsoleCommand(command, [&](const std::string& line) {
        if (!pid)
            pid = ListeningPidFromNetstatLine(line, port);
    });
    return pid;
}

int64_t CurrentProcessId() {
    return int64_t(GetCurrentProcessId());
}

bool ProcessIsRunning(int64_t pid) {
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) // no such process, or one this user may not query
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

} // namespace Platform
