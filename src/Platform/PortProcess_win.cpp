#include "Platform/PortProcess.h"

#include "Platform/Console.h"

#include <string>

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

} // namespace Platform
