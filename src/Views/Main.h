#pragma once
// The main upload view: which preview was found, which project and
// prototype of the current team the upload goes to, and the start button.
// Pressing it creates the prototype if needed and runs one upload, whose
// stages and percentages take the button's place. Around it: the settings
// menu, team switching, the preview choice list, the update check and short
// notices. The main window creates it after a sign-in and destroys it at
// sign-out.

#include "Model/PagoraTypes.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_Main;
}

class QLabel;
class TAxureWorker;
class TClickRect;

class TFrame_Main : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Main(QWidget* owner);
    ~TFrame_Main() override;

    // Asks the service for a newer version; with AOpenPage the download page
    // opens when there is nothing to install.
    void CheckUpdate(bool AOpenPage);
    // Whether the watched preview server answers.
    void PreviewStateChange(bool AIsPreview);
    // Offers the previews found; the choice becomes the current preview.
    void ShowPreviewList(const QList<TPreviewInfo>& AList);
    // Shows the current preview's name.
    void SetPreviewFileName();

    const QString& Port() const { return FPort; }
    void SetPort(const QString& AValue) { FPort = AValue; }
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& AValue);
    bool IsNoPreviewShown() const;
    TPluginUpdateType UpdateType() const { return FUpdateType; }
    // The teams and projects have been loaded at least once.
    bool IsWorkspaceLoaded() const { return FWorkspaceLoaded; }

    void SetOnStartUploadEvent(std::function<void()> AValue) { FOnStartUploadEvent = std::move(AValue); }
    void SetOnEndUploadEvent(std::function<void()> AValue) { FOnEndUploadEvent = std::move(AValue); }
    void SetOnSelectPreview(std::function<void()> AValue) { FOnSelectPreview = std::move(AValue); }
    void SetOnCheckPreivew(std::function<void()> AValue) { FOnCheckPreview = std::move(AValue); }
    // Called once another language is loaded: the window builds its views anew.
    void SetOnLanguageChange(std::function<void()> AValue) { FOnLanguageChange = std::move(AValue); }
    void SetOnUpdateClose(std::function<void(TPluginUpdateType, const QString&)> AValue) {
        FOnUpdateClose = std::move(AValue);
    }

    // What a stage report shows: the percentage on the bar and the text.
    struct TStageDisplay {
        int Percent;
        QString Text;
    };
    // Raises "UnKnown Error." for a stage it does not know. Polling reports
    // advance the dots of the polling text.
    TStageDisplay StageDisplay(const QString& AStage, int APercent, const QString& AMessage);
    // "<web site>/app/<project>/prototype/<prototype>"
    static QString PrototypeWebPage();

    // Shows a stage on the progress box; the bar never moves back.
    void ShowProgress(int APercent, const QString& AText, const QString& AStage);
    // Makes the project current, without a prototype (none: nothing happens).
    void SelectProject(TPagoraLvProject* AProject);
    // Makes the prototype current (none: nothing happens).
    void SelectPrototype(TPagoraPrototype* APrototype);

    // Opens the settings menu below the settings image.
    void Img_SettingClick();
    QWidget* SettingMenu() const { return FPop_Setting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetTexts();
    void SetAccessibleNames();
    void SetUpHandlers();
    void SetUpSettingMenu();
    void SetUpOverlays();

    void LoadTeamProjectInfo();
    void RefreshProjectInfo();
    void DoLoadPrototypes();
    void RefreshPrototypeInfo();
    void SetBoxText(QLabel* ALabel, const QString& AText, bool AChosen);

    void Btn_StartClick();
    void DoStartAxureWorker();
    void OnWorkerStart();
    void OnWorkerProgress(const QString& AStage, int APercent, const QString& AMessage);
    void OnWorkerEnd(const QString& AKey);
    void OnWorkerError(const QString& AMessage);
    void FinishWorker();
    void DoEndUploadEvent(const QString& AKeyOrMessage);
    void ShowAlertHint(const QString& AText);

    void Rect_ProjectClick();
    void Rect_DocClick();
    void OnNewProject(const QString& AParentID, const QString& APath);
    void OnNewPrototype();
    void Img_ChangePreviewClick();
    void Img_PreviewHelpClick();
    void Img_RefreshClick();
    void Rect_ChangeTeamClick();
    void Rect_LogoutClick();
    void Rect_TutorialClick();
    void Rect_HomepageClick();
    void Rect_ClearClick();
    void Rect_LanguageClick();
    void SelectLanguage(const QString& ALanguageKey);
    void Lab_ProjectClick();
    void Lab_VersionClick();
    void Img_UpdateClick();

    void ApplyUpdateInfo(TPluginUpdateType AType, const QString& AURL, bool AOpenPage);
    void ShowUpdateView(bool ADownloadNow);
    void SelectTeam(const TTeam& ATeam);

    std::unique_ptr<Ui::TFrame_Main> FUi;
    QWidget* FLay_Upload_Front = nullptr;
    QWidget* FSpaceUnderStart = nullptr;
    QWidget* FRect_NoUpload = nullptr;
    QLabel* FLab_NoUploadHint = nullptr;
    QWidget* FPop_Setting = nullptr;
    QPointer<TAxureWorker> FWorker;

    QString FPort = QStringLiteral("32767");
    QString FFileName;
    TPluginUpdateType FUpdateType = utNone;
    QString FDownloadURL;
    int FCurrentPollingTime = 0;
    bool FWorkspaceLoaded = false;
    // The chosen project's prototypes are on their way: which one was
    // chosen last is not known yet, and a start now would create another.
    bool FPrototypesLoading = false;
    std::function<void()> FOnStartUploadEvent;
    std::function<void()> FOnEndUploadEvent;
    std::function<void()> FOnSelectPreview;
    std::function<void()> FOnCheckPreview;
    std::function<void()> FOnLanguageChange;
    std::function<void(TPluginUpdateType, const QString&)> FOnUpdateClose;
};
