#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

// The id of the process that listens on the TCP port (IPv4 or IPv6), if any
// can be found.
std::optional<int64_t> ListeningProcessId(uint16_t port);

// This process's id, and whether a process of that id runs now (a recycled id
// counts as running). Files named after their writer's process id can so be
// told from the leftovers of a writer that died.
int64_t CurrentProcessId();
bool ProcessIsRunning(int64_t pid);

// Reads one line of `netstat -ano` output: the process id when the line is a
// listening socket whose local address is on `port`. The process id is the
// number after "LISTENING"; the local address (second field) must end in
// ":<port>", so that the port number found elsewhere in the line (a remote
// address, a longer port, the process id itself) does not count.
std::optional<int64_t> ListeningPidFromNetstatLine(const std::string& line, uint16_t port);

// Reads one row of the kernel's socket table (/proc/net/tcp or /proc/net/tcp6):
// the socket's inode when the row is a socket listening on `port`. A row reads
//   sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
// with the addresses as "<hex address>:<hex port>".
std::optional<std::string> ListeningInodeFromSocketRow(const std::string& row, uint16_t port);

} // namespace Platform
