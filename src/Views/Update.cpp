#include "Views/Update.h"

#include "AppFolders/AppFolders.h"
#include "Korvel/Downloader.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Form/ViewManager.h"
#include "Views/Guard.h"
#include "Views/Keyboard.h"
#include "ui_Update.h"

#include <QDir>
#include <QFileInfo>

// The close image shares the grid cell with the two panels, so that they stay
// centred in the whole view while the image sits where the window's own close
// button is.
TFrame_Update::TFrame_Update(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_Update>()) {
    FUi->setupUi(this);
    // It hides the window below it, title strip included.
    FUi->Rect_Background->setAttribute(Qt::WA_StyledBackground);
    FUi->Txt_Download->setText(LumiMessage(msgUpdateDownloading));
    FUi->Txt_Update->setText(LumiMessage(msgUpdateRequired));
    FUi->Btn_Cancel->setText(LumiMessage(msgCancel));
    FUi->Btn_Update->setText(LumiMessage(msgUpdateNow));
    Views::MakeKeyboardClickable(FUi->Img_Close, LumiMessage(msgClose));
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_Update::Img_CloseClick));
    FUi->Lay_Download->hide();
    FUi->Lay_Force->hide();
    FUi->Img_Close->raise();
    connect(FUi->Btn_Update, &QPushButton::clicked, this, Views::Guarded(this, &TFrame_Update::Btn_UpdateClick));
    connect(FUi->Btn_Cancel, &QPushButton::clicked, this, Views::Guarded(this, &TFrame_Update::Btn_CancelClick));
    connect(FUi->Img_Close, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Update::Img_CloseClick));
}

// A running download is cancelled through its owner notification (this
// object's destruction), which holds no pointer to the downloader: at
// shutdown the downloader may already be gone without having called back.
TFrame_Update::~TFrame_Update() = default;

void TFrame_Update::SetUpdateType(TPluginUpdateType AType) {
    FUpdateType = AType;
    ShowForce(AType == utForce);
}

QString TFrame_Update::InstallerFileName(const QString& AURL) {
    // A query or fragment is no part of the name, and "?" cannot be in a file name.
    qsizetype end = AURL.size();
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = AURL.indexOf(stop);
        if (at >= 0)
            end = qMin(end, at);
    }
    const QString path = Korvel::ToBackslashPath(AURL.left(end));
    const qsizetype last = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')));
    const QString name = path.mid(last + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

void TFrame_Update::StartDownload() {
    if (FURL.isEmpty())
        return;
    ShowForce(false);
    CancelDownload();
    ShowProgress(0);
    const QString name = InstallerFileName(FURL);
    if (name.isEmpty()) {
        DownloadFailed();
        return;
    }
    FSavePath = GetUpdatePath() + QDir::separator() + name;
    // The downloader writes a temporary file and gives it this name only
    // once the body is complete: a file here is a whole installer.
    if (QFileInfo(FSavePath).isFile()) {
        DownloadComplete(FSavePath);
        return;
    }
    if (!QDir().mkpath(GetUpdatePath())) {
        DownloadFailed();
        return;
    }
    StartDownloader();
}

void TFrame_Update::StartDownloader() {
    auto* downloader = new Korvel::TFileDownloader(FURL);
    downloader->SetSavePath(FSavePath);
    downloader->SetAutoRename(true);
    downloader->SetAutoRelease(true);
    downloader->SetOnProgressProc(Views::Guarded([this](int percent) { ShowProgress(percent); }));
    // A locked old installer makes the downloader choose another name.
    downloader->SetOnComplete(Views::Guarded([this](Korvel::TDownloader* sender) {
        DownloadComplete(static_cast<Korvel::TFileDownloader*>(sender)->SavePath());
    }));
    downloader->SetOnFailedProc(Views::Guarded([this] { DownloadFailed(); }));
    downloader->AddFreeNotifySelf(this);
    FDownloader = downloader;
    downloader->Start();
}

void TFrame_Update::CancelDownload() {
    if (!FDownloader)
        return;
    FDownloader->Cancel();
    FDownloader = nullptr;
}

void TFrame_Update::ShowForce(bool AForce) {
    FUi->Lay_Force->setVisible(AForce);
    FUi->Lay_Download->setVisible(!AForce);
}

void TFrame_Update::ShowProgress(int APercent) {
    FUi->Pb_Download->setValue(APercent);
    FUi->Txt_Progress->setText(QString::number(APercent) + QLatin1Char('%'));
}

// The opener may destroy this view inside the callback: nothing of it is
// used afterwards.
void TFrame_Update::DownloadComplete(const QString& APath) {
    FDownloader = nullptr;
    FSavePath = APath;
    const QString path = APath;
    const auto onComplete = FOnDownloadComplete;
    if (onComplete)
        onComplete(path);
}

// A forced update goes back to its panel, where the update button tries
// again; any other update is over, as if the user had cancelled it.
void TFrame_Update::DownloadFailed() {
    FDownloader = nullptr;
    ShowProgress(0);
    ViewManager().ShowError(LumiMessage(msgUpdateDownloadFailed));
    if (FUpdateType == utForce) {
        ShowForce(true);
        return;
    }
    const auto onCancel = FOnCancel;
    if (onCancel)
        onCancel();
}

void TFrame_Update::Btn_UpdateClick() {
    StartDownload();
}

void TFrame_Update::Btn_CancelClick() {
    ShowForce(true);
    ShowProgress(0);
    CancelDownload();
    if (FUpdateType == utForce)
        return;
    const auto onCancel = FOnCancel;
    if (onCancel)
        onCancel();
}

void TFrame_Update::Img_CloseClick() {
    CancelDownload();
    const auto callback = FUpdateType == utForce ? FOnClose : FOnCancel;
    if (callback)
        callback();
}
