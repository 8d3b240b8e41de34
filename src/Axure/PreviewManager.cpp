#include "Axure/PreviewManager.h"

#include "Korvel/Error.h"
#include "Korvel/HttpClient.h"
#include "Korvel/LendingPool.h"
#include "Korvel/Threads.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Platform/PortProcess.h"
#include "Platform/WindowTitle.h"

#include <QBuffer>
#include <QFileDevice>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <curl/curl.h>
#include <memory>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

const char* const PreviewUserAgent = "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                     "Chrome/80.0.3987.87 Safari/537.36";

namespace {

constexpr long ConnectTimeoutMs = 10000;
// A preview server that stops sending for this long is taken as hung.
constexpr int StallMs = 30000;
// One that answers, but slower than this over a whole window, is too: a file
// of the local preview comes at thousands of times that speed.
constexpr int FloorBytesPerSecond = 1024;
constexpr int FloorWindowMs = 30000;
// Upper bound of one attempt, whatever the speed.
constexpr int AttemptLimitMs = 10 * 60 * 1000;

// The limits of one attempt as applied (tests shorten them).
Korvel::TTransferLimits AttemptLimits() {
    Korvel::TTransferLimits limits;
    limits.Inactivity = Korvel::ScaledTimeout(StallMs);
    limits.Deadline = Korvel::ScaledTimeout(AttemptLimitMs);
    limits.FloorBytesPerSecond = FloorBytesPerSecond;
    limits.FloorWindow = Korvel::ScaledTimeout(FloorWindowMs);
    return limits;
}

void InitCurlOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        Korvel::RaiseKorvelError(QStringLiteral("The HTTP library cannot be initialised."));
}

// How an attempt ended, and what the caller may do about it.
enum class TVerdict {
    Done,
    SocketError, // the server could not be reached or dropped the connection: no second attempt
    Final,       // the program is ending, the server is hung, or the target refused the bytes
    Retry,       // anything else
};

struct TAttemptResult {
    TVerdict Verdict = TVerdict::Done;
    QString Reason;
    bool TimedOut = false;
};

TVerdict VerdictOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TVerdict::Done;
    case CURLE_COULDNT_CONNECT: // refused, host or network unreachable
    case CURLE_SEND_ERROR:      // reset or broken while sending
    case CURLE_RECV_ERROR:      // reset while receiving
        return TVerdict::SocketError;
    case CURLE_OPERATION_TIMEDOUT: // the connect time-out: asking again would only wait again
        return TVerdict::Final;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return TVerdict::Final;
    default:
        return TVerdict::Retry;
    }
}

// Easy handles are lent out and taken back, so that the next request to the
// same preview server goes over the connection the last one left open,
// instead of opening one per file of a crawl. The pool lives as long as the
// program: curl's global state may be gone before static objects are.
using TCurlPool = Korvel::TLendingPool<CURL, curl_easy_init, curl_easy_cleanup>;

TCurlPool& CurlHandles() {
    static auto* pool = new TCurlPool;
    return *pool;
}

// One GET on a lent easy handle.
class TAttempt {
public:
    TAttempt(const QByteArray& url, QIODevice* target)
        : FUrl(url), FTarget(target), FHandle(CurlHandles()), FCurl(FHandle.Get()), FWatch(AttemptLimits()) {
        FErrorText[0] = '\0';
    }
    TAttempt(const TAttempt&) = delete;
    TAttempt& operator=(const TAttempt&) = delete;

    // failOnHttpError: a status of 400 or above is a failure (and its body is not written).
    TAttemptResult Run(bool failOnHttpError) {
        if (!FCurl)
            return {TVerdict::Final, QStringLiteral("the HTTP library cannot start a transfer")};
        if (Korvel::TThreadRegistry::Default().IsShuttingDown())
            return {TVerdict::Final, QStringLiteral("the program is ending")};
        Configure(failOnHttpError);
        const CURLcode code = curl_easy_perform(FCurl);
        return {VerdictOf(code), ReasonOf(code), !FTimedOut.isEmpty() || code == CURLE_OPERATION_TIMEDOUT};
    }

    qint64 Written() const { return FWritten; }

private:
    void Configure(bool failOnHttpError) {
        CURL* c = FCurl;
        // Nothing of an earlier request's options stays; its connection does.
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_URL, FUrl.constData());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, failOnHttpError ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, PreviewUserAgent);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // the preview server is local, whatever the environment says
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, FErrorText);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TAttempt::Write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TAttempt::Header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TAttempt::Progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    }

    QString ReasonOf(CURLcode code) const {
        if (code == CURLE_OK)
            return QString();
        if (FAborted)
            return QStringLiteral("the program is ending");
        if (!FTimedOut.isEmpty())
            return FTimedOut;
        if (FWriteFailed)
            return QStringLiteral("the data cannot be stored (%1)").arg(FTarget->errorString());
        return QString::fromUtf8(FErrorText[0] ? FErrorText : curl_easy_strerror(code));
    }

    static size_t Write(char* data, size_t size, size_t count, void* self) {
        auto* a = static_cast<TAttempt*>(self);
        const qint64 n = qint64(size * count);
        if (a->FTarget && a->FTarget->write(data, n) != n) {
            a->FWriteFailed = true;
            return 0;
        }
        a->FWritten += n;
        return size_t(n);
    }

    static size_t Header(char*, size_t size, size_t count, void* self) {
        static_cast<TAttempt*>(self)->FHeaderBytes += qint64(size * count);
        return size * count;
    }

    static int Progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
        auto* a = static_cast<TAttempt*>(self);
        a->FAborted = Korvel::TThreadRegistry::Default().IsShuttingDown();
        if (a->FAborted)
            return 1;
        // The answer flows from its first byte on; before that the server works on it.
        const qint64 answered = a->FHeaderBytes + qint64(dlnow);
        a->FTimedOut = a->FWatch.Check(answered, answered > 0);
        return a->FTimedOut.isEmpty() ? 0 : 1;
    }

    const QByteArray& FUrl;
    QIODevice* FTarget;
    TCurlPool::TLease FHandle;
    CURL* FCurl;
    Korvel::TTransferWatch FWatch;
    char FErrorText[CURL_ERROR_SIZE];
    qint64 FWritten = 0;
    qint64 FHeaderBytes = 0;
    bool FWriteFailed = false;
    bool FAborted = false;
    QString FTimedOut; // why the limits ended the attempt
};

// The address as sent: the serialised form of the parsed URL, which encodes
// blanks and other characters that a URL may not carry raw.
QByteArray RequestAddress(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        Korvel::RaiseKorvelError(QStringLiteral("Cannot fetch %1: the address is not valid.").arg(address));
    return url.toEncoded();
}

// Drops what a failed attempt wrote, so that the next one starts where it
// started. False when the target cannot go back.
bool ResetTarget(QIODevice* target, qint64 start, qint64 written) {
    if (!target || written == 0)
        return true;
    if (target->isSequential())
        return false;
    if (auto* buffer = qobject_cast<QBuffer*>(target))
        buffer->buffer().truncate(start);
    else if (auto* file = qobject_cast<QFileDevice*>(target); file && !file->resize(start))
        return false;
    return target->seek(start);
}

[[noreturn]] void RaiseFetchError(const QString& address, const TAttemptResult& result) {
    const QString message = QStringLiteral("Cannot fetch %1: %2").arg(address, result.Reason);
    if (result.TimedOut)
        throw Korvel::ETimedOutError(message);
    Korvel::RaiseKorvelError(message);
}

} // namespace

void FetchURL(const QString& AAddress, QIODevice* ATarget) {
    InitCurlOnce();
    const QByteArray url = RequestAddress(AAddress);
    const qint64 start = ATarget ? ATarget->pos() : 0;

    TAttempt first(url, ATarget);
    const TAttemptResult firstResult = first.Run(true);
    if (firstResult.Verdict == TVerdict::Done)
        return;
    if (firstResult.Verdict != TVerdict::Retry || !ResetTarget(ATarget, start, first.Written()))
        RaiseFetchError(AAddress, firstResult);

    // Whatever the server answers this time is the result.
    TAttempt second(url, ATarget);
    const TAttemptResult secondResult = second.Run(false);
    if (secondResult.Verdict != TVerdict::Done)
        RaiseFetchError(AAddress, secondResult);
}

QByteArray FetchBytes(const QString& AAddress) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FetchURL(AAddress, &buffer);
    buffer.close();
    return bytes;
}

void ClosePreviewConnections() {
    CurlHandles().FreeIdle();
}

QString FetchText(const QString& AAddress) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder(FetchBytes(AAddress));
}

// ---------------------------------------------------------------- texts

namespace PreviewText {

namespace {

// The name marker's pattern, compiled once; matched on UTF-16 code units.
class TMarkerPattern {
public:
    TMarkerPattern() {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(u"(?<={ fileName : ').*?(?='})"), PCRE2_ZERO_TERMINATED,
                              PCRE2_CASELESS | PCRE2_DOTALL, &errorCode, &errorOffset, nullptr);
        Korvel::CheckPrecondition(FCode != nullptr, "the name marker's pattern compiles");
    }
    ~TMarkerPattern() { pcre2_code_free(FCode); }
    TMarkerPattern(const TMarkerPattern&) = delete;
    TMarkerPattern& operator=(const TMarkerPattern&) = delete;

    std::optional<QString> FirstMatch(const QString& AText) const {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(FCode, nullptr), &pcre2_match_data_free);
        if (!data)
            return std::nullopt;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(AText.utf16());
        if (pcre2_match(FCode, subject, PCRE2_SIZE(AText.size()), 0, 0, data.get(), nullptr) <= 0)
            return std::nullopt;
        const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data.get());
        return AText.mid(qsizetype(range[0]), qsizetype(range[1] - range[0]));
    }

private:
    pcre2_code* FCode = nullptr;
};

} // namespace

std::optional<QString> NameInStartPage(const QString& AText) {
    static const TMarkerPattern pattern;
    return pattern.FirstMatch(AText);
}

QString ProcessIdInSocketLine(const QString& ALine, int APort) {
    if (APort <= 0 || APort > 65535)
        return QString();
    const std::optional<int64_t> pid = Platform::ListeningPidFromNetstatLine(ALine.toStdString(), uint16_t(APort));
    return pid ? QString::number(*pid) : QString();
}

std::optional<QString> NameInTitleLine(const QString& ALine) {
    if (!ALine.contains(QLatin1String("Axure")))
        return std::nullopt;
    const qsizetype suffix = ALine.indexOf(QLatin1String(" - Axure RP"));
    return suffix < 0 ? QString() : ALine.left(suffix);
}

QString DefaultName(int APort) {
    QString text = LumiMessage(msgPreviewPort);
    if (text.isEmpty()) // no table loaded: an empty name would hide the preview
        text = QStringLiteral("Port(%d)");
    return text.replace(QLatin1String("%d"), QString::number(APort));
}

} // namespace PreviewText

// ---------------------------------------------------------------- checker

// The probe's state lives here, not in the checker: the probe thread works on
// its own copy of the record and reaches the checker only on the UI thread,
// through a guarded pointer that turns null when the checker is destroyed.
struct TPrivewChecker::TProbe {
    TPreviewInfo Info;
    QPointer<TPrivewChecker> Checker; // read on the UI thread only
    bool Reported = false;

    void DoCheck() {
        const QString address =
            QStringLiteral("%1:%2/start.html").arg(QLatin1String(TPreviewManager::PreviewHost)).arg(Info.Port);
        QString text;
        try {
            text = FetchText(address);
        } catch (...) {
            DispatchCheckFailed();
            return;
        }
        // An empty name would read as "no preview" although one answered.
        if (const std::optional<QString> name = PreviewText::NameInStartPage(text); name && !name->isEmpty()) {
            Info.FilaName = *name;
            DispatchCheckSucceed();
            return;
        }
        FindNameByProcess();
    }

    void FindNameByProcess() {
        if (Info.Port > 0 && Info.Port <= 65535) {
            try {
                QSet<QString> tried;
                Platform::ListeningSocketLines(uint16_t(Info.Port), [&](const std::string& line) {
                    const QString pid = PreviewText::ProcessIdInSocketLine(QString::fromStdString(line), Info.Port);
                    if (Reported || pid.isEmpty() || tried.contains(pid) || ShuttingDown())
                        return;
                    tried.insert(pid);
                    Info.PID = pid;
                    Platform::MainWindowTitleLines(pid.toLongLong(), [&](const std::string& title) {
                        if (!Reported)
                            NameFromTitle(QString::fromStdString(title));
                    });
                });
            } catch (...) { // a lookup that fails leaves the port-derived name
            }
        }
        if (!Reported)
            UseDefaultName();
    }

    void NameFromTitle(const QString& ALine) {
        const std::optional<QString> name = PreviewText::NameInTitleLine(ALine);
        if (!name)
            return;
        if (name->isEmpty()) {
            UseDefaultName();
            return;
        }
        Info.FilaName = *name;
        DispatchCheckSucceed();
    }

    void UseDefaultName() {
        Info.FilaName = PreviewText::DefaultName(Info.Port);
        Info.IsDefaultName = true;
        DispatchCheckSucceed();
    }

    void DispatchCheckSucceed() { Dispatch(); }
    void DispatchCheckFailed() { Dispatch(); }

    // Hands the record to the checker, once, and waits until it has been handled.
    void Dispatch() {
        if (Reported)
            return;
        Reported = true;
        const TPreviewInfo info = Info;
        Korvel::RunOnUIThreadAndWait([this, info] {
            if (Checker)
                Checker->Deliver(info);
        });
    }

    static bool ShuttingDown() { return Korvel::TThreadRegistry::Default().IsShuttingDown(); }
};

TPrivewChecker::TPrivewChecker(const TPreviewInfo& AInfo, QObject* AOwner) : QObject(AOwner), FInfo(AInfo) {}

TPrivewChecker::~TPrivewChecker() = default;

void TPrivewChecker::Check() {
    auto probe = std::make_shared<TProbe>();
    probe->Info = FInfo;
    probe->Checker = this;
    Korvel::RunOnNewThread([probe] { probe->DoCheck(); });
}

void TPrivewChecker::Deliver(const TPreviewInfo& AInfo) {
    FInfo = AInfo;
    // A copy: the handler may replace this checker's handler (a new pass).
    const TOnPreviewChecked onChecked = FOnChecked;
    if (onChecked)
        onChecked(FInfo);
}

// ---------------------------------------------------------------- manager

TPreviewManager::TPreviewManager(QObject* AOwner, int AFirstPort) : QObject(AOwner), FFirstPort(AFirstPort) {
    Init();
}

TPreviewManager::~TPreviewManager() = default;

void TPreviewManager::Init() {
    // The checkers of the earlier pass go quiet at once; they are freed once
    // control is back in the event loop, since a report of one of them may be
    // what started this pass.
    for (TPrivewChecker* checker : FCheckList) {
        checker->SetOnChecked(nullptr);
        checker->deleteLater();
    }
    FCheckList.clear();
    FPreviewList.clear();
    PagoraModel().CurrentPreview.Clear();
    FCheckCount = 0;
    for (int i = 0; i < PortCount; ++i) {
        TPreviewInfo info;
        info.URL = QLatin1String(PreviewHost);
        info.Port = FFirstPort + i;
        auto* checker = new TPrivewChecker(info, this);
        checker->SetOnChecked([this](const TPreviewInfo& AInfo) { CheckResult(AInfo); });
        FCheckList.push_back(checker);
    }
}

void TPreviewManager::Check(bool AShowList) {
    Init();
    FForceShowList = AShowList;
    for (TPrivewChecker* checker : FCheckList)
        checker->Check();
}

void TPreviewManager::CheckResult(const TPreviewInfo& AInfo) {
    ++FCheckCount;
    if (!AInfo.FilaName.isEmpty())
        FPreviewList.append(AInfo);
    if (FCheckCount == PortCount && FOnCheckSucceed) {
        const std::function<void(bool)> onCheckSucceed = FOnCheckSucceed;
        onCheckSucceed(FForceShowList);
    }
}
