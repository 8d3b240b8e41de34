/*
 * Runs HTTP requests through libcurl's easy interface. MakeRequest copies a request's URL, form
 * fields and headers into the client, and each verb method passes them to Perform, which builds
 * one TExchange, configures it and runs the transfer synchronously on the calling thread.
 * TExchange's static callbacks receive the exchange as user data: they collect the body or write
 * it to a device, feed the upload, record response headers, and in Progress check for
 * cancellation, apply the TTransferWatch limits and report percentages. Failures become
 * EKorvelError, with the limits' reason first, and a status other than 200 becomes
 * ENetworkServerError.
 */
#include "Korvel/HttpClient.h"

#include "Korvel/Error.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <chrono>
#include <cmath>
#include <curl/curl.h>

namespace Korvel {

// Sent when FUserAgent is empty.
const char* const DefaultUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                     "Chrome/43.0.2357.130 Safari/537.36";

// Examples: 50 of 200 gives 25; 1 of 200 is 0.5 and rounds to 0; 3 of 200 is 1.5 and rounds to 2.
// An unknown total of zero or less gives 0 until libcurl learns the size.
int TransferPercent(qint64 count, qint64 total) {
    if (total <= 0)
        return 0;
    if (count >= total)
        return 100;
    return int(std::nearbyint(double(count) * 100.0 / double(total))); // the default rounding: halves to even
}

namespace {

// libcurl must be initialised once before any thread uses it.
void InitCurlOnce() {
    // A function-local static is initialised once even when several threads race; the result is
    // kept, so a failed initialisation raises on every later call too.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        RaiseKorvelError(QStringLiteral("The HTTP library cannot be initialised."));
}

QString CharsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        // The key is matched case-insensitively and quotes are removed, so `text/html;
        // Charset="utf-8"` gives utf-8.
        if (p.toLower().startsWith("charset="))
            return QString::fromLatin1(p.mid(8)).remove(QLatin1Char('"')).trimmed();
    }
    return QString();
}

// The body as text, in the charset the response names (UTF-8 by default).
QString DecodeBody(const QByteArray& body, const QByteArray& contentType) {
    const QString charset = CharsetOf(contentType);
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.toLatin1().constData());
    // A charset name that Qt does not know gives an invalid decoder, so the body is then read as
    // UTF-8.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder(body);
}

} // namespace

// All three time points start at construction, so the inactivity and deadline clocks run from the
// moment the exchange is created.
TTransferWatch::TTransferWatch(const TTransferLimits& ALimits)
    : FLimits(ALimits), FStart(TClock::now()), FLastMovedAt(FStart), FWindowStart(FStart) {}

// `moved` is the running total of bytes so far. The checks run in order (inactivity, then
// deadline, then speed floor), and an empty result means the transfer is within its limits.
QString TTransferWatch::Check(qint64 moved, bool flowing) {
    const auto now = TClock::now();
    const auto since = [now](TClock::time_point then) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
    };
    // Any change in the total, even a single byte, restarts the inactivity clock.
    if (moved != FLastMoved) {
        FLastMoved = moved;
        FLastMovedAt = now;
    } else if (FLimits.Inactivity > 0 && since(FLastMovedAt) >= FLimits.Inactivity) {
        return QStringLiteral("Read timed out: no data moved for %1 ms").arg(FLimits.Inactivity);
    }
    if (FLimits.Deadline > 0 && since(FStart) >= FLimits.Deadline)
        return QStringLiteral("Timed out: no complete answer within %1 ms").arg(FLimits.Deadline);
    if (FLimits.FloorBytesPerSecond > 0 && FLimits.FloorWindow > 0) {
        // A window only counts while data is meant to flow the whole time.
        if (!flowing) {
            FWindowStart = now;
            FWindowMoved = moved;
        } else if (since(FWindowStart) >= FLimits.FloorWindow) {
            // Multiplying in 64 bits before dividing keeps fractions and avoids overflow: a floor
            // of 300 bytes per second over 1500 ms needs 450 bytes.
            const qint64 needed = qint64(FLimits.FloorBytesPerSecond) * FLimits.FloorWindow / 1000;
            if (moved - FWindowMoved < needed)
                return QStringLiteral("Too slow: fewer than %1 bytes moved in %2 ms").arg(needed).arg(FLimits.FloorWindow);
            // Each window that passes starts the next one, so every window is judged on its own
            // bytes.
            FWindowStart = now;
            FWindowMoved = moved;
        }
    }
    return QString();
}

// Everything one libcurl transfer needs, released when it ends.
struct THttpClientRequest::TExchange {
    explicit TExchange(THttpClientRequest& owner) : Owner(owner), Curl(curl_easy_init()), Watch(owner.FLimits) {
        if (!Curl)
            RaiseKorvelError(QStringLiteral("The HTTP library cannot start a transfer."));
        // Emptied so that Perform can tell whether libcurl wrote a message into it.
        ErrorText[0] = '\0';
    }
    ~TExchange() {
        // The easy handle is cleaned up first because it still refers to the header list and the
        // MIME structure. Both free functions accept null, so an exchange that set neither is
        // released as well.
        curl_easy_cleanup(Curl);
        curl_slist_free_all(Headers);
        curl_mime_free(Mime);
    }
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

    THttpClientRequest& Owner;
    CURL* Curl;
    curl_slist* Headers = nullptr;
    curl_mime* Mime = nullptr;
    char ErrorText[CURL_ERROR_SIZE];
    QByteArray Body;
    QIODevice* Download = nullptr;
    QIODevice* Upload = nullptr;
    bool WriteFailed = false;
    QString TimedOut; // why the limits ended the exchange
    TTransferWatch Watch;
    qint64 HeaderBytes = 0; // of the answer: libcurl counts only the body
    int LastPercent = -1;

    // Returning anything other than n makes libcurl stop with a write error; WriteFailed lets
    // Perform report the device's own message instead.
    static size_t Write(char* data, size_t size, size_t count, void* self) {
        auto* x = static_cast<TExchange*>(self);
        const size_t n = size * count;
        if (x->Download) {
            if (x->Download->write(data, qint64(n)) != qint64(n)) {
                x->WriteFailed = true;
                return 0;
            }
        } else {
            x->Body.append(data, qsizetype(n));
        }
        return n;
    }

    static size_t Read(char* buffer, size_t size, size_t count, void* self) {
        auto* x = static_cast<TExchange*>(self);
        // Returning 0 ends the upload, and CURL_READFUNC_ABORT stops the transfer on a device
        // error.
        const qint64 n = x->Upload->read(buffer, qint64(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }

    // One response header line; a new status line (after a redirect) starts
    // the headers afresh.
    static size_t Header(char* data, size_t size, size_t count, void* self) {
        auto* x = static_cast<TExchange*>(self);
        const size_t n = size * count;
        // These bytes count even for the headers of redirect answers, so `answered` becomes
        // positive as soon as any header arrives.
        x->HeaderBytes += qint64(n);
        const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            x->Owner.FResponseHeaders = TParamHeaders();
            x->Owner.FContentType.clear();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            const QString name = QString::fromLatin1(line.left(colon)).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            x->Owner.FResponseHeaders.Add(name, QString::fromUtf8(value));
            if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                x->Owner.FContentType = value;
        }
        return n;
    }

    // A non-zero return makes libcurl abort the transfer. Cancellation returns without setting
    // TimedOut, so Perform then reports libcurl's own message.
    static int Progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto* x = static_cast<TExchange*>(self);
        const THttpClientRequest& o = x->Owner;
        if (o.FIsCancel || (o.FAbortCheck && o.FAbortCheck()))
            return 1;
        // Data flows while the request body goes out and once the answer has
        // begun; in between the peer is working on its answer.
        const qint64 answered = x->HeaderBytes + qint64(dlnow);
        // Example: while 10 MB go out with ulnow below ultotal, the transfer is flowing. Once the
        // upload is complete and before the first answer byte, it is not, so a server still
        // working does not count against the speed floor.
        const bool flowing = (ultotal > 0 && ulnow < ultotal) || answered > 0;
        // Bytes in either direction count as movement for the inactivity and floor checks.
        x->TimedOut = x->Watch.Check(answered + qint64(ulnow), flowing);
        if (!x->TimedOut.isEmpty())
            return 1;
        if (o.FReceiveDataCallBack) {
            // wmRead reports download progress; every other mode reports upload progress.
            const int percent =
                o.FWorkMode == wmRead ? TransferPercent(dlnow, dltotal) : TransferPercent(ulnow, ultotal);
            if (percent > x->LastPercent) { // never backwards, and once per change
                x->LastPercent = percent;
                o.FReceiveDataCallBack(percent);
            }
        }
        return 0;
    }
};

THttpClientRequest::~THttpClientRequest() = default;

void THttpClientRequest::MakeRequest(const IRequest& ARequest) {
    // State from an earlier request is dropped first, so only this request's fields and headers
    // are sent.
    FStream.clear();
    FFormData.clear();
    FHeaders.clear();
    FURL = ARequest.GetURL();
    FBodyType = ARequest.GetBodyType();

    const TParamHeaders& form = ARequest.GetFormHeader();
    QStringList encoded;
    for (int i = 0; i < form.GetCount(); ++i) {
        const TParamPair& pair = form.GetPairs(i);
        // For bodies other than form data, every field is URL-encoded into name=value pairs joined
        // by '&'. For form data, FStream stays empty and FhStream fields are left out.
        if (FBodyType != btFormData)
            encoded << pair.Header + QLatin1Char('=') + FormEncode(pair.Value);
        else if (form.GetFormType(i) != FhStream)
            FFormData.push_back({pair.Header, pair.Value, form.GetFormType(i)});
    }
    FStream = encoded.join(QLatin1Char('&')).toUtf8();

    const TParamHeaders& headers = ARequest.GetHeader();
    for (int i = 0; i < headers.GetCount(); ++i)
        FHeaders.emplace_back(headers.GetPairs(i).Header, headers.GetPairs(i).Value);
    // The content type is appended after the caller's headers, and only for url-encoded and raw
    // bodies.
    if (FBodyType == btFormUrlencoded)
        FHeaders.emplace_back(QStringLiteral("Content-Type"),
                              QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    else if (FBodyType == btRaw)
        FHeaders.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
}

QString THttpClientRequest::Get() {
    // The content type used for decoding is the one recorded by the Header callback for the final
    // answer.
    return DecodeBody(Perform("GET", TBody::None, nullptr, nullptr), FContentType);
}

void THttpClientRequest::Header() {
    Perform("HEAD", TBody::None, nullptr, nullptr);
}

void THttpClientRequest::Get(QIODevice& AResponseStream) {
    Perform("GET", TBody::None, nullptr, &AResponseStream);
}

THttpClientRequest::TBody THttpClientRequest::PostBody(QIODevice* stream) const {
    // A stream takes precedence over the form fields.
    if (stream)
        return TBody::Stream;
    return FBodyType != btFormData ? TBody::UrlEncoded : TBody::Multipart;
}

QString THttpClientRequest::Post(QIODevice* AStream) {
    return DecodeBody(Perform("POST", PostBody(AStream), AStream, nullptr), FContentType);
}

QString THttpClientRequest::Put(QIODevice* AStream) {
    // PUT never sends a multipart body; without a stream it sends the url-encoded FStream.
    const TBody body = AStream ? TBody::Stream : TBody::UrlEncoded;
    return DecodeBody(Perform("PUT", body, AStream, nullptr), FContentType);
}

QString THttpClientRequest::Delete() {
    return DecodeBody(Perform("DELETE", TBody::None, nullptr, nullptr), FContentType);
}

QByteArray THttpClientRequest::Perform(const char* method, TBody body, QIODevice* stream, QIODevice* download) {
    InitCurlOnce();
    // Reset before the exchange exists, so a failure leaves no headers from an earlier request.
    FResponseHeaders = TParamHeaders();
    FContentType.clear();
    TExchange x(*this);
    CURL* c = x.Curl;
    x.Download = download;
    const QByteArray url = FURL.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024); // fewer, larger chunks for big bodies
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x.ErrorText);
    // Zero leaves libcurl's own connect time-out in place.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectTimeout));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, FHandleRedirect ? 1L : 0L);
    // Applies only when redirects are followed.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // straight to the host, whatever the environment says
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // OpenSSL takes UTF-8 file names on Windows too, not the ANSI code page.
    const QByteArray extraCA = HttpRequestSetting().ExtraCAFile.toUtf8();
    if (!extraCA.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, extraCA.constData()); // in addition to the system's authorities
#ifdef _WIN32
    // OpenSSL knows no authorities on Windows: the system's certificate store holds them.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TExchange::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TExchange::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TExchange::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);

    // A User-Agent in FHeaders is skipped below, since this option sets the header; FUserAgent is
    // the only way to change it.
    const QByteArray userAgent = FUserAgent.isEmpty() ? QByteArray(DefaultUserAgent) : FUserAgent.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.constData());
    for (const auto& [name, value] : FHeaders) {
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) != 0)
            x.Headers = curl_slist_append(x.Headers, (name + QStringLiteral(": ") + value).toUtf8().constData());
    }
    x.Headers = curl_slist_append(x.Headers, "Accept-Charset: utf-8");
    x.Headers = curl_slist_append(x.Headers, "Expect:"); // no 100-continue round trip

    const QByteArray verb(method);
    if (verb == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb == "DELETE") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else if (verb == "PUT" || verb == "POST") {
        if (verb == "PUT")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        switch (body) {
        case TBody::Stream:
            // Rewound so that a stream read before is still sent from its start; the declared size
            // is the stream's whole size.
            stream->seek(0);
            x.Upload = stream;
            // For PUT, the custom request set above keeps the verb while this option makes libcurl
            // send the body.
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, &TExchange::Read);
            curl_easy_setopt(c, CURLOPT_READDATA, &x);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(stream->size()));
            break;
        case TBody::Multipart: {
            x.Mime = curl_mime_init(c);
            for (const TFormField& field : FFormData) {
                curl_mimepart* part = curl_mime_addpart(x.Mime);
                // libcurl copies the name and the data, so the temporary UTF-8 arrays may be
                // destroyed straight away.
                curl_mime_name(part, field.Name.toUtf8().constData());
                if (field.Type == FhFile) {
                    // Streamed from disk while the transfer runs.
                    if (curl_mime_filedata(part, field.Value.toUtf8().constData()) != CURLE_OK)
                        RaiseKorvelError(QStringLiteral("Cannot read the file \"%1\".").arg(field.Value));
                } else {
                    const QByteArray value = field.Value.toUtf8();
                    curl_mime_data(part, value.constData(), size_t(value.size()));
                }
            }
            curl_easy_setopt(c, CURLOPT_MIMEPOST, x.Mime);
            break;
        }
        case TBody::UrlEncoded:
        case TBody::None:
            // The size is set before the copy so that libcurl copies exactly this many bytes
            // instead of stopping at the first zero byte.
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FStream.size()));
            curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, FStream.constData());
            break;
        }
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, x.Headers);

    // Blocks until the transfer ends; all callbacks run on this thread.
    const CURLcode result = curl_easy_perform(c);
    // Reasons are chosen in this order: the limits, then a failed device write, then libcurl's
    // detailed text, then the generic text for the code.
    if (result != CURLE_OK) {
        if (!x.TimedOut.isEmpty())
            RaiseKorvelError(x.TimedOut);
        if (x.WriteFailed)
            RaiseKorvelError(QStringLiteral("Cannot store the response: %1").arg(download->errorString()));
        const char* detail = x.ErrorText[0] ? x.ErrorText : curl_easy_strerror(result);
        RaiseKorvelError(QString::fromUtf8(detail));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Any status but 200 throws, including other 2xx codes and redirects that are not followed.
    // For a download, the body of such an answer has already been written to the device.
    if (status != 200)
        throw ENetworkServerError(int(status));
    // Empty when the body went to a download device.
    return x.Body;
}

} // namespace Korvel
