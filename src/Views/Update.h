#pragma once
// The update view: downloads the installer of a newer version into the
// update folder and hands its path back. A forced update first asks the user
// to update; any other update starts downloading at once. The opener lays it
// over the whole window and destroys it.

#include "Model/PagoraTypes.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_Update;
}

namespace Korvel {
class TFileDownloader;
}

class TFrame_Update : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Update(QWidget* owner);
    ~TFrame_Update() override;

    // utForce shows the panel that asks for the update; any other type the progress.
    void SetUpdateType(TPluginUpdateType AType);
    TPluginUpdateType UpdateType() const { return FUpdateType; }
    void SetURL(const QString& AURL) { FURL = AURL; }
    const QString& URL() const { return FURL; }
    // Where the installer is (or goes); set when a download starts.
    const QString& SavePath() const { return FSavePath; }
    // Downloads the installer, or reports the one already in the update
    // folder at once. Without an address it does nothing.
    void StartDownload();
    bool IsDownloading() const { return FDownloader != nullptr; }

    // The user gave up a non-forced update.
    void SetOnCancel(std::function<void()> AValue) { FOnCancel = std::move(AValue); }
    // The user closed a forced update.
    void SetOnClose(std::function<void()> AValue) { FOnClose = std::move(AValue); }
    // The installer is on disk at that path.
    void SetOnDownloadComplete(std::function<void(const QString& path)> AValue) {
        FOnDownloadComplete = std::move(AValue);
    }

    // The installer's file name: the last segment of the address's path,
    // without query or fragment. Empty when the address names no file.
    static QString InstallerFileName(const QString& AURL);

private:
    void Btn_UpdateClick();
    void Btn_CancelClick();
    void Img_CloseClick();

    void ShowForce(bool AForce);
    void ShowProgress(int APercent);
    void StartDownloader();
    void CancelDownload();
    void DownloadComplete(const QString& APath);
    void DownloadFailed();

    std::unique_ptr<Ui::TFrame_Update> FUi;
    TPluginUpdateType FUpdateType = utNone;
    QString FURL;
    QString FSavePath;
    // The running download, dropped in its final callback or when cancelled:
    // while set, the downloader is alive.
    Korvel::TFileDownloader* FDownloader = nullptr;
    std::function<void()> FOnCancel;
    std::function<void()> FOnClose;
    std::function<void(const QString&)> FOnDownloadComplete;
};
