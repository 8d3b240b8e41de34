#include "Korvel/Downloader.h"

#include "Korvel/Error.h"
#include "Korvel/HttpClient.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Korvel {

TDownloader::TDownloader(const QString& AURL) : TBaseRequest(AURL) {}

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
    FDownloadStream->open(QIODevice::ReadWrite);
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

void TDownloader::DispatchProgress(int percent) {
    Dispatch([this, percent] {
        if (FOnProgress)
            FOnProgress(this, percent);
        if (FOnProgressProc)
            FOnProgressProc(percent);
    });
}

void TDownloader::DispatchComplete() {
    Dispatch([this] {
        if (FOnComplete)
            FOnComplete(this);
        if (FOnCompleteProc)
            FOnCompleteProc();
    });
}

void TDownloader::DispatchFailed() {
    Dispatch([this] {
        if (FOnFailed)
            FOnFailed(this);
        if (FOnFailedProc)
            FOnFailedProc();
    });
}

// ---------------------------------------------------------------- file downloader

std::unique_ptr<QIODevice> TFileDownloader::CreateDownloadStream() { return std::make_unique<QBuffer>(); }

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
    QDir().mkdir(QFileInfo(FSavePath).path()); // one level; an existing folder is fine
    if (QFileInfo::exists(FSavePath)) {
        QFile old(FSavePath);
        if (!old.remove()) {
            if (!FAutoRename)
                RaiseKorvelError(old.errorString());
            FSavePath = FreeName(FSavePath);
        }
    }
    DownloadStream()->seek(0);
    SaveFileAtomically(FSavePath, DownloadStream()->readAll(), false);
}

// ---------------------------------------------------------------- uploader

TFileUploader::TFileUploader(const QString& AURL) : TDownloader(AURL) { FWorkMode = wmWrite; }

void TFileUploader::DoTransfer() { FResponse = Transport().Post(nullptr); }

} // namespace Korvel
