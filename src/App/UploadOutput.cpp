/*
 * Writes what the upload command reports: result lines, the --list output and JSON events go to
 * standard output, while progress and failures go to standard error. Progress maps each stage's
 * own percent into one overall percent. ShowProgress keeps that percent from falling during an
 * upload and shows it as a JSON event, as a bar redrawn in place, or as a text line whenever the
 * tens digit rises. BeginUpload resets that state for each upload, and EndProgressLine ends a
 * drawn bar's row before other text goes to standard error. The --list part prints the model's
 * teams, app tree and prototypes as text or as one JSON document.
 */
#include "App/UploadOutput.h"

#include "Language/MessageID.h"
#include "Model/Pagora.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

// The stage names the worker passes to Progress; any other name makes Progress return false and
// show nothing.
const QString StageChecking = QStringLiteral("stage_checking");
const QString StageResource = QStringLiteral("stage_resource");
const QString StageUpload = QStringLiteral("stage_upload");
const QString StagePolling = QStringLiteral("stage_polling");

// The number of cells in the bar, each standing for a little over 3 percent.
constexpr int BarWidth = 30;
// The longest message beside the bar; a longer one is cut to 37 characters plus "...".
constexpr qsizetype BarTextLength = 40;

QJsonObject Event(const QString& AName) {
    return {{QStringLiteral("event"), AName}};
}

QJsonObject Event(const QString& AName, const QString& AMessage) {
    return {{QStringLiteral("event"), AName}, {QStringLiteral("message"), AMessage}};
}

} // namespace

QString OneLine(QString AText) {
    // Only CR LF pairs become spaces.
    return AText.replace(QLatin1String("\r\n"), QLatin1String(" "));
}

void TUploadOutput::Print(const QString& ALine) {
    // Flushed after every line, so a script reading the pipe sees each line as soon as it is
    // written.
    FOut << ALine.toStdString() << '\n' << std::flush;
}

void TUploadOutput::PrintError(const QString& ALine) {
    FErr << ALine.toStdString() << '\n' << std::flush;
}

void TUploadOutput::Emit(const QJsonObject& AEvent) {
    // A no-op without --json, so callers emit events without checking the mode themselves.
    if (FJson)
        FOut << QJsonDocument(AEvent).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
}

void TUploadOutput::BeginUpload() {
    FStage.clear();
    FShownPercent = 0;
    // -1 so the very first line, at 0%, still prints, because its tens digit 0 is above -1.
    FPrintedTens = -1;
    FCurrentPollingTime = 0;
}

bool TUploadOutput::Progress(const QString& AStage, int APercent, const QString& AMessage) {
    // Integer arithmetic: the exact truncation of percent x 0.3, 0.39, 0.29.
    QString text;
    // Checking gives 0 to 30, files 30 to 69, upload 70 to 99 and polling stays at 99: upload at
    // 50% shows 70 + 50 * 29 / 100 = 84.
    int shown = 0;
    if (AStage == StageChecking) {
        text = LumiMessage(msgCheckingNeedUpdate);
        shown = APercent * 30 / 100;
    } else if (AStage == StageResource) {
        text = LumiMessage(msgGettingFiles);
        shown = 30 + APercent * 39 / 100;
    } else if (AStage == StageUpload) {
        text = LumiMessage(msgUploading);
        shown = 70 + APercent * 29 / 100;
    } else if (AStage == StagePolling) {
        // The dots cycle from one to three on each polling call, so the line visibly changes while
        // the percent stays at 99.
        text = LumiMessage(msgPollingHint) + QString(FCurrentPollingTime % 3 + 1, QLatin1Char('.'));
        ++FCurrentPollingTime;
        shown = 99;
    } else {
        return false;
    }
    if (!AMessage.isEmpty())
        text = AMessage;
    // Compared before FStage is overwritten; a new stage is shown even when its percent is not
    // higher.
    const bool newStage = AStage != FStage;
    FStage = AStage;
    ShowProgress(shown, OneLine(text), newStage);
    return true;
}

void TUploadOutput::ShowProgress(int APercent, const QString& AText, bool ANewStage) {
    // Quiet also silences JSON progress events, though not the other events.
    if (FQuiet)
        return;
    const int before = FShownPercent;
    // The shown percent only rises within an upload: 84 followed by a reported 80 still shows 84.
    FShownPercent = std::max(FShownPercent, APercent);
    if (FJson) {
        // JSON progress is emitted on a stage change or a rise, not for a repeated percent.
        if (ANewStage || FShownPercent > before)
            Emit({{QStringLiteral("event"), QStringLiteral("progress")},
                  {QStringLiteral("stage"), FStage},
                  {QStringLiteral("percent"), FShownPercent},
                  {QStringLiteral("message"), AText}});
        return;
    }
    // Right-aligned in three characters: "  5%", " 84%", "100%".
    const QString percent = QStringLiteral("%1%").arg(FShownPercent, 3);
    if (FProgressBar)
        return DrawBar(percent, AText);
    const int tens = FShownPercent / 10;
    // Text lines appear only when the tens digit grows or the stage changes: 15 prints, 19 does
    // not, 22 does.
    if (!ANewStage && tens <= FPrintedTens)
        return;
    FPrintedTens = tens;
    PrintError(percent + QLatin1Char(' ') + AText);
}

void TUploadOutput::DrawBar(const QString& APercent, const QString& AText) {
    // Short enough not to wrap on a narrow terminal: \r returns to the start of the row only.
    const QString text = AText.size() > BarTextLength ? AText.left(BarTextLength - 3) + QStringLiteral("...") : AText;
    // 50% fills 50 * 30 / 100 = 15 cells with '#' and leaves 15 as '-'.
    const int filled = std::clamp(FShownPercent, 0, 100) * BarWidth / 100;
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('-')) +
                   QStringLiteral("] ") + APercent + QLatin1Char(' ') + text;
    // Blanks over the rest of a longer earlier line.
    const qsizetype length = line.size();
    // Pads a row shorter than the last one with blanks: after a 70-character row, a 60-character
    // row gets 10 blanks.
    if (length < FBarLength)
        line += QString(FBarLength - length, QLatin1Char(' '));
    FBarLength = length;
    // Without a newline, so the next draw starts at the row's beginning and overwrites it.
    FErr << '\r' << line.toStdString() << std::flush;
    FBarDrawn = true;
}

void TUploadOutput::EndProgressLine() {
    if (!FBarDrawn)
        return;
    // Moves past the bar's row so later text on standard error does not overwrite it.
    FErr << '\n' << std::flush;
    FBarDrawn = false;
    FBarLength = 0;
}

void TUploadOutput::Result(const QString& AKey, bool ASuccess, const QString& AAddress, const QString& AProjectID,
                           const QString& APrototypeID) {
    // Text mode prints only the key on failure and the key and address on success.
    if (!FJson)
        return Print(ASuccess ? AKey + QLatin1Char(' ') + AAddress : AKey);
    QJsonObject result{{QStringLiteral("event"), QStringLiteral("result")},
                       {QStringLiteral("result"), AKey},
                       {QStringLiteral("project"), AProjectID},
                       {QStringLiteral("prototype"), APrototypeID}};
    // The url key appears only on success; project and prototype are present either way.
    if (ASuccess)
        result.insert(QStringLiteral("url"), AAddress);
    Emit(result);
}

void TUploadOutput::Failure(const QString& AMessage) {
    EndProgressLine();
    Emit(Event(QStringLiteral("error"), AMessage));
    QString text = AMessage;
    // CR LF becomes a plain line break, so a multi-line message keeps its lines on the console.
    PrintError(text.replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void TUploadOutput::WatchFailure(const QString& AMessage) {
    Emit(Event(QStringLiteral("error"), AMessage));
    PrintError(AMessage);
}

void TUploadOutput::Waiting(const QString& AText) {
    // Emitted even with --quiet; only the text line depends on quiet.
    Emit(Event(QStringLiteral("waiting"), AText));
    if (!FJson && !FQuiet)
        PrintError(AText);
}

void TUploadOutput::Stopped() {
    Emit(Event(QStringLiteral("stopped")));
    if (!FJson && !FQuiet)
        PrintError(QStringLiteral("Stopped."));
}

// ---------------------------------------------------------------- --list

namespace {

void PrintProjects(TUploadOutput& AOutput, const TPagoraModel& AModel,
                   const std::vector<std::unique_ptr<TPagoraLvProject>>& AList, int ADepth) {
    for (const auto& node : AList) {
        // Two spaces of indent for each level: the top level, at depth 1, is indented by two.
        QString line = QString(ADepth * 2, QLatin1Char(' ')) + node->ID + QStringLiteral("  ") + node->Name;
        // App sets are never marked as chosen; only apps are compared with the current one.
        if (node->IsAppSet)
            line += QStringLiteral("  [app set]");
        else if (node->ID == AModel.CurrentProject().ID)
            line += QStringLiteral("  (chosen)");
        AOutput.Print(line);
        // Goes into each node's AppSets with one more level of indent; an empty list prints
        // nothing.
        PrintProjects(AOutput, AModel, node->AppSets, ADepth + 1);
    }
}

QJsonArray ProjectsJson(const TPagoraModel& AModel, const std::vector<std::unique_ptr<TPagoraLvProject>>& AList) {
    QJsonArray projects;
    for (const auto& node : AList) {
        QJsonObject project{{QStringLiteral("id"), node->ID}, {QStringLiteral("name"), node->Name}};
        if (node->IsAppSet) {
            project[QStringLiteral("type")] = QStringLiteral("app set");
            // An app set carries its children instead of a chosen flag, so the JSON tree mirrors
            // the text tree.
            project[QStringLiteral("children")] = ProjectsJson(AModel, node->AppSets);
        } else {
            project[QStringLiteral("type")] = QStringLiteral("app");
            project[QStringLiteral("chosen")] = node->ID == AModel.CurrentProject().ID;
        }
        projects.append(project);
    }
    return projects;
}

// What --list prints, as one document: the chosen app's prototypes, like
// the text, since each app's list is a request of its own.
QJsonObject TargetsJson(TPagoraModel& AModel) {
    QJsonArray teams;
    for (const TTeam& team : AModel.TeamList())
        teams.append(QJsonObject{{QStringLiteral("id"), team.ID},
                                 {QStringLiteral("name"), team.Name},
                                 {QStringLiteral("chosen"), team.ID == AModel.CurrentTeam.ID}});
    // With no app chosen, the prototypes array stays empty and "app" is null.
    const QString appID = AModel.CurrentProject().ID;
    QJsonArray prototypes;
    for (const auto& prototype : AModel.PrototypeList())
        if (!appID.isEmpty())
            prototypes.append(QJsonObject{{QStringLiteral("id"), prototype->ID},
                                          {QStringLiteral("name"), prototype->Name},
                                          {QStringLiteral("chosen"), prototype->ID == AModel.CurrentPrototype().ID}});
    return {{QStringLiteral("teams"), teams},
            {QStringLiteral("team"), AModel.CurrentTeam.ID},
            {QStringLiteral("apps"), ProjectsJson(AModel, AModel.ProjectList())},
            {QStringLiteral("app"), appID.isEmpty() ? QJsonValue() : QJsonValue(appID)},
            {QStringLiteral("prototypes"), prototypes}};
}

} // namespace

void TUploadOutput::PrintTargets(TPagoraModel& AModel) {
    if (FJson) {
        // --json prints the whole --list as one indented document instead of one event per line.
        FOut << QJsonDocument(TargetsJson(AModel)).toJson(QJsonDocument::Indented).toStdString() << std::flush;
        return;
    }
    const QLatin1String chosen("  (chosen)");
    Print(QStringLiteral("Teams:"));
    for (const TTeam& team : AModel.TeamList())
        Print(QStringLiteral("  %1  %2").arg(team.ID, team.Name) +
              (team.ID == AModel.CurrentTeam.ID ? chosen : QLatin1String()));
    Print(QStringLiteral("Apps of the team %1 (app sets marked [app set]):").arg(AModel.CurrentTeam.ID));
    // "(none)" is printed before the tree, which prints nothing for an empty list.
    if (AModel.ProjectList().empty())
        Print(QStringLiteral("  (none)"));
    PrintProjects(*this, AModel, AModel.ProjectList(), 1);
    const QString appID = AModel.CurrentProject().ID;
    // Without a chosen app, no prototype list is printed, only a hint to pass --project.
    if (appID.isEmpty()) {
        Print(QStringLiteral("Prototypes: no app chosen; choose one with --project ID."));
        return;
    }
    Print(QStringLiteral("Prototypes of the app %1:").arg(appID));
    if (AModel.PrototypeList().empty())
        Print(QStringLiteral("  (none)"));
    for (const auto& prototype : AModel.PrototypeList())
        Print(QStringLiteral("  %1  %2").arg(prototype->ID, prototype->Name) +
              (prototype->ID == AModel.CurrentPrototype().ID ? chosen : QLatin1String()));
}
