/*
 * Writes one info line that puts PAGORA_VERSION from the build and TPagoraModel::ClientVersion,
 * read as Latin-1, into its two placeholders.
 */
#include "App/ProgramVersion.h"

#include "App/Version.h"
#include "Korvel/Logger.h"
#include "Model/Pagora.h"

void LogVersions() {
    Korvel::TLogger::GetInstance()->Info(QStringLiteral("program version %1, client version %2.")
                                             .arg(QStringLiteral(PAGORA_VERSION),
                                                  QLatin1String(TPagoraModel::ClientVersion)));
}
