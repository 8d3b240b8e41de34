#pragma once

#include <filesystem>

namespace Platform {

// The current user's per-user application data base folder: the roaming
// AppData folder on Windows, $XDG_DATA_HOME (default ~/.local/share) elsewhere.
// Read afresh on every call; empty when the system cannot tell.
std::filesystem::path UserDataFolder();

// The system's temporary folder, as the system reports it.
std::filesystem::path TempFolder();

// The user's Documents folder.
std::filesystem::path DocumentsFolder();

// The folder for per-user runtime objects such as lock files:
// $XDG_RUNTIME_DIR when set, else the temporary folder. Empty on Windows.
std::filesystem::path RuntimeFolder();

// The platform's path separator as text ("\\" on Windows, "/" elsewhere).
const char* PathSeparator();

} // namespace Platform
