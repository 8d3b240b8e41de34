#include "Korvel/HttpUtils.h"

#include "Korvel/Error.h"
#include "Korvel/HttpClient.h"
#include "Korvel/HttpSignature.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"

#include <climits>
#include <cmath>
#include <mutex>

namespace Korvel {

// ---------------------------------------------------------------- base request

TBaseRequest::TBaseRequest(const QString& AURL) : FCancelState(std::make_shared<TRequestCancelState>()) {
    FCancelState->Request = this;
    if (!AURL.isEmpty())
        SetURL(AURL);
}

TBaseRequest::~TBaseRequest() {
    DetachFromOwner();
}

void TBaseRequest::DetachFromOwner() {
    {
        // From here on the owner's destruction handler no longer reaches us;
        // it may be running on the UI thread right now, so this waits for it.
        std::lock_guard<std::mutex> lock(FCancelState->Lock);
        FCancelState->Request = nullptr;
    }
    if (!FOwnerConnection)
        return;
    // The owner lives on the UI thread and may be destroyed there at any
    // moment: its connection is only touched there. When the hand-over is
    // dropped at shutdown the connection stays, harmless, until the owner goes.
    RunOnUIThreadAndWait([connection = FOwnerConnection] { QObject::disconnect(connection); });
    FOwnerConnection = {};
}

void TBaseRequest::AddFreeNotifySelf(QObject* AComponent) {
    ForgetOwner();
    if (!AComponent)
        return;
    // The handler holds the shared state, not the request, which may be gone
    // by the time the owner is destroyed.
    FOwnerConnection = QObject::connect(AComponent, &QObject::destroyed, [state = FCancelState] {
        std::lock_guard<std::mutex> lock(state->Lock);
        if (state->Request)
            state->Request->Cancel();
    });
}

void TBaseRequest::ForgetOwner() {
    if (FOwnerConnection)
        QObject::disconnect(FOwnerConnection);
    FOwnerConnection = {};
}

void TBaseRequest::SetURL(const QString& AURL) {
    const qsizetype question = AURL.indexOf(QLatin1Char('?'));
    if (question < 0) {
        FURL = AURL;
        return;
    }
    FURL = AURL.left(question);
    const QString query = AURL.mid(question + 1);
    if (query.isEmpty())
        return;
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            AddParameter(QString(), piece);
        else
            AddParameter(piece.left(eq), piece.mid(eq + 1));
    }
}

QString TBaseRequest::GetURL() const {
    if (FParameter.GetCount() == 0)
        return FURL;
    const qsizetype question = FURL.indexOf(QLatin1Char('?'));
    if (question < 0)
        return FURL + QLatin1Char('?') + FParameter.ToURL();
    if (question == FURL.size() - 1)
        return FURL + FParameter.ToURL();
    return FURL + QLatin1Char('&') + FParameter.ToURL();
}

void TBaseRequest::Start() {
    // Marked as working at once, so that a second Start before the thread
    // runs does nothing either.
    if (FIsWorking.exchange(true))
        return;
    switch (FRequestMode) {
    case dmSynchronize:
        Run();
        return;
    case dmAsynchronous:
        if (!RunOnNewThread([this] { Run(); })) {
            // The program is shutting down: no callback, but no leak either.
            if (FAutoRelease)
                delete this;
        }
        return;
    }
    RaiseUnknownError();
}

void TBaseRequest::Run() {
    const bool autoRelease = FAutoRelease;
    Execute();
    DoFinished();
    if (!autoRelease)
        FFinished = true; // the last touch: the owner may delete the request now
}

void TBaseRequest::DoFinished() {
    if (!FAutoRelease)
        return;
    DetachFromOwner(); // before any part of the object is destroyed
    delete this;
}

void TBaseRequest::Cancel() {
    ForgetOwner();
    try {
        DoCancel();
    } catch (...) {
    }
    FIsWorking = false;
    // Last: once the worker sees the flag it may finish and free the request
    // without another hand-over. Until then any callback it hands over waits
    // for this UI thread and then finds the flag set.
    TRequestCancelState& state = *FCancelState;
    state.Cancelled = true;
}

bool TBaseRequest::ShouldAbort() const {
    return FCancelState->Cancelled || TThreadRegistry::Default().IsShuttingDown();
}

bool TBaseRequest::Dispatch(const std::function<void()>& call) {
    if (IsCancel())
        return false;
    if (FRequestMode == dmSynchronize) {
        call();
        return true;
    }
    bool ran = false;
    RunOnUIThreadAndWait([&] {
        // Cancel runs on the UI thread too: checked here, it cannot slip in
        // between the check and the call.
        if (IsCancel())
            return;
        ran = true;
        call();
    });
    return ran;
}

std::unique_ptr<TAbstractClientRequest> TBaseRequest::CreateClient(TServiceWorkMode AWorkMode,
                                                                   TSignatureMode ASignatureMode) {
    auto client = std::make_unique<THttpClientRequest>(AWorkMode, ASignatureMode);
    client->SetConnectTimeout(FConnectTimeout);
    TTransferLimits limits;
    limits.Inactivity = ScaledTimeout(FReadTimeout);
    limits.Deadline = ScaledTimeout(FDeadline);
    limits.FloorBytesPerSecond = FFloorBytesPerSecond;
    limits.FloorWindow = ScaledTimeout(FFloorWindow);
    client->SetLimits(limits);
    client->SetAbortCheck([this] { return ShouldAbort(); });
    return client;
}

// ---------------------------------------------------------------- text request

THttpRequest::THttpRequest(const QString& AURL) : TBaseRequest(AURL) {
    SetDeadline(DefaultRequestDeadline);
}

THttpRequest::~THttpRequest() {
    // Pairs with DoCancel on the UI thread.
    std::lock_guard<std::mutex> lock(FRequestLock);
}

void THttpRequest::CreateClientRequest() {
    auto client = CreateClient(wmRead, FSignatureMode);
    client->SetHandleRedirect(FHandleRedirect);
    client->SetUserAgent(FUserAgent);
    client->MakeRequest(*this);
    std::lock_guard<std::mutex> lock(FRequestLock);
    FRequest = std::move(client);
}

void THttpRequest::FreeClientRequest() {
    std::unique_ptr<TAbstractClientRequest> client;
    std::lock_guard<std::mutex> lock(FRequestLock);
    client.swap(FRequest);
}

void THttpRequest::DoCancel() {
    std::lock_guard<std::mutex> lock(FRequestLock);
    if (FRequest)
        FRequest->SetCancel(true);
    FOnLoadSuccess = nullptr;
    FOnLoadFailed = nullptr;
    FSuccessProc = nullptr;
    FFailProc = nullptr;
}

void THttpRequest::Sign() {
    const THttpRequestSetting setting = HttpRequestSetting();
    TSignature signature;
    const QString nonce = signature.BuildRandcode();
    switch (FMethod) {
    case HmGET:
    case HmDelete:
    case HmPut:
        AddParameter(setting.SignatureNonceStr, nonce);
        AddParameter(setting.SignatureKey, signature.SignatureURI(GetParameter()));
        return;
    case HmPOST:
        AddFormHeader(setting.SignatureNonceStr, nonce, FhText);
        AddFormHeader(setting.SignatureKey, signature.SignatureURI(GetFormHeader()), FhText);
        return;
    case HmHeader:
        break;
    }
    RaiseUnknownError();
}

QString THttpRequest::Perform() {
    switch (FMethod) {
    case HmPOST:
        return FRequest->Post(nullptr);
    case HmGET:
        return FRequest->Get();
    case HmDelete:
        return FRequest->Delete();
    case HmPut:
        return FRequest->Put(nullptr);
    case HmHeader:
        FRequest->Header();
        FResponseHeader.Assign(FRequest->ResponseHeaders());
        return QString();
    }
    RaiseUnknownError();
}

void THttpRequest::Execute() {
    SetWorking(true);
    QString body;
    bool failed = false;
    try {
        if (FSignatureMode == smSignParameter)
            Sign();
        CreateClientRequest();
        if (!IsCancel())
            body = Perform();
        FreeClientRequest();
    } catch (const std::exception& e) {
        const QString message = dynamic_cast<const Exception*>(&e) ? static_cast<const Exception&>(e).Message()
                                                                   : QString::fromUtf8(e.what());
        TLogger::GetInstance()->Error(QStringLiteral("HttpRequest error. URL = ") + GetURL() +
                                      QStringLiteral(" info = ") + message);
        FreeClientRequest();
        failed = true;
    }
    SetWorking(false);
    if (failed)
        DispatchError(hEUnKnown);
    else if (!IsCancel())
        DispatchSuccess(body);
}

// The callbacks are copied before they run: the first may cancel the
// request, which clears them.
void THttpRequest::DispatchSuccess(const QString& body) {
    Dispatch([this, &body] {
        const auto onLoadSuccess = FOnLoadSuccess;
        const auto successProc = FSuccessProc;
        if (onLoadSuccess)
            onLoadSuccess(body);
        if (successProc && !IsCancel())
            successProc(body);
    });
}

void THttpRequest::DispatchError(THttpError error) {
    Dispatch([this, error] {
        const auto onLoadFailed = FOnLoadFailed;
        const auto failProc = FFailProc;
        if (onLoadFailed)
            onLoadFailed(error);
        if (failProc && !IsCancel())
            failProc(error);
    });
}

} // namespace Korvel
