/*
 * Runs netstat and get-process through PowerShell and passes each output line unchanged to the
 * caller; both return false only when RunConsoleCommand reports -1.
 */
#include "Platform/WindowTitle.h"

#include "Platform/Console.h"

#include <string>

namespace Platform {

bool ListeningSocketLines(uint16_t port, const TLineProc& onLine) {
    const std::string command =
        "powershell \"netstat -ano -p tcp | findstr " + std::to_string(port) + " | findstr LISTENING\"";
    return RunConsoleCommand(command, onLine) != -1;
}

bool MainWindowTitleLines(int64_t pid, const TLineProc& onLine) {
    const std::string command =
        "powershell \"get-process -Id " + std::to_string(pid) + " | select-object -property mainwindowtitle\"";
    return RunConsoleCommand(command, onLine) != -1;
}

} // namespace Platform
