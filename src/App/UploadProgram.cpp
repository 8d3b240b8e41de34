/*
 * Runs the upload program: it creates the Qt application, loads the built-in language table and
 * the shared options, and runs the command on the event loop. The command's exit code is returned.
 * Signals only set a flag, which a timer checks every 100 ms. After the loop ends, worker threads
 * are shut down before the shared objects are freed.
 */
#include "App/UploadProgram.h"

#include "App/Leftovers.h"
#include "App/ProgramVersion.h"
#include "App/UploadCommand.h"
#include "App/Version.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define PAGORA_ISATTY(stream) _isatty(_fileno(stream))
#else
#include <unistd.h>
// True only when the stream is a terminal, so a pipe or a file gets no redrawn bar.
#define PAGORA_ISATTY(stream) isatty(fileno(stream))
#endif

namespace {

// The only state the signal handler touches; the timer below reads it and clears it.
volatile std::sig_atomic_t GInterrupted = 0;

extern "C" void OnInterrupt(int) {
    GInterrupted = 1;
}

int Run(QCoreApplication& AApplication) {
    TUploadCommand command(AApplication.arguments(), std::cout, std::cerr);
    // The bar is drawn only when standard error is a terminal.
    command.SetProgressBar(PAGORA_ISATTY(stderr));
    command.SetOnFinished([](int AExitCode) { QCoreApplication::exit(AExitCode); });
    // Start runs once exec has started the event loop, so the command's callbacks already have a
    // loop to run on.
    QTimer::singleShot(0, &command, &TUploadCommand::Start);
    // Ctrl+C and SIGTERM end the command from the event loop, never from
    // inside the handler.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, &command, [&command] {
        if (GInterrupted) {
            GInterrupted = 0;
            command.Interrupt();
        }
    });
    // Polled every 100 ms, so an interrupt reaches the command within about a tenth of a second.
    interrupts.start(100);
    const int exitCode = QCoreApplication::exec();
    // Workers are cancelled and joined while everything they use still exists.
    Korvel::TThreadRegistry::Default().Shutdown();
    return exitCode;
}

} // namespace

int RunUploadProgram(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(PAGORA_VERSION));
    Korvel::UseDotDecimalSeparator();
    Korvel::TLogger::GetInstance()->Info(QStringLiteral("application start."));
    LogVersions();
    RemoveLeftoversOfKilledRuns();
    if (!LanguageManager().LoadDefaultLanguage()) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
        std::cerr << "The built-in language table cannot be loaded." << std::endl;
        // Without the language table no message can be shown, so the program stops before any
        // command runs.
        return TUploadCommand::ecFailure;
    }
    AppOptions();
    const int exitCode = Run(application);
    FreeUserManager();
    FreeAppOptions();
    FreePagoraModel();
    return exitCode;
}
