#include "AppFolders/AppFolders.h"

#include "Korvel/SystemUtils.h"
#include "Platform/Folders.h"

namespace {

// Plain concatenation with the platform's separator: nothing is normalised,
// so a temporary folder that already ends in a separator gives two in a row.
QString Join(const QString& folder, const QString& name) {
    return folder + QString::fromLatin1(Platform::PathSeparator()) + name;
}

} // namespace

QString GetAppDataPath() { return Join(Korvel::PathToText(Platform::UserDataFolder()), QStringLiteral("PagoraForQX")); }

QString GetConfigPath() { return Join(GetAppDataPath(), QStringLiteral("config")); }

QString GetLanguagePath() { return Join(GetAppDataPath(), QStringLiteral("language")); }

QString GetUpdatePath() { return Join(GetAppDataPath(), QStringLiteral("update")); }

QString GetPrototypeFilePath() { return Join(GetAppDataPath(), QStringLiteral("prototype.xml")); }

QString GetArchiveFolder() { return Korvel::PathToText(Platform::TempFolder()); }

QString GetPatchZipPath(const QString& name) {
    return Join(GetArchiveFolder(), name + QStringLiteral("_patch.zip"));
}

QString GetUploadZipPath(const QString& name) {
    return Join(GetArchiveFolder(), name + QStringLiteral("_upload.zip"));
}
