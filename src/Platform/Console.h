#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Platform {

// Runs a console command line to its end and hands every line of its merged
// standard output and standard error to onLine, in order, without the line
// terminator. Returns the exit code, or -1 when the command could not be
// started (then onLine is never called).
int RunConsoleCommand(const std::string& commandLine, const std::function<void(const std::string& line)>& onLine);

// Cuts a stream of output bytes into lines at LF; a CR right before the LF
// (or at the end of the last line) is dropped. Both sides of
// RunConsoleCommand use it.
class TLineSplitter {
public:
    // Hands every line that `bytes` completes to onLine, in order.
    void Feed(std::string_view bytes, const std::function<void(const std::string& line)>& onLine);
    // Hands what is left, if anything, to onLine as a last line.
    void Finish(const std::function<void(const std::string& line)>& onLine);

private:
    std::string FPending;
};

} // namespace Platform
