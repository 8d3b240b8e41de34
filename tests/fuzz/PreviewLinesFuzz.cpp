// What the preview discovery reads is outside input: the output of the
// console commands (the listening-socket listing, the window-title lookups
// of both systems: netstat and PowerShell lines, xprop lines), the rows of
// the kernel's socket table and the start page a preview serves. Any bytes
// must read without crashing, and what is found keeps the rules every
// reader states.
//
// The first two input bytes are the port asked about, the rest the output.
// It is cut into lines in chunks whose sizes come from the output itself,
// which must give the same lines as one piece.
#include "Axure/PreviewManager.h"
#include "Platform/Console.h"
#include "Platform/PortProcess.h"
#include "Platform/WindowTitle.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> Lines(std::string_view output, bool chunked) {
    std::vector<std::string> lines;
    const auto onLine = [&](const std::string& line) { lines.push_back(line); };
    Platform::TLineSplitter splitter;
    if (!chunked) {
        splitter.Feed(output, onLine);
    } else {
        size_t at = 0;
        while (at < output.size()) {
            const size_t piece = 1 + static_cast<unsigned char>(output[at]) % 7;
            splitter.Feed(output.substr(at, piece), onLine);
            at += piece;
        }
    }
    splitter.Finish(onLine);
    return lines;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void ReadLine(const std::string& line, uint16_t port) {
    if (line.find('\n') != std::string::npos || (!line.empty() && line.back() == '\r'))
        std::abort();

    // netstat (Windows, and the line the other systems make from the socket table).
    if (const std::optional<int64_t> pid = Platform::ListeningPidFromNetstatLine(line, port)) {
        std::string protocol, local;
        std::istringstream fields(line);
        fields >> protocol >> local;
        if (*pid < 0 || line.find("LISTENING") == std::string::npos || !EndsWith(local, ":" + std::to_string(port)))
            std::abort();
    }
    const QString text = QString::fromStdString(line);
    const QString pid = PreviewText::ProcessIdInSocketLine(text, port);
    if (!pid.isEmpty() && pid.toLongLong() < 0)
        std::abort();

    // The window title: a PowerShell line or an xprop title.
    if (const std::optional<QString> name = PreviewText::NameInTitleLine(text))
        if (!text.contains(QLatin1String("Axure")) || !text.startsWith(*name))
            std::abort();

    // xprop.
    for (const std::string& id : Platform::XpropWindowIds(line, "_NET_CLIENT_LIST"))
        if (id.size() < 3 || id.compare(0, 2, "0x") != 0)
            std::abort();
    Platform::XpropNumber(line, "_NET_WM_PID");
    if (const std::optional<std::string> title = Platform::XpropText(line, "_NET_WM_NAME"))
        if (title->size() > line.size())
            std::abort();

    // The kernel's socket table.
    if (const std::optional<std::string> inode = Platform::ListeningInodeFromSocketRow(line, port))
        if (inode->empty() || *inode == "0" || line.find(*inode) == std::string::npos)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint16_t port = uint16_t(data[0] << 8 | data[1]);
    const std::string_view output(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<std::string> lines = Lines(output, false);
    if (Lines(output, true) != lines)
        std::abort();
    for (const std::string& line : lines)
        ReadLine(line, port);

    // The start page a preview serves.
    const QString page = QString::fromUtf8(output.data(), qsizetype(output.size()));
    if (const std::optional<QString> name = PreviewText::NameInStartPage(page))
        if (!page.contains(*name))
            std::abort();
    return 0;
}
