/*
 * Gives the paths of the four state files, account to language choice, to
 * Korvel::RemoveAbandonedParts in one call.
 */
#include "App/Leftovers.h"

#include "AppFolders/AppFolders.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageLoaders.h"
#include "Model/AppOptions.h"
#include "Model/UserManager.h"

void RemoveLeftoversOfKilledRuns() {
    Korvel::RemoveAbandonedParts(
        {TUserProfile::FilePath(), TAppOptions::FilePath(), GetPrototypeFilePath(), TLanguageConfig::FileName()});
}
