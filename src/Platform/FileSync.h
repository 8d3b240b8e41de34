#pragma once

#include <filesystem>

namespace Platform {

// Writes the file's data through to the disk, so that a file renamed into
// place is complete after a crash. False when the file cannot be reached.
bool SyncFileToDisk(const std::filesystem::path& path);

} // namespace Platform
