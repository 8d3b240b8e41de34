#pragma once

#include <filesystem>
#include <string>

namespace Platform {

// Writes the file's data through to the disk, so that a file renamed into
// place is complete after a crash. False when the file cannot be reached.
bool SyncFileToDisk(const std::filesystem::path& path);

// Starts writing that part of a file open for writing (its descriptor) out to
// the disk and returns at once, so that syncing the file later finds little
// left to write. Only where the system offers it (Linux); elsewhere nothing.
void StartWritingOut(int descriptor, long long offset, long long length);

// Moves a finished file over its destination in one step: whoever reads the
// destination sees the old file or the new one, never a part. The
// destination's folder must be the source's (a rename, not a copy). Empty on
// success, else the system's reason in UTF-8.
std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace Platform
