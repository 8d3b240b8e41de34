#pragma once
// Fire-and-forget HTTP requests. A caller creates a request for a URL, fills
// query parameters, headers and form fields, sets its callbacks, names an
// owner whose destruction cancels it, and calls Start. The request runs on a
// registered thread of its own, hands its outcome to the UI thread and then
// destroys itself.

#include "Korvel/HttpTypes.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvel {

class TAbstractClientRequest;

// The cancellation state a request shares with its owner's destruction
// handler, which may outlive the request.
struct TRequestCancelState {
    std::atomic<bool> Cancelled{false};
    std::mutex Lock; // guards Request while the owner's handler uses it
    class TBaseRequest* Request = nullptr;
};

class TBaseRequest : public IRequest {
public:
    explicit TBaseRequest(const QString& AURL);
    ~TBaseRequest() override;
    TBaseRequest(const TBaseRequest&) = delete;
    TBaseRequest& operator=(const TBaseRequest&) = delete;

    // The request is cancelled when AComponent is destroyed (UI thread).
    void AddFreeNotifySelf(QObject* AComponent);
    void AddHeader(const QString& AHeader, const QString& AValue) { FHeader.Add(AHeader, AValue); }
    void AddFormHeader(const QString& AKey, const QString& AValue, TFormHeaderType AFormType) {
        FFormHeader.AddFormHeader(AKey, AValue, AFormType);
    }
    void AddParameter(const QString& AKey, const QString& AValue) { FParameter.Add(AKey, AValue); }

    // Runs the request once: on a new registered thread (dmAsynchronous) or
    // on the calling thread (dmSynchronize). A second call while it works
    // does nothing. With AutoRelease the request is destroyed at the end, so
    // after an asynchronous Start the caller must not touch it except
    // through a pointer it drops in the final callback.
    void Start();
    // No callback at all after this; the running transfer stops at its next
    // chunk and the request still destroys itself. UI thread.
    void Cancel();

    QString URL() const { return GetURL(); }
    void SetURL(const QString& AURL);
    TRequestMode RequestMode() const { return FRequestMode; }
    void SetRequestMode(TRequestMode mode) { FRequestMode = mode; }
    bool AutoRelease() const { return FAutoRelease; }
    void SetAutoRelease(bool value) { FAutoRelease = value; }
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int ms) { FReadTimeout = ms; }
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int ms) { FConnectTimeout = ms; }
    // The whole exchange must end within this long (0: no limit).
    int Deadline() const { return FDeadline; }
    void SetDeadline(int ms) { FDeadline = ms; }
    // The least average speed over every window while data flows (0: none).
    void SetSpeedFloor(int bytesPerSecond, int windowMs) {
        FFloorBytesPerSecond = bytesPerSecond;
        FFloorWindow = windowMs;
    }
    bool IsWorking() const { return FIsWorking; }
    // Without AutoRelease: true once the request's thread is done with it,
    // from when on its owner may destroy it.
    bool IsFinished() const { return FFinished; }
    bool IsCancel() const { return FCancelState->Cancelled; }
    // Keeps an object alive as long as the request.
    void SetRef(std::shared_ptr<void> ref) { FRef = std::move(ref); }

    QString GetURL() const override;
    const TParamHeaders& GetParameter() const override { return FParameter; }
    const TParamHeaders& GetHeader() const override { return FHeader; }
    const TParamHeaders& GetFormHeader() const override { return FFormHeader; }
    TBodyType GetBodyType() const override { return btFormData; }

protected:
    virtual void Execute() = 0;
    virtual void FreeClientRequest() = 0;
    virtual void CreateClientRequest() = 0;
    virtual void DoCancel() {}
    virtual void DoFinished();

    // Runs `call` on the UI thread (asynchronous mode) or here, unless the
    // request is cancelled by then. False when it did not run.
    bool Dispatch(const std::function<void()>& call);
    // The transport of this request's mode and time-outs.
    std::unique_ptr<TAbstractClientRequest> CreateClient(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode);
    // Called by the transport to learn whether to stop (cancel or shutdown).
    bool ShouldAbort() const;
    void SetWorking(bool working) { FIsWorking = working; }
    TParamHeaders& Parameter() { return FParameter; }
    TParamHeaders& FormHeader() { return FFormHeader; }

private:
    void Run();
    void ForgetOwner();
    // Cuts the link to the owner's destruction handler before the request goes away.
    void DetachFromOwner();

    std::shared_ptr<void> FRef;
    QMetaObject::Connection FOwnerConnection;
    std::shared_ptr<TRequestCancelState> FCancelState;
    QString FURL;
    TRequestMode FRequestMode = dmAsynchronous;
    bool FAutoRelease = true;
    int FReadTimeout = DefaultReadTimeout;
    int FConnectTimeout = DefaultConnectTimeout;
    int FDeadline = 0;
    int FFloorBytesPerSecond = 0;
    int FFloorWindow = 0;
    std::atomic<bool> FIsWorking{false};
    std::atomic<bool> FFinished{false};
    TParamHeaders FParameter;
    TParamHeaders FHeader;
    TParamHeaders FFormHeader;
};

// A request whose response is text; its exchange has a deadline of
// DefaultRequestDeadline besides the read time-out.
class THttpRequest : public TBaseRequest {
public:
    explicit THttpRequest(const QString& AURL = QString());
    ~THttpRequest() override;

    THttpMethod Method() const { return FMethod; }
    void SetMethod(THttpMethod method) { FMethod = method; }
    TSignatureMode SignatureMode() const { return FSignatureMode; }
    void SetSignatureMode(TSignatureMode mode) { FSignatureMode = mode; }
    TBodyType BodyType() const { return FBodyType; }
    void SetBodyType(TBodyType type) { FBodyType = type; }
    bool HandleRedirect() const { return FHandleRedirect; }
    void SetHandleRedirect(bool value) { FHandleRedirect = value; }
    const QString& UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString& value) { FUserAgent = value; }
    const TParamHeaders& ResponseHeader() const { return FResponseHeader; }

    // Method-style callbacks run before the closures.
    void SetOnLoadSuccess(TOnLoadSuccess callback) { FOnLoadSuccess = std::move(callback); }
    void SetOnLoadFailed(TOnLoadFailed callback) { FOnLoadFailed = std::move(callback); }
    void SetSuccessProc(TOnLoadSuccess proc) { FSuccessProc = std::move(proc); }
    void SetFailProc(TOnLoadFailed proc) { FFailProc = std::move(proc); }

    TBodyType GetBodyType() const override { return FBodyType; }

protected:
    void Execute() override;
    void FreeClientRequest() override;
    void CreateClientRequest() override;
    void DoCancel() override;

private:
    QString Perform();
    void Sign();
    void DispatchSuccess(const QString& body);
    void DispatchError(THttpError error);

    std::unique_ptr<TAbstractClientRequest> FRequest;
    std::mutex FRequestLock; // FRequest is cancelled from the UI thread
    THttpMethod FMethod = HmGET;
    TOnLoadFailed FOnLoadFailed;
    TOnLoadSuccess FOnLoadSuccess;
    TOnLoadSuccess FSuccessProc;
    TOnLoadFailed FFailProc;
    TSignatureMode FSignatureMode = smNone;
    TParamHeaders FResponseHeader;
    TBodyType FBodyType = btFormData;
    bool FHandleRedirect = false;
    QString FUserAgent;
};

} // namespace Korvel
