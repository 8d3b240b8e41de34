#pragma once
// Where the program keeps its files. Every file location is composed from
// these functions; none of them creates anything, and each reads the
// platform's folders afresh.

#include <QString>

// The per-user application folder: the user data folder + "PagoraForQX".
QString GetAppDataPath();
QString GetConfigPath();        // GetAppDataPath + "config"
QString GetLanguagePath();      // GetAppDataPath + "language"
QString GetUpdatePath();        // GetAppDataPath + "update"
QString GetPrototypeFilePath(); // GetAppDataPath + "prototype.xml"

// Archives in the temporary folder: name + "_patch.zip" / name + "_upload.zip".
QString GetPatchZipPath(const QString& name);
QString GetUploadZipPath(const QString& name);
QString GetArchiveFolder(); // where the upload archives are
