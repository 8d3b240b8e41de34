#include "App/Applications.h"
#include "App/Version.h"
#include "Korvel/SystemUtils.h"
#include "Platform/Memory.h"
#include "Views/Form/PagoraApplication.h"

int main(int argc, char** argv) {
    Platform::ReturnLargeBlocksAtOnce();
    TPagoraApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(PAGORA_VERSION));
    // The installed desktop entry, so that the desktop shows its icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("pagora"));
    Korvel::UseDotDecimalSeparator();
    StartApplication();
    return 0;
}
