#include "App/Applications.h"
#include "App/Leftovers.h"
#include "App/ProgramVersion.h"

#include "Korvel/Logger.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Platform/NamedLock.h"
#include "Views/Form/FormMain.h"
#include "Views/FormLanguageStringError.h"

#include <QApplication>
#include <memory>

namespace {

const char* const SingleInstanceLockName = "Lumivex_Pagora_7C41B2E9-58D0-4A6F-9E13-2B8D5F07A4C6";

// Held from the single-instance check until the process ends; the operating
// system releases it when the process dies in any other way.
Platform::TNamedLock& SingleInstanceLock() {
    static Platform::TNamedLock lock;
    return lock;
}

// Any outcome but "another holder" counts as first instance: a lock that
// cannot be created at all leaves the program running unprotected.
bool IsFirstInstance() { return SingleInstanceLock().Create(SingleInstanceLockName) != Platform::TLockResult::AlreadyExists; }

void RunMainWindow() {
    auto mainWindow = std::make_unique<TForm_Main>();
    mainWindow->show();
    QApplication::exec();
    // Workers are cancelled and joined while every object they may use
    // still exists; hand-overs that are still queued are dropped.
    Korvel::TThreadRegistry::Default().Shutdown();
}

} // namespace

void StartApplication() {
    Korvel::TLogger::GetInstance()->Info(QStringLiteral("application start."));
    LogVersions();
    RemoveLeftoversOfKilledRuns();
    InstallLanguageErrorView(std::make_unique<TWidgetLanguageErrorView>());
    if (!LanguageManager().LoadStartLanguage()) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
        return;
    }
    if (!IsFirstInstance())
        return;
    RunMainWindow();
}
