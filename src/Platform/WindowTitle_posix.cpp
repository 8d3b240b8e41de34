/*
 * Produces, outside Windows, the same lines the Windows tools print, so one reader serves both.
 * The socket line is built from ListeningProcessId. Window titles come from running xprop once for
 * the root window's client list, then once per window for its owner process and name. The xprop
 * readers pass each output line through XpropValue, which matches the property name and cuts at
 * the separator; Trim, IsWindowId and Unquote then check and clean the value.
 */
#include "Platform/WindowTitle.h"

#include "Platform/Console.h"
#include "Platform/PortProcess.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace Platform {

namespace {

// The value part of an xprop line for `property` ("NAME(TYPE) = value" or
// "NAME(TYPE): value"), or nothing when the line is about another property.
std::optional<std::string_view> XpropValue(std::string_view line, std::string_view property, std::string_view sep) {
    // A prefix match only: the next check rejects a line whose name merely begins with the
    // property's name.
    if (line.substr(0, property.size()) != property)
        return std::nullopt;
    const std::string_view rest = line.substr(property.size());
    if (!rest.empty() && rest.front() != '(' && rest.front() != ':' && rest.front() != ' ')
        return std::nullopt; // a longer name that starts the same
    // For "_NET_WM_PID(CARDINAL) = 4242" and the separator " = ", the value returned is "4242".
    const std::size_t at = rest.find(sep);
    if (at == std::string_view::npos)
        return std::nullopt; // "NAME:  not found."
    return rest.substr(at + sep.size());
}

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // Example: " 0x1a " gives first = 1 and last = 4, so 4 characters are kept, "0x1a".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsWindowId(std::string_view id) {
    // At least one hex digit must follow "0x"; pieces that fail are dropped without a trace.
    return id.size() > 2 && id.substr(0, 2) == "0x" &&
           id.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// xprop quotes a text and escapes '"', '\', control characters and, outside
// a UTF-8 locale, every byte above 127 (as \ooo).
std::optional<std::string> Unquote(std::string_view value) {
    if (value.empty() || value.front() != '"')
        return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"')
            return text;
        // A backslash that is the last character is kept as it is.
        if (c != '\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const char next = value[++i];
        if (IsOctal(next)) {
            int code = 0;
            std::size_t digits = 0;
            // Reads up to three octal digits, e.g. "\101" gives 1*64 + 0*8 + 1 = 65. The loop
            // leaves i one past the last digit, so the step back lets the outer ++i land on the
            // next character.
            for (; digits < 3 && i < value.size() && IsOctal(value[i]); ++digits, ++i)
                code = code * 8 + (value[i] - '0');
            --i;
            // Three octal digits can reach 511, so only the low byte is kept.
            text += static_cast<char>(code & 0xFF);
        } else if (next == 'n') {
            text += '\n';
        } else if (next == 't') {
            text += '\t';
        } else {
            text += next;
        }
    }
    return std::nullopt; // no closing quote
}

} // namespace

std::vector<std::string> XpropWindowIds(const std::string& line, const std::string& property) {
    std::vector<std::string> ids;
    // The ids follow "# "; "0x1a00003, 0x2c00007" is split at the commas into two ids.
    const auto value = XpropValue(line, property, "# ");
    if (!value)
        return ids;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view id = Trim(rest.substr(0, comma));
        if (IsWindowId(id))
            ids.emplace_back(id);
        // Without a further comma the last piece has been taken, and the loop ends.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return ids;
}

std::optional<int64_t> XpropNumber(const std::string& line, const std::string& property) {
    const auto value = XpropValue(line, property, " = ");
    if (!value)
        return std::nullopt;
    // Only the first number of a comma list counts. from_chars must consume the whole text, so
    // "42x" or an empty value gives nothing.
    const std::string_view text = Trim(value->substr(0, value->find(',')));
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

std::optional<std::string> XpropText(const std::string& line, const std::string& property) {
    const auto value = XpropValue(line, property, " = ");
    if (!value)
        return std::nullopt;
    return Unquote(Trim(*value));
}

bool ListeningSocketLines(uint16_t port, const TLineProc& onLine) {
    // Only the process that ListeningProcessId finds is reported. With none, the listing still
    // succeeds with no line.
    const std::optional<int64_t> pid = ListeningProcessId(port);
    if (pid) {
        // Only the local address's port and the process id are read from it.
        onLine("  TCP    0.0.0.0:" + std::to_string(port) + "    0.0.0.0:0    LISTENING    " + std::to_string(*pid));
    }
    return true;
}

bool MainWindowTitleLines(int64_t pid, const TLineProc& onLine) {
    const char* display = std::getenv("DISPLAY");
    // With no display there are no windows to read: success with no line.
    if (!display || !*display)
        return true;
    // The managed top-level windows; without xprop (or a window manager)
    // the list is empty.
    std::vector<std::string> windows;
    const int listed = RunConsoleCommand("xprop -root _NET_CLIENT_LIST 2>/dev/null", [&](const std::string& line) {
        for (std::string& id : XpropWindowIds(line, "_NET_CLIENT_LIST"))
            windows.push_back(std::move(id));
    });
    // -1 means the command could not be run at all. xprop's own errors go to /dev/null and only
    // leave the list empty.
    if (listed == -1)
        return false;
    for (const std::string& window : windows) {
        std::optional<int64_t> owner;
        std::optional<std::string> title;
        RunConsoleCommand("xprop -id " + window + " _NET_WM_PID _NET_WM_NAME 2>/dev/null",
                          [&](const std::string& line) {
                              // One xprop call prints both properties, so each line is offered to
                              // both readers, and the first match of each is kept.
                              if (!owner)
                                  owner = XpropNumber(line, "_NET_WM_PID");
                              if (!title)
                                  title = XpropText(line, "_NET_WM_NAME");
                          });
        // A window without a readable owner or name is skipped; one process may yield several
        // title lines.
        if (owner == pid && title)
            onLine(*title);
    }
    return true;
}

} // namespace Platform
