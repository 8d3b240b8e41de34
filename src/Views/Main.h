#pragma once
// The main upload view: which preview was found, where the upload goes, and
// the start button. The main window creates it after a sign-in and destroys
// it at sign-out.

#include "Model/PagoraTypes.h"

#include <QList>
#include <QWidget>
#include <functional>

class TFrame_Main : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Main(QWidget* owner);
    ~TFrame_Main() override;

    // Asks the service for a newer version; with AOpenPage the update view
    // opens even when there is nothing to install.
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

    void SetOnStartUploadEvent(std::function<void()> AValue) { FOnStartUploadEvent = std::move(AValue); }
    void SetOnEndUploadEvent(std::function<void()> AValue) { FOnEndUploadEvent = std::move(AValue); }
    void SetOnSelectPreview(std::function<void()> AValue) { FOnSelectPreview = std::move(AValue); }
    void SetOnCheckPreivew(std::function<void()> AValue) { FOnCheckPreview = std::move(AValue); }
    void SetOnUpdateClose(std::function<void(TPluginUpdateType, const QString&)> AValue) {
        FOnUpdateClose = std::move(AValue);
    }

private:
    void LoadTeamProjectInfo();

    QWidget* FRect_Background;
    QWidget* FRect_NoPreview;
    QWidget* FLay_Upload;
    QString FPort = QStringLiteral("32767");
    QString FFileName;
    TPluginUpdateType FUpdateType = utNone;
    QString FDownloadURL;
    std::function<void()> FOnStartUploadEvent;
    std::function<void()> FOnEndUploadEvent;
    std::function<void()> FOnSelectPreview;
    std::function<void()> FOnCheckPreview;
    std::function<void(TPluginUpdateType, const QString&)> FOnUpdateClose;
};
