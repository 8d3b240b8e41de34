// Code that is the same on every platform.
#include "Platform/Console.h"
#include "Platform/PortProcess.h"
#include "Platform/Shell.h"

#include <charconv>
#include <sstream>

namespace Platform {

std::string JoinParameters(const std::vector<std::string>& parameters) {
    std::string joined;
    for (const std::string& parameter : parameters) {
        if (!joined.empty())
            joined += ' ';
        if (parameter.find(' ') != std::string::npos)
            joined += '"' + parameter + '"';
        else
            joined += parameter;
    }
    return joined;
}

namespace {

// Some Windows tools end their lines with CR CR LF: every carriage return
// at the end goes, so that no line keeps one.
void DeliverLine(std::string line, const std::function<void(const std::string& line)>& onLine) {
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    onLine(line);
}

} // namespace

void TLineSplitter::Feed(std::string_view bytes, const std::function<void(const std::string& line)>& onLine) {
    std::size_t start = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
        FPending.append(bytes.substr(start, lf - start));
        start = lf + 1;
        std::string line;
        line.swap(FPending);
        DeliverLine(std::move(line), onLine);
    }
    FPending.append(bytes.substr(start));
}

void TLineSplitter::Finish(const std::function<void(const std::string& line)>& onLine) {
    if (FPending.empty())
        return;
    std::string line;
    line.swap(FPending);
    DeliverLine(std::move(line), onLine);
}

namespace {

// The digits after the first "LISTENING" that blanks and digits follow.
// A plain scan: the standard library's regular expression search tries the
// pattern at every position of the line, at a cost that made long lines (a
// page read as command output) slow, the more so under the sanitizers.
std::optional<std::string> ListeningPidText(const std::string& line) {
    static const std::string keyword = "LISTENING";
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t at = line.find(keyword); at != std::string::npos; at = line.find(keyword, at + 1)) {
        size_t i = at + keyword.size();
        const size_t blanks = i;
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t digits = i;
        while (i < line.size() && isDigit(line[i]))
            ++i;
        if (digits > blanks && i > digits)
            return line.substr(digits, i - digits);
    }
    return std::nullopt;
}

} // namespace

std::optional<int64_t> ListeningPidFromNetstatLine(const std::string& line, uint16_t port) {
    const std::optional<std::string> pidText = ListeningPidText(line);
    if (!pidText)
        return std::nullopt;

    // Columns: protocol, local address, remote address, state, process id.
    std::istringstream fields(line);
    std::string protocol, localAddress;
    if (!(fields >> protocol >> localAddress))
        return std::nullopt;
    const std::string portSuffix = ":" + std::to_string(port);
    if (localAddress.size() < portSuffix.size() ||
        localAddress.compare(localAddress.size() - portSuffix.size(), portSuffix.size(), portSuffix) != 0)
        return std::nullopt;

    int64_t pid = 0;
    const auto [end, error] = std::from_chars(pidText->data(), pidText->data() + pidText->size(), pid);
    if (error != std::errc() || end != pidText->data() + pidText->size())
        return std::nullopt;
    return pid;
}

std::optional<std::string> ListeningInodeFromSocketRow(const std::string& row, uint16_t port) {
    static const std::string ListenState = "0A";
    std::istringstream fields(row);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        return std::nullopt;
    if (state != ListenState || inode == "0")
        return std::nullopt;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    unsigned localPort = 0;
    const char* first = local.data() + colon + 1;
    const char* last = local.data() + local.size();
    const auto [end, error] = std::from_chars(first, last, localPort, 16);
    if (error != std::errc() || end != last || localPort != port)
        return std::nullopt;
    return inode;
}

} // namespace Platform
