#pragma once
// Transfers of bodies that are large or not text: a download into memory and
// then a file, and a multipart upload of a file, both with progress. Besides
// the read time-out they have a speed floor (TransferFloorBytesPerSecond over
// TransferFloorWindow) instead of a deadline.

#include "Korvel/HttpUtils.h"

#include <QIODevice>

namespace Korvel {

enum TDownloaderSaveType { dmMemoryCache, dmImmediatelySave };

class TDownloader : public TBaseRequest {
public:
    using TProgressEvent = std::function<void(TDownloader* Sender, int Percent)>;
    using TFailedEvent = std::function<void(TDownloader* Sender)>;
    using TCompleteEvent = std::function<void(TDownloader* Sender)>;
    using TDownloadProgress = std::function<void(int Percent)>;
    using TDownloadDone = std::function<void()>;

    explicit TDownloader(const QString& AURL = QString());
    ~TDownloader() override;

    void SetOnProgress(TProgressEvent callback) { FOnProgress = std::move(callback); }
    void SetOnFailed(TFailedEvent callback) { FOnFailed = std::move(callback); }
    void SetOnComplete(TCompleteEvent callback) { FOnComplete = std::move(callback); }
    void SetOnProgressProc(TDownloadProgress proc) { FOnProgressProc = std::move(proc); }
    void SetOnFailedProc(TDownloadDone proc) { FOnFailedProc = std::move(proc); }
    void SetOnCompleteProc(TDownloadDone proc) { FOnCompleteProc = std::move(proc); }
    bool HandleRedirect() const { return FHandleRedirect; }
    void SetHandleRedirect(bool value) { FHandleRedirect = value; }

    // The received body (valid until the object is destroyed).
    QIODevice* DownloadStream() const { return FDownloadStream.get(); }

protected:
    void Execute() override;
    void FreeClientRequest() override;
    void CreateClientRequest() override;
    void DoCancel() override;

    virtual void DoDownload();
    virtual void PrepareTransfer();
    virtual void DoTransfer();
    virtual void FinishTransfer();
    virtual void SaveResult() {}
    virtual std::unique_ptr<QIODevice> CreateDownloadStream();

    TAbstractClientRequest& Transport() { return *FRequest; }

    TServiceWorkMode FWorkMode = wmRead;

private:
    void DispatchProgress(int percent);
    void DispatchComplete();
    void DispatchFailed();

    std::unique_ptr<TAbstractClientRequest> FRequest;
    std::mutex FLock; // FRequest and the callbacks are reached from the UI thread by Cancel
    std::unique_ptr<QIODevice> FDownloadStream;
    TProgressEvent FOnProgress;
    TFailedEvent FOnFailed;
    TCompleteEvent FOnComplete;
    TDownloadProgress FOnProgressProc;
    TDownloadDone FOnFailedProc;
    TDownloadDone FOnCompleteProc;
    bool FHandleRedirect = false;
};

// Downloads into memory, then writes the file at SavePath.
class TFileDownloader : public TDownloader {
public:
    using TDownloader::TDownloader;

    const QString& SavePath() const { return FSavePath; }
    void SetSavePath(const QString& path) { FSavePath = path; }
    bool AutoRename() const { return FAutoRename; }
    void SetAutoRename(bool value) { FAutoRename = value; }
    TDownloaderSaveType DownloaderSaveType() const { return FDownloaderSaveType; }
    void SetDownloaderSaveType(TDownloaderSaveType type) { FDownloaderSaveType = type; }

    // "name(1).ext", "name(2).ext", ...: the first that does not exist.
    static QString FreeName(const QString& path);

protected:
    void SaveResult() override;
    std::unique_ptr<QIODevice> CreateDownloadStream() override;

private:
    QString FSavePath;
    bool FAutoRename = true;
    TDownloaderSaveType FDownloaderSaveType = dmMemoryCache;
};

// Sends the form fields (a file streamed from disk for FhFile) as a
// multipart body, with progress on the data sent.
class TFileUploader : public TDownloader {
public:
    explicit TFileUploader(const QString& AURL = QString());
    const QString& Response() const { return FResponse; }

protected:
    void DoTransfer() override;

private:
    QString FResponse;
};

} // namespace Korvel
