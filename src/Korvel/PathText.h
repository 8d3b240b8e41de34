#pragma once
// Conversions between the platform layer's paths and text: UTF-16 both ways,
// so that names in any script survive on every system.

#include <QString>
#include <filesystem>

namespace Korvel {

inline QString PathToText(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

inline std::filesystem::path TextToPath(const QString& text) { return std::filesystem::path(text.toStdU16String()); }

} // namespace Korvel
