#pragma once

#include <string>
#include <vector>

namespace Platform {

// Opens an address or a file with the user's default application (the web
// browser for web addresses). Returns false when it could not be handed over.
bool OpenAddress(const std::string& address, bool maximised);

// Starts a program with parameters without waiting for it. On Windows the
// parameters are passed as one text built by JoinParameters; elsewhere each
// parameter is one argument of the new process. `visible` selects a normal
// or a hidden window where the platform has such a notion.
bool StartProgram(const std::string& program, const std::vector<std::string>& parameters, bool visible);

// The parameters joined with single blanks, each parameter that contains a
// blank wrapped in double quotes.
std::string JoinParameters(const std::vector<std::string>& parameters);

} // namespace Platform
