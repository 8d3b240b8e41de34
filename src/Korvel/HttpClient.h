#pragma once
// The transport of one running request: one HTTP exchange over libcurl, on
// the request's own thread.

#include "Korvel/HttpTypes.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

class QIODevice;

namespace Korvel {

// The limits of one running exchange once it is connected, in milliseconds
// (0: no such limit). An inactivity limit alone never ends an exchange with a
// peer that keeps sending a byte now and then; the deadline and the speed
// floor do.
struct TTransferLimits {
    int Inactivity = 0; // no byte moved either way for this long
    int Deadline = 0;   // the whole exchange, counted from its start
    // While data flows (the request body goes out, or the answer has begun
    // to arrive), every window of FloorWindow ms must move at least
    // FloorBytesPerSecond bytes per second on average.
    int FloorBytesPerSecond = 0;
    int FloorWindow = 0;
};

// Judges one exchange against its limits at each progress report.
class TTransferWatch {
public:
    explicit TTransferWatch(const TTransferLimits& ALimits);
    // moved: bytes sent and received so far; flowing: whether data is
    // expected to move now (not while the peer works on its answer).
    // Returns why the exchange is to end, or an empty text.
    QString Check(qint64 moved, bool flowing);

private:
    using TClock = std::chrono::steady_clock;
    TTransferLimits FLimits;
    TClock::time_point FStart;
    qint64 FLastMoved = 0; // nothing has moved at the start, which counts as the last movement
    TClock::time_point FLastMovedAt;
    qint64 FWindowMoved = 0;
    TClock::time_point FWindowStart;
};

class TAbstractClientRequest {
public:
    TAbstractClientRequest(TServiceWorkMode AWorkMode, TSignatureMode ASignatureMode)
        : FWorkMode(AWorkMode), FSignatureMode(ASignatureMode) {}
    virtual ~TAbstractClientRequest() = default;
    TAbstractClientRequest(const TAbstractClientRequest&) = delete;
    TAbstractClientRequest& operator=(const TAbstractClientRequest&) = delete;

    virtual void MakeRequest(const IRequest& ARequest) = 0;
    virtual QString Get() = 0;
    virtual void Header() = 0;
    virtual void Get(QIODevice& AResponseStream) = 0;
    virtual QString Post(QIODevice* AStream) = 0;
    virtual QString Put(QIODevice* AStream) = 0;
    virtual QString Delete() = 0;

    // Set from any thread: the exchange stops at its next chunk.
    bool Cancel() const { return FIsCancel; }
    void SetCancel(bool value) { FIsCancel = value; }
    // Asked at every chunk too; true stops the exchange (program shutdown).
    void SetAbortCheck(std::function<bool()> check) { FAbortCheck = std::move(check); }

    void SetReceiveDataCallBack(TRequestReceiveDataCallBack callback) { FReceiveDataCallBack = std::move(callback); }
    const TParamHeaders& ResponseHeaders() const { return FResponseHeaders; }
    void SetConnectTimeout(int ms) { FConnectTimeout = ms; }
    // The inactivity limit; SetLimits sets it together with the others.
    void SetReadTimeout(int ms) { FLimits.Inactivity = ms; }
    void SetLimits(const TTransferLimits& limits) { FLimits = limits; }
    void SetHandleRedirect(bool value) { FHandleRedirect = value; }
    void SetUserAgent(const QString& value) { FUserAgent = value; }

protected:
    TServiceWorkMode FWorkMode;
    TSignatureMode FSignatureMode;
    std::atomic<bool> FIsCancel{false};
    std::function<bool()> FAbortCheck;
    TRequestReceiveDataCallBack FReceiveDataCallBack;
    TParamHeaders FResponseHeaders;
    int FConnectTimeout = 3000;
    TTransferLimits FLimits{3000, 0, 0, 0};
    bool FHandleRedirect = false;
    QString FUserAgent;
};

// The fixed user agent of every request.
extern const char* const DefaultUserAgent;

// Progress of a transfer in percent: 0 while the total is unknown, rounded
// half to even, exactly 100 when everything is through.
int TransferPercent(qint64 count, qint64 total);

class THttpClientRequest : public TAbstractClientRequest {
public:
    using TAbstractClientRequest::TAbstractClientRequest;
    ~THttpClientRequest() override;

    void MakeRequest(const IRequest& ARequest) override;
    QString Get() override;
    void Header() override;
    void Get(QIODevice& AResponseStream) override;
    QString Post(QIODevice* AStream) override;
    QString Put(QIODevice* AStream) override;
    QString Delete() override;

    struct TFormField {
        QString Name;
        QString Value; // the text, or the path of a file
        TFormHeaderType Type;
    };
    struct TExchange; // one libcurl transfer

private:
    enum class TBody { None, Stream, UrlEncoded, Multipart };
    QByteArray Perform(const char* method, TBody body, QIODevice* stream, QIODevice* download);
    TBody PostBody(QIODevice* stream) const;

    QString FURL;
    TBodyType FBodyType = btFormData;
    QByteArray FStream; // url-encoded body
    std::vector<TFormField> FFormData; // multipart body
    std::vector<std::pair<QString, QString>> FHeaders;
    QByteArray FContentType; // of the last response
};

} // namespace Korvel
