#pragma once
// What pagora-upload writes: result lines and --list on standard output,
// progress and failures on standard error, or, with --json, one JSON object
// a line on standard output for every event.

#include <QJsonObject>
#include <QString>
#include <ostream>

class TPagoraModel;

// One line on a console: the texts of the language table may carry CR LF.
QString OneLine(QString AText);

class TUploadOutput {
public:
    TUploadOutput(std::ostream& AOut, std::ostream& AErr) : FOut(AOut), FErr(AErr) {}

    void SetJson(bool AValue) { FJson = AValue; }
    void SetQuiet(bool AValue) { FQuiet = AValue; }
    // A bar redrawn in place (a terminal) instead of one line per step.
    void SetProgressBar(bool AValue) { FProgressBar = AValue; }

    void Print(const QString& ALine);      // a line on standard output
    void PrintError(const QString& ALine); // a line on standard error
    void Emit(const QJsonObject& AEvent);  // with --json only

    // A new upload's progress starts from nothing.
    void BeginUpload();
    // The worker's progress: its stage, the stage's percent and a message
    // that replaces the stage's text. False for a stage it does not know.
    bool Progress(const QString& AStage, int APercent, const QString& AMessage);
    void EndProgressLine();

    // An upload's outcome: its key, and the prototype's web address when it succeeded.
    void Result(const QString& AKey, bool ASuccess, const QString& AAddress, const QString& AProjectID,
                const QString& APrototypeID);
    // A failure that ends the command.
    void Failure(const QString& AMessage);
    // A failed upload while watching: the watching goes on.
    void WatchFailure(const QString& AMessage);
    // The watched preview or folder stopped answering; watching stopped by the user.
    void Waiting(const QString& AText);
    void Stopped();

    // --list: the teams, the app tree and the prototypes, the chosen ones
    // marked; with --json as one document.
    void PrintTargets(TPagoraModel& AModel);

private:
    void ShowProgress(int APercent, const QString& AText, bool ANewStage);
    void DrawBar(const QString& APercent, const QString& AText);

    std::ostream& FOut;
    std::ostream& FErr;
    bool FJson = false;
    bool FQuiet = false;
    bool FProgressBar = false;

    // Progress shown so far: the bar never moves back during one upload.
    QString FStage;
    int FShownPercent = 0;
    int FPrintedTens = -1;
    int FCurrentPollingTime = 0;
    bool FBarDrawn = false;
    qsizetype FBarLength = 0; // of the bar line last drawn
};
