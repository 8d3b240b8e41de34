#pragma once
// Plain TCP sockets for the tests' own peers (refusing, resetting, hanging
// servers), the same code on POSIX and on Windows (Winsock).
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include "support/NoWindowsMacros.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace TestSockets {

#ifdef _WIN32
using TSocket = SOCKET;
inline const TSocket NoSocket = INVALID_SOCKET;
inline constexpr int NoSignal = 0; // Winsock never raises SIGPIPE
inline int Close(TSocket s) { return ::closesocket(s); }
inline int Poll(pollfd* fds, unsigned count, int timeoutMs) { return ::WSAPoll(fds, ULONG(count), timeoutMs); }
#else
using TSocket = int;
inline constexpr TSocket NoSocket = -1;
inline constexpr int NoSignal = MSG_NOSIGNAL;
inline int Close(TSocket s) { return ::close(s); }
inline int Poll(pollfd* fds, unsigned count, int timeoutMs) { return ::poll(fds, nfds_t(count), timeoutMs); }
#endif

// Winsock needs this once before the first socket; elsewhere it does nothing.
void Start();

// setsockopt with an option value of any type (Winsock takes it as char*).
template <typename T> int SetOption(TSocket s, int level, int name, const T& value) {
    return ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof(value));
}

} // namespace TestSockets
