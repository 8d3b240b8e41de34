// pagora-upload: the headless upload command for scripts and CI. It shares the
// application folder (account, options, cache) with the desktop program.
#include "App/UploadCommand.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define PAGORA_ISATTY(stream) _isatty(_fileno(stream))
#else
#include <unistd.h>
#define PAGORA_ISATTY(stream) isatty(fileno(stream))
#endif

namespace {

// PAGORA_UPLOAD_SERVICE points this program, and only this one, at another
// service (a stand-in on some port) than the build's configuration.
void ApplyServiceOverride() {
    QString service = qEnvironmentVariable("PAGORA_UPLOAD_SERVICE").trimmed();
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
    if (service.isEmpty())
        return;
    TPagoraModel& model = PagoraModel();
    model.SetUrls(service, service, service + QStringLiteral("/account"), service + QStringLiteral("/help"),
                  service + QStringLiteral("/company"), model.SupportEmail());
}

int Run(QCoreApplication& AApplication) {
    TUploadCommand command(AApplication.arguments(), std::cout, std::cerr);
    command.SetProgressBar(PAGORA_ISATTY(stderr));
    command.SetOnFinished([](int AExitCode) { QCoreApplication::exit(AExitCode); });
    QTimer::singleShot(0, &command, &TUploadCommand::Start);
    const int exitCode = QCoreApplication::exec();
    // Workers are cancelled and joined while everything they use still exists.
    Korvel::TThreadRegistry::Default().Shutdown();
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Korvel::UseDotDecimalSeparator();
    Korvel::TLogger::GetInstance()->Info(QStringLiteral("application start."));
    if (!LanguageManager().LoadDefaultLanguage()) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
        std::cerr << "The built-in language table cannot be loaded." << std::endl;
        return TUploadCommand::ecFailure;
    }
    AppOptions();
    ApplyServiceOverride();
    const int exitCode = Run(application);
    FreeUserManager();
    FreeAppOptions();
    FreePagoraModel();
    return exitCode;
}
