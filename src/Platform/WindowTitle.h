#pragma once
// From a listening TCP port to the main window title of the process behind
// it, as lines of text in the form the Windows tools print them, so that one
// reader serves every system.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

using TLineProc = std::function<void(const std::string& line)>;

// The sockets that listen on the TCP port, one line each in the form of
// `netstat -ano` ("TCP <local address> <remote address> LISTENING <pid>"),
// handed to onLine in order. Windows: the output of
//   powershell "netstat -ano -p tcp | findstr <port> | findstr LISTENING"
// elsewhere: a line made from the kernel's socket table. Returns false when
// the listing could not be made.
bool ListeningSocketLines(uint16_t port, const TLineProc& onLine);

// The main window title of the process, among other lines, handed to onLine
// in order. Windows: the output of
//   powershell "get-process -Id <pid> | select-object -property mainwindowtitle"
// X11: the title of every top-level window whose _NET_WM_PID is the process,
// one a line, read with xprop; no line without a display or without xprop.
// Returns false when the lookup could not be run.
bool MainWindowTitleLines(int64_t pid, const TLineProc& onLine);

#ifndef _WIN32
// Readers of xprop's output lines.
// "_NET_CLIENT_LIST(WINDOW): window id # 0x1a00003, 0x2c00007" -> the ids.
std::vector<std::string> XpropWindowIds(const std::string& line, const std::string& property);
// "_NET_WM_PID(CARDINAL) = 4242" -> 4242.
std::optional<int64_t> XpropNumber(const std::string& line, const std::string& property);
// "_NET_WM_NAME(UTF8_STRING) = \"Shop - Axure RP 9\"" -> the text, escapes resolved.
std::optional<std::string> XpropText(const std::string& line, const std::string& property);
#endif

} // namespace Platform
