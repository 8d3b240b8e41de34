#pragma once
// Fire-and-forget HTTP requests. A caller creates a request for a URL, fills
// query parameters, headers and form fields, sets its callbacks, names an
// owner whose destruction cancels it, and calls Start. The request runs on a
// registered thread of its own, hands its outcome to the UI thread and then
// destroys itself.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvel {

enum THttpMethod { HmPOST, HmGET, HmDelete, HmPut, HmHeader };
enum TBodyType { btFormData, btFormUrlencoded, btRaw };
enum TFormHeaderType { FhText, FhFile, FhStream };
enum THttpError { hEUnKnown, hEConnectionTimeout, hEIdException };
enum TServiceWorkMode { wmRead, wmWrite };
enum TRequestMode { dmAsynchronous, dmSynchronize };
enum TSignatureMode { smNone, smSignParameter };

using TOnLoadSuccess = std::function<void(const QString& WebSource)>;
using TOnLoadFailed = std::function<void(THttpError Error)>;
using TRequestReceiveDataCallBack = std::function<void(int APrecent)>;

// Query encoding: UTF-8 bytes, unreserved characters kept, everything else
// (blank included) as %XX. Form encoding is the same with "+" for a blank.
QString QueryEncode(const QString& value);
QString FormEncode(const QString& value);

class TParamPair {
public:
    TParamPair(QString header, QString value) : Header(std::move(header)), Value(std::move(value)) {}
    virtual ~TParamPair() = default;
    QString ToValue(const QString& delimiter) const { return Header + delimiter + QueryEncode(Value); }

    QString Header;
    QString Value;
};

class TFormHeaderPair : public TParamPair {
public:
    TFormHeaderPair(QString header, QString value, TFormHeaderType type)
        : TParamPair(std::move(header), std::move(value)), HeaderType(type) {}

    TFormHeaderType HeaderType;
};

// An ordered list of name/value pairs: query parameters, headers, form
// fields or response headers. Adding a name that is there already drops the
// old pair and appends the new one, so the latest value comes last.
class TParamHeaders {
public:
    void Add(const QString& AHeader, const QString& AValue);
    void AddFormHeader(const QString& AHeader, const QString& AValue, TFormHeaderType AHeaderType);
    void Assign(const TParamHeaders& other);
    int GetCount() const { return int(FList.size()); }
    const TParamPair& GetPairs(int index) const { return *FList.at(size_t(index)); }
    // The form type of a pair (FhText for a plain pair).
    TFormHeaderType GetFormType(int index) const;
    QString GetValue(const QString& name) const;
    QString ToURL() const;

private:
    void Append(std::unique_ptr<TParamPair> pair);

    std::vector<std::unique_ptr<TParamPair>> FList;
};

// The time-outs of requests, in milliseconds. A peer that accepts and then
// never answers, or answers a byte now and then, ends every request within
// them.
constexpr int DefaultConnectTimeout = 10000;
constexpr int DefaultReadTimeout = 180000; // no byte moved for this long
// A text request's whole exchange: its answers are small, so a peer gets as
// long for all of it as a silent peer gets.
constexpr int DefaultRequestDeadline = DefaultReadTimeout;
// Transfers of large bodies (downloads, uploads) have no deadline; once data
// flows they must move at least this much on average over every window.
constexpr int TransferFloorBytesPerSecond = 1024;
constexpr int TransferFloorWindow = 60000;

// Process-wide settings of every request: the names of the signing
// parameters, a certificate file that HTTPS peers are verified against
// besides the system's authorities (empty in the product; tests trust their
// own test certificate with it), and a factor on the time-outs of running
// exchanges (1 in the product; tests shorten them with it; the connect
// time-out is left alone).
struct THttpRequestSetting {
    QString SignatureKey = QStringLiteral("sign");
    QString SignatureNonceStr = QStringLiteral("nonceStr");
    QString ExtraCAFile;
    double TimeoutScale = 1.0;
};
// A copy: the setting may be replaced while requests run.
THttpRequestSetting HttpRequestSetting();
void SetHttpRequestSetting(const THttpRequestSetting& ASetting);
// A time-out of a running exchange as applied: times the setting's
// TimeoutScale, at least 1 ms; 0 (no limit) stays 0.
int ScaledTimeout(int ms);

// What a transport reads of a request.
class IRequest {
public:
    virtual ~IRequest() = default;
    virtual QString GetURL() const = 0;
    virtual const TParamHeaders& GetParameter() const = 0;
    virtual const TParamHeaders& GetHeader() const = 0;
    virtual const TParamHeaders& GetFormHeader() const = 0;
    virtual TBodyType GetBodyType() const = 0;
};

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
