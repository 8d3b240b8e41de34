#include "Korvel/Downloader.h"

#include "Korvel/Error.h"
#include "Korvel/HttpClient.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"
#include "Platform/FileSync.h"

#include <QBuffer>
#include <cerrno>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Korvel {

TDownloader::TDownloader(const QString& AURL) : TBaseRequest(AURL) {
    // Bodies of any size: no deadline, but a peer that trickles is ended.
    SetSpeedFloor(TransferFloorBytesPerSecond, TransferFloorWindow);
}

TDownloader::~TDownloader() {
    // Pairs with DoCancel on the UI thread.
    std::lock_guard<std::mutex> lock(FLock);
}

void TDownloader::Execute() { DoDownload(); }

void TDownloader::DoDownload() {
    if (GetURL().isEmpty()) {
        SetWorking(false);
        DispatchFailed();
        return;
    }
    try {
        PrepareTransfer();
        try {
            DoTransfer();
        } catch (...) {
            FinishTransfer();
            throw;
        }
        FinishTransfer();
        if (!IsCancel())
            SaveResult();
    } catch (const std::exception& e) {
        const auto* own = dynamic_cast<const Exception*>(&e);
        TLogger::GetInstance()->Error(own ? own->Message() : QString::fromUtf8(e.what()));
        SetWorking(false);
        DispatchFailed();
        return;
    }
    if (!IsCancel() && IsWorking()) {
        SetWorking(false);
        DispatchComplete();
    }
}

void TDownloader::PrepareTransfer() {
    SetWorking(true);
    CreateClientRequest();
    FDownloadStream = CreateDownloadStream();
    if (!FDownloadStream->isOpen() && !FDownloadStream->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        RaiseKorvelError(QStringLiteral("Cannot store the download. %1").arg(FDownloadStream->errorString()));
}

void TDownloader::CreateClientRequest() {
    auto client = CreateClient(FWorkMode, smNone);
    client->SetHandleRedirect(FHandleRedirect);
    client->SetReceiveDataCallBack([this](int percent) { DispatchProgress(percent); });
    client->MakeRequest(*this);
    std::lock_guard<std::mutex> lock(FLock);
    FRequest = std::move(client);
}

void TDownloader::DoTransfer() { FRequest->Get(*FDownloadStream); }

void TDownloader::FinishTransfer() { FreeClientRequest(); }

void TDownloader::FreeClientRequest() {
    std::unique_ptr<TAbstractClientRequest> client;
    std::lock_guard<std::mutex> lock(FLock);
    client.swap(FRequest);
}

void TDownloader::DoCancel() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FRequest)
        FRequest->SetCancel(true);
    FOnProgress = nullptr;
    FOnFailed = nullptr;
    FOnComplete = nullptr;
    FOnProgressProc = nullptr;
    FOnFailedProc = nullptr;
    FOnCompleteProc = nullptr;
}

std::unique_ptr<QIODevice> TDownloader::CreateDownloadStream() { return std::make_unique<QBuffer>(); }

// The callbacks are copied before they run: one of them may cancel the
// transfer, which clears them.
void TDownloader::DispatchProgress(int percent) {
    Dispatch([this, percent] {
        const auto onProgress = FOnProgress;
        const auto onProgressProc = FOnProgressProc;
        if (onProgress)
            onProgress(this, percent);
        if (onProgressProc && !IsCancel())
            onProgressProc(percent);
    });
}

void TDownloader::DispatchComplete() {
    Dispatch([this] {
        const auto onComplete = FOnComplete;
        const auto onCompleteProc = FOnCompleteProc;
        if (onComplete)
            onComplete(this);
        if (onCompleteProc && !IsCancel())
            onCompleteProc();
    });
}

void TDownloader::DispatchFailed() {
    Dispatch([this] {
        const auto onFailed = FOnFailed;
        const auto onFailedProc = FOnFailedProc;
        if (onFailed)
            onFailed(this);
        if (onFailedProc && !IsCancel())
            onFailedProc();
    });
}

// ---------------------------------------------------------------- file downloader

// A body that goes to a file is written straight into a part file next to
// the target while it arrives, so neither memory nor time is spent on a
// second copy; it only becomes the target once complete. A failed or
// cancelled download removes it again, and what a killed one left is
// removed by the next.
std::unique_ptr<QIODevice> TFileDownloader::CreateDownloadStream() {
    if (FDownloaderSaveType == dmImmediatelySave || FSavePath.isEmpty())
        return std::make_unique<QBuffer>();
    QDir().mkdir(QFileInfo(FSavePath).path()); // one level; an existing folder is fine
    RemoveAbandonedParts(FSavePath);
    auto part = std::make_unique<TPartFile>(FSavePath);
    if (!part->Create())
        RaiseKorvelError(QStringLiteral("Cannot store the download. %1").arg(part->errorString()));
    return part;
}

QString TFileDownloader::FreeName(const QString& path) {
    const QFileInfo info(path);
    const QString base = info.completeBaseName().trimmed();
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int counter = 1;; ++counter) {
        const QString candidate = info.dir().filePath(QStringLiteral("%1(%2)%3").arg(base).arg(counter).arg(extension));
        if (!QFileInfo::exists(candidate))
            return QDir::toNativeSeparators(candidate);
    }
}

void TFileDownloader::SaveResult() {
    if (FDownloaderSaveType == dmImmediatelySave)
        return;
    if (QFileInfo::exists(FSavePath)) {
        QFile old(FSavePath);
        if (!old.remove()) {
            if (!FAutoRename)
                RaiseKorvelError(old.errorString());
            FSavePath = FreeName(FSavePath);
        }
    }
    auto* part = dynamic_cast<TPartFile*>(DownloadStream());
    if (!part) {
        DownloadStream()->seek(0);
        SaveFileAtomically(FSavePath, DownloadStream()->readAll(), false);
        return;
    }
    errno = 0;
    const bool flushed = part->flush();
    const QString failure = flushed ? QString() : WriteFailureText(*part);
    part->close(); // Windows moves no file that is still open
    if (!flushed)
        RaiseKorvelError(QStringLiteral("Cannot save \"%1\". %2").arg(FSavePath, failure));
    const std::string failed = Platform::RenameOver(TextToPath(part->fileName()), TextToPath(FSavePath));
    if (!failed.empty())
        RaiseKorvelError(QStringLiteral("Cannot save \"%1\". %2").arg(FSavePath, QString::fromStdString(failed)));
    part->Keep(); // it is the target now
}

// ---------------------------------------------------------------- uploader

TFileUploader::TFileUploader(const QString& AURL) : TDownloader(AURL) { FWorkMode = wmWrite; }

void TFileUploader::DoTransfer() { FResponse = Transport().Post(nullptr); }

} // namespace Korvel
