#pragma once
// What HTTP requests are made of, apart from running them: methods and body
// kinds, the encodings, ordered name/value lists, the time-outs and the
// process-wide request setting, and what a transport reads of a request.
// The requests, the transport and the signature all build on it.

#include <QString>
#include <functional>
#include <memory>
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

} // namespace Korvel
