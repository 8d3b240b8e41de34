// THttpRequest against a real HTTP server on 127.0.0.1.
#include "Korvel/HttpUtils.h"
#include "Korvel/Logger.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

using namespace Korvel;
using nlohmann::json;
using TestUtils::WaitUntil;

namespace {

// Collects what a request's callbacks delivered. Calls counts both kinds of callback, so a test
// can check that exactly one fired, and Done turns true after the first of either kind.
struct TOutcome {
    std::optional<QString> Body;
    std::optional<THttpError> Error;
    int Calls = 0;
    bool Done() const { return Calls > 0; }
};

// Both procs capture `outcome` by reference. It must therefore outlive any callback the request
// can still make, which is why each test waits for Done or for the request to free itself before
// `outcome` goes out of scope.
void RecordInto(THttpRequest* request, TOutcome& outcome) {
    request->SetSuccessProc([&outcome](const QString& body) {
        outcome.Body = body;
        ++outcome.Calls;
    });
    request->SetFailProc([&outcome](THttpError error) {
        outcome.Error = error;
        ++outcome.Calls;
    });
}

// A request whose callbacks record into `outcome`; `alive` turns false when
// the request has freed itself.
THttpRequest* NewRequest(const QString& url, TOutcome& outcome, std::weak_ptr<int>* alive = nullptr) {
    auto* request = new THttpRequest(url);
    RecordInto(request, outcome);
    if (alive) {
        // The request holds the only strong reference to the marker; the caller keeps just a
        // weak_ptr, so expiry can come only from the request dropping it.
        auto marker = std::make_shared<int>(0);
        *alive = marker;
        request->SetRef(marker);
    }
    return request;
}

// Runs the request asynchronously and waits for its callback.
TOutcome RunRequest(THttpRequest* request) {
    // RecordInto replaces any callbacks set earlier, so results always land in this local.
    // Requests passed in are not deleted here; they are left to free themselves unless a test
    // turned auto-release off.
    TOutcome outcome;
    RecordInto(request, outcome);
    request->Start();
    EXPECT_TRUE(WaitUntil([&] { return outcome.Done(); }));
    return outcome;
}

json Echoed(const TOutcome& outcome) {
    EXPECT_TRUE(outcome.Body.has_value());
    // Falling back to "{}" keeps json::parse from throwing when the body is missing; the EXPECT
    // above has already reported that failure.
    return json::parse(outcome.Body.value_or("{}").toStdString());
}


// Every test gets a fresh server, so RequestCount starts at zero in each one.
class HttpRequest : public ::testing::Test {
protected:
    THttpTestServer FServer;
};

} // namespace

// Add trims whitespace from names and compares them case-sensitively, so "A" and "a" are distinct.
// Re-adding a name replaces its value and moves it to the end: a=1, b=2, A=3, then a=4 removes the
// first entry and appends, giving b, A, a.
TEST(ParamHeaders, AddReplacesMovesAndTrims) {
    TParamHeaders list;
    list.Add("a", "1");
    list.Add(" b\t", "2");
    list.Add("A", "3");
    list.Add("a", "4");
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetPairs(0).Header, "b");
    EXPECT_EQ(list.GetPairs(1).Header, "A");
    EXPECT_EQ(list.GetPairs(2).Header, "a");
    EXPECT_EQ(list.GetValue("a"), "4");
    EXPECT_EQ(list.GetValue("missing"), "");
    EXPECT_EQ(list.ToURL(), "b=2&A=3&a=4");

    TParamHeaders copy;
    copy.AddFormHeader("old", "x", FhFile);
    // Assign replaces the whole list. The earlier file entry disappears, and the copied entries
    // carry the FhText form type.
    copy.Assign(list);
    EXPECT_EQ(copy.ToURL(), "b=2&A=3&a=4");
    EXPECT_EQ(copy.GetFormType(0), FhText);
}

TEST(ParamHeaders, QueryAndFormEncoding) {
    // QueryEncode keeps ~ - . _ as they are and percent-encodes everything else, including an
    // existing % (so %41 becomes %2541) and /. FormEncode turns a space into + and encodes +, &
    // and =.
    EXPECT_EQ(QueryEncode("x y~-._%41/\xC3\xA4"), "x%20y~-._%2541%2F%C3%A4");
    EXPECT_EQ(FormEncode("x y+&="), "x+y%2B%26%3D");
}

TEST_F(HttpRequest, QueryFromTheUrlIsEncodedAgain) {
    // The URL's own query is split into parameters and each one is encoded again: c=%41 is sent as
    // c=%2541, and the bare "flag" becomes a pair with an empty name, sent as "=flag".
    auto* request = new THttpRequest(FServer.Url("/echo?a=1&b=x y&c=%41&flag"));
    request->AddParameter("a", "5"); // replaces and moves to the end
    const json echo = Echoed(RunRequest(request));
    EXPECT_EQ(echo["target"], "/echo?b=x%20y&c=%2541&=flag&a=5");
}

TEST_F(HttpRequest, UrlsWithAQuestionMarkOfTheirOwn) {
    // An empty trailing "?" is dropped from GetURL; adding a parameter brings the "?" back with
    // that parameter after it.
    THttpRequest request(FServer.Url("/echo?"));
    EXPECT_EQ(request.GetURL(), FServer.Url("/echo"));
    request.AddParameter("k", "v");
    EXPECT_EQ(request.GetURL(), FServer.Url("/echo?k=v"));
}

// A form-urlencoded body type sends its Content-Type even on GET, raw sends application/json, and
// form-data on GET sends no Content-Type at all.
TEST_F(HttpRequest, FixedHeadersAndContentTypes) {
    const struct {
        TBodyType body;
        THttpMethod method;
        const char* contentType; // null: none
    } cases[] = {
        {btFormUrlencoded, HmGET, "application/x-www-form-urlencoded; charset=UTF-8"},
        {btRaw, HmGET, "application/json"},
        {btFormData, HmGET, nullptr},
        {btFormUrlencoded, HmPOST, "application/x-www-form-urlencoded; charset=UTF-8"},
    };
    for (const auto& c : cases) {
        auto* request = new THttpRequest(FServer.Url("/echo"));
        request->SetBodyType(c.body);
        request->SetMethod(c.method);
        request->AddHeader("X-Client", "pagora|1.3.3");
        // A User-Agent passed to AddHeader is replaced by the built-in default (checked just
        // below); only SetUserAgent changes it.
        request->AddHeader("User-Agent", "ignored");
        const json headers = Echoed(RunRequest(request))["headers"];
        EXPECT_EQ(headers["User-Agent"], "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                         "Chrome/43.0.2357.130 Safari/537.36");
        EXPECT_EQ(headers["Accept-Charset"], "utf-8");
        EXPECT_EQ(headers["X-Client"], "pagora|1.3.3");
        if (c.contentType)
            EXPECT_EQ(headers.value("Content-Type", ""), c.contentType);
        else
            EXPECT_FALSE(headers.contains("Content-Type"));
    }
    auto* custom = new THttpRequest(FServer.Url("/echo"));
    custom->SetUserAgent("PreviewAgent/1");
    EXPECT_EQ(Echoed(RunRequest(custom))["headers"]["User-Agent"], "PreviewAgent/1");
}

// Form fields go into the body encoded with FormEncode for POST and PUT. The DELETE request here
// carries its data only in the URL query.
TEST_F(HttpRequest, BodiesOfEachMethod) {
    auto* post = new THttpRequest(FServer.Url("/echo"));
    post->SetMethod(HmPOST);
    post->SetBodyType(btFormUrlencoded);
    post->AddFormHeader("name", "x y", FhText);
    post->AddFormHeader("text", "\xC3\xA4&=", FhText);
    json echo = Echoed(RunRequest(post));
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], "name=x+y&text=%C3%A4%26%3D");

    auto* put = new THttpRequest(FServer.Url("/echo"));
    put->SetMethod(HmPut);
    put->SetBodyType(btFormUrlencoded);
    put->AddFormHeader("k", "v", FhText);
    echo = Echoed(RunRequest(put));
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["body"], "k=v");

    auto* del = new THttpRequest(FServer.Url("/echo?id=7"));
    del->SetMethod(HmDelete);
    echo = Echoed(RunRequest(del));
    EXPECT_EQ(echo["method"], "DELETE");
    EXPECT_EQ(echo["query"]["id"], "7");
}

// Text and file fields become multipart parts, and a file part is named after the file's base
// name. The FhStream field is not sent, so the server sees two parts.
TEST_F(HttpRequest, MultipartFormFieldByField) {
    const QString dir = TestUtils::NewTempDir();
    TestUtils::WriteAll(dir + "/archive.zip", QByteArray("PK\x03\x04 zip bytes", 14));
    auto* post = new THttpRequest(FServer.Url("/echo"));
    post->SetMethod(HmPOST);
    post->AddFormHeader("title", "Prototype \xE4\xB8\xAD", FhText);
    post->AddFormHeader("file", dir + "/archive.zip", FhFile);
    post->AddFormHeader("skipped", "stream", FhStream);
    const json files = Echoed(RunRequest(post))["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files["title"]["content"], "Prototype \xE4\xB8\xAD");
    EXPECT_EQ(files["file"]["filename"], "archive.zip");
    EXPECT_EQ(files["file"]["content"], std::string("PK\x03\x04 zip bytes", 14));
}

// Every status other than 200 fails with hEUnKnown, including the success codes 201 and 204. Each
// failure calls back exactly once and logs the URL and the code.
TEST_F(HttpRequest, OnlyStatus200Succeeds) {
    for (int status : {201, 204, 404, 500}) {
        const TOutcome outcome = RunRequest(new THttpRequest(FServer.Url(QStringLiteral("/status/%1").arg(status))));
        EXPECT_EQ(outcome.Error, hEUnKnown) << status;
        EXPECT_FALSE(outcome.Body.has_value());
        EXPECT_EQ(outcome.Calls, 1);
    }
    EXPECT_TRUE(TestUtils::LogText().contains("Error: HttpRequest error. URL = " + FServer.Url("/status/201") +
                                   " info = http response code = 201\r\n"));
    EXPECT_EQ(RunRequest(new THttpRequest(FServer.Url("/status/200"))).Body, "status 200");
}

// Without SetHandleRedirect, the redirect answer itself counts as a failure.
TEST_F(HttpRequest, RedirectsOnlyWhenAsked) {
    EXPECT_EQ(RunRequest(new THttpRequest(FServer.Url("/redirect"))).Error, hEUnKnown);
    auto* follow = new THttpRequest(FServer.Url("/redirect"));
    follow->SetHandleRedirect(true);
    EXPECT_EQ(Echoed(RunRequest(follow))["path"], "/echo");
}

// Auto-release is off so that `head` survives the callback and its response headers can still be
// read. The test waits for IsFinished, frees the request itself, and a successful HEAD delivers an
// empty body.
TEST_F(HttpRequest, HeadFillsTheResponseHeaders) {
    auto* head = new THttpRequest(FServer.Url("/headers"));
    head->SetMethod(HmHeader);
    head->SetAutoRelease(false);
    const TOutcome outcome = RunRequest(head);
    ASSERT_TRUE(WaitUntil([&] { return head->IsFinished(); }));
    EXPECT_EQ(outcome.Body, "");
    EXPECT_EQ(head->ResponseHeader().GetValue("X-One"), "1");
    EXPECT_EQ(head->ResponseHeader().GetValue("X-Two"), "b") << "a repeated name keeps its last value";
    delete head;
}

// The body is decoded with the charset named in the response, not assumed to be UTF-8.
TEST_F(HttpRequest, TextIsDecodedWithTheResponsesCharset) {
    EXPECT_EQ(RunRequest(new THttpRequest(FServer.Url("/latin1"))).Body, QString::fromUtf8("caf\xC3\xA9 cr\xC3\xA8me"));
}

// The read time-out measures the gap between pieces of data. /silent sends nothing, so 300 ms of
// quiet fails the request. /drip takes 20 × 100 ms = 2000 ms in total, longer than 1500 ms, yet
// succeeds and delivers 20 × 10 = 200 'd' characters.
TEST_F(HttpRequest, ReadTimeOutLimitsInactivityNotTheTransfer) {
    auto* silent = new THttpRequest(FServer.Url("/silent?ms=60000"));
    silent->SetReadTimeout(300);
    EXPECT_EQ(RunRequest(silent).Error, hEUnKnown);
    EXPECT_TRUE(TestUtils::LogText().contains("info = Read timed out"));

    // 20 chunks, 100 ms apart: the whole transfer outlasts the time-out,
    // but data never stops moving for that long.
    auto* drip = new THttpRequest(FServer.Url("/drip?chunks=20&size=10&interval=100"));
    drip->SetReadTimeout(1500);
    EXPECT_EQ(RunRequest(drip).Body, QString(200, QLatin1Char('d')));
}

TEST_F(HttpRequest, DroppedConnectionAndRefusedConnectionFail) {
    EXPECT_EQ(RunRequest(new THttpRequest(FServer.Url("/drop"))).Error, hEUnKnown);
    // With nobody listening on port 1, the connection is refused and the request fails through the
    // normal fail callback.
    EXPECT_EQ(RunRequest(new THttpRequest("http://127.0.0.1:1/echo")).Error, hEUnKnown); // nobody listens there
}

// In dmSynchronize mode, Start blocks until the request ends and runs the callback before it
// returns. The default asynchronous mode defers the callback even when the server answers at once.
TEST_F(HttpRequest, SynchronousCallsBackBeforeStartReturns) {
    TOutcome outcome;
    auto* request = NewRequest(FServer.Url("/echo"), outcome);
    request->SetRequestMode(dmSynchronize);
    request->Start();
    EXPECT_EQ(outcome.Calls, 1);
    EXPECT_TRUE(outcome.Body.has_value());

    TOutcome later;
    NewRequest(FServer.Url("/echo"), later)->Start();
    EXPECT_EQ(later.Calls, 0) << "an asynchronous request never calls back before Start returns";
    ASSERT_TRUE(WaitUntil([&] { return later.Done(); }));
}

// Waiting for RequestCount == 1 makes sure the request is really in flight before Cancel.
// processEvents then flushes any queued hand-over, so a late callback would show up in Calls.
TEST_F(HttpRequest, CancelMeansNoCallbackAndTheRequestStillFreesItself) {
    TOutcome outcome;
    std::weak_ptr<int> alive;
    auto* request = NewRequest(FServer.Url("/silent?ms=60000"), outcome, &alive);
    request->Start();
    ASSERT_TRUE(WaitUntil([&] { return FServer.RequestCount() == 1; }));
    request->Cancel();
    ASSERT_TRUE(WaitUntil([&] { return alive.expired(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.Calls, 0);
}

// AddFreeNotifySelf ties the request to the owner's lifetime. Destroying the owner mid-request
// cancels it silently, while destroying it after the request has finished changes nothing and
// causes no second callback.
TEST_F(HttpRequest, DestroyingTheOwnerCancels) {
    TOutcome outcome;
    std::weak_ptr<int> alive;
    auto owner = std::make_unique<QObject>();
    auto* request = NewRequest(FServer.Url("/silent?ms=60000"), outcome, &alive);
    request->AddFreeNotifySelf(owner.get());
    request->Start();
    ASSERT_TRUE(WaitUntil([&] { return FServer.RequestCount() == 1; }));
    owner.reset();
    ASSERT_TRUE(WaitUntil([&] { return alive.expired(); }));
    EXPECT_EQ(outcome.Calls, 0);

    // An owner that outlives its request: nothing happens when it goes.
    TOutcome done;
    auto keeper = std::make_unique<QObject>();
    auto* quick = NewRequest(FServer.Url("/echo"), done);
    quick->AddFreeNotifySelf(keeper.get());
    quick->Start();
    ASSERT_TRUE(WaitUntil([&] { return done.Done(); }));
    keeper.reset();
    EXPECT_EQ(done.Calls, 1);
}

// The second Start is ignored: there is one callback and the server sees one request. Auto-release
// is off so `request` stays valid for the IsFinished check.
TEST_F(HttpRequest, StartTwiceRunsOnce) {
    TOutcome outcome;
    auto* request = NewRequest(FServer.Url("/echo"), outcome);
    request->SetAutoRelease(false);
    request->Start();
    request->Start();
    ASSERT_TRUE(WaitUntil([&] { return outcome.Done() && request->IsFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.Calls, 1);
    EXPECT_EQ(FServer.RequestCount(), 1);
    delete request;
}

namespace {

// The signature as the service computes it, written independently of the
// code under test.
QString ExpectedSignature(std::vector<std::pair<QString, QString>> params) {
    // Builds "name=value" from the raw, unencoded values, then sorts the texts by UTF-16 code
    // units. That order is case-sensitive, so "Z=1" sorts before "a=1". The texts are joined with
    // &, "&key=" and the build's secret are appended, and the MD5 of the result is returned as
    // upper-case hex.
    QStringList texts;
    for (const auto& [name, value] : params)
        texts << name + "=" + value;
    std::sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
        return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
    });
    const QByteArray source = (texts.join("&") + "&key=" + PAGORA_SIGN_SECRET).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace

// The parameters stay in the order they were added; the 10-character nonceStr and then sign are
// appended after them. The signature is checked against the decoded values.
TEST_F(HttpRequest, SignedGetCarriesNonceAndSignatureLast) {
    auto* request = new THttpRequest(FServer.Url("/echo"));
    request->SetSignatureMode(smSignParameter);
    request->AddParameter("b", "x y");
    request->AddParameter("a", "\xE4\xB8\xAD");
    const json echo = Echoed(RunRequest(request));
    const QString target = QString::fromStdString(echo["target"]);
    EXPECT_TRUE(target.startsWith("/echo?b=x%20y&a=%E4%B8%AD&nonceStr=")) << target.toStdString();
    const QString nonce = QString::fromStdString(echo["query"]["nonceStr"]);
    EXPECT_EQ(nonce.size(), 10);
    EXPECT_EQ(QString::fromStdString(echo["query"]["sign"]),
              ExpectedSignature({{"b", "x y"}, {"a", QString::fromUtf8("\xE4\xB8\xAD")}, {"nonceStr", nonce}}));
    EXPECT_TRUE(target.contains("&sign=")) << "the signature comes last";
}

// For a signed form POST, the signature covers the form fields and the nonce only, so the URL's
// unsigned=1 is left out of it. "Z" before "a" is the same order under both insertion and UTF-16
// sorting.
TEST_F(HttpRequest, SignedPostSignsTheFormFields) {
    auto* request = new THttpRequest(FServer.Url("/echo?unsigned=1"));
    request->SetMethod(HmPOST);
    request->SetBodyType(btFormUrlencoded);
    request->SetSignatureMode(smSignParameter);
    request->AddFormHeader("Z", "1", FhText);
    request->AddFormHeader("a", "1", FhText);
    const json echo = Echoed(RunRequest(request));
    const QString body = QString::fromStdString(echo["body"]);
    // The nonce is the text after "nonceStr=", up to the next &.
    const QString nonce = body.section("nonceStr=", 1).section('&', 0, 0);
    EXPECT_TRUE(body.startsWith("Z=1&a=1&nonceStr=")) << body.toStdString();
    EXPECT_TRUE(body.endsWith("&sign=" + ExpectedSignature({{"Z", "1"}, {"a", "1"}, {"nonceStr", nonce}})))
        << body.toStdString();
}

// Asking to sign a HEAD request fails before anything is sent: the server counts zero requests,
// and the log shows the generic error text.
TEST_F(HttpRequest, SigningAHeadRequestFails) {
    auto* head = new THttpRequest(FServer.Url("/echo"));
    head->SetMethod(HmHeader);
    head->SetSignatureMode(smSignParameter);
    EXPECT_EQ(RunRequest(head).Error, hEUnKnown);
    EXPECT_TRUE(TestUtils::LogText().contains("info = UnKnown Error."));
    EXPECT_EQ(FServer.RequestCount(), 0);
}
