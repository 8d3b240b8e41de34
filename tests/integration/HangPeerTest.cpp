// Every request of the program against a peer that accepts and then never
// answers, and against one that answers a byte at a time: each ends with its
// failure within its time-out (shortened here by a common factor), through
// the same failure path as any other failure.
#include "Axure/Axure.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Downloader.h"
#include "Korvel/Error.h"
#include "Korvel/HttpUtils.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "support/HangingPeer.h"
#include "support/HttpTestServer.h"
#include "support/SyntheticExport.h"
#include "service-standin/ServiceStandin.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

using Korvel::ScaledTimeout;
using TestUtils::WaitUntil;

namespace {

// The product's time-outs, divided by 200: 180 s become 900 ms.
constexpr double Scale = 0.005;
// The trickling peer's pause between bytes: slow enough for every speed
// floor, fast enough that no header line alone outlasts a text request's
// shortened read time-out.
constexpr int TrickleMs = 5;
// How much later than its time-out an operation may end before it counts as
// hanging: generous, since the transport looks at the clock about once a
// second while nothing moves, and machines may be slow.
constexpr int Slack = 15000;
// The preview fetch's own limits (stall and speed window) in the product.
constexpr int PreviewStallMs = 30000;

// What ended, shared with the callbacks (the preview fetch reports from its thread).
struct TOutcome {
    std::mutex Lock;
    bool Ended = false;
    bool Succeeded = false;
    QString Text; // the failure text the user would see, where there is one

    void End(bool succeeded, const QString& text = QString()) {
        std::lock_guard<std::mutex> guard(Lock);
        Ended = true;
        Succeeded = succeeded;
        Text = text;
    }
    bool HasEnded() {
        std::lock_guard<std::mutex> guard(Lock);
        return Ended;
    }
};

struct TContext {
    THangingPeer& Peer;
    TPagoraModel& Model;
    QString Dir; // a fresh folder for files
    TOutcome& Outcome;
};

struct TCase {
    const char* Name;
    // The limit that must end it against each peer, in the product's milliseconds.
    int SilentLimit;
    int TrickleLimit;
    // The reason in the log (or the error) against each peer; empty: not checked.
    const char* SilentReason;
    const char* TrickleReason;
    // The failure text the user sees, where the operation gives one.
    std::optional<TLumiMessageID> Text;
    std::function<void(TContext&)> Start;
};

const auto Failure = [](TOutcome& outcome) { return [&outcome](const QString& text) { outcome.End(false, text); }; };

// Small temporary files for the upload.
QString WriteFile(const QString& dir, const QByteArray& bytes) {
    const QString path = dir + QStringLiteral("/upload.zip");
    TestUtils::WriteAll(path, bytes);
    return path;
}

const TCase Cases[] = {
    {"SignIn", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out", "Timed out: no complete answer",
     msgLoginError,
     [](TContext& c) {
         c.Model.SignIn(
             "demo@example.com", "demo-pass", [&c](auto) { c.Outcome.End(true); }, Failure(c.Outcome));
     }},
    {"TeamLoad", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out",
     "Timed out: no complete answer", msgTeamGetTeamInfoFailedHint,
     [](TContext& c) { c.Model.LoadTeams([&c](const auto&) { c.Outcome.End(true); }, Failure(c.Outcome)); }},
    {"ProjectLoad", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out",
     "Timed out: no complete answer", msgTeamGetProjectInfoFailedHint,
     [](TContext& c) {
         c.Model.LoadProjects("team-1", [&c](const auto&) { c.Outcome.End(true); }, Failure(c.Outcome));
     }},
    {"PrototypeLoad", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out",
     "Timed out: no complete answer", msgTeamGetProjectInfoFailedHint,
     [](TContext& c) {
         c.Model.LoadPrototypes("app-shop", [&c](const auto&) { c.Outcome.End(true); }, Failure(c.Outcome));
     }},
    {"TaskPoll", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out",
     "Timed out: no complete answer", msgCheckUpdateFailed,
     [](TContext& c) {
         c.Model.CheckUploadZipTask("app-shop", "task-1", [&c](auto) { c.Outcome.End(true); }, Failure(c.Outcome));
     }},
    {"UpdateCheck", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out",
     "Timed out: no complete answer", msgCheckUpdateFailed,
     [](TContext& c) {
         c.Model.CheckPluginUpldate([&c](auto, const QString&) { c.Outcome.End(true); }, Failure(c.Outcome));
     }},
    // The feedback report: a multipart POST with the layer's default time-outs.
    {"FeedbackPost", Korvel::DefaultReadTimeout, Korvel::DefaultRequestDeadline, "Read timed out",
     "Timed out: no complete answer", std::nullopt,
     [](TContext& c) {
         auto* request = new Korvel::THttpRequest(c.Model.FeedbackError());
         request->SetMethod(Korvel::HmPOST);
         request->SetBodyType(Korvel::btFormData);
         request->AddFormHeader("script", "what happened", Korvel::FhText);
         request->SetSuccessProc([&c](const QString&) { c.Outcome.End(true); });
         request->SetFailProc([&c](Korvel::THttpError) { c.Outcome.End(false); });
         request->Start();
     }},
    // The service takes up to 10 minutes over an upload's answer, but once an
    // answer flows it must keep the transfers' pace.
    {"Upload", 600000, Korvel::TransferFloorWindow, "Read timed out", "Too slow", std::nullopt,
     [](TContext& c) {
         const QString file = WriteFile(c.Dir, QByteArray(200000, 'z'));
         c.Model.UploadZip(
             "app-shop", "proto-home", "", "HASH", file, "", false, nullptr, [&c](const QString&) { c.Outcome.End(true); },
             [&c] { c.Outcome.End(false); });
     }},
    {"InstallerDownload", Korvel::DefaultReadTimeout, Korvel::TransferFloorWindow, "Read timed out", "Too slow",
     std::nullopt,
     [](TContext& c) {
         auto* download = new Korvel::TFileDownloader(c.Peer.Url("/download/installer.exe"));
         download->SetHandleRedirect(true);
         download->SetSavePath(c.Dir + QStringLiteral("/update/setup.exe"));
         download->SetOnCompleteProc([&c] { c.Outcome.End(true); });
         download->SetOnFailedProc([&c] { c.Outcome.End(false); });
         download->Start();
     }},
    // The crawl, the fingerprints and the listener read the preview through
    // this fetch. Against the trickling peer a header line may take longer
    // than the stall limit as well; either limit may end it (see
    // PreviewFetchBodyTrickle for the speed floor alone).
    {"PreviewFetch", PreviewStallMs, PreviewStallMs, "Read timed out", "", std::nullopt,
     [](TContext& c) {
         const QString address = c.Peer.Url("/files/home/data.js");
         TOutcome& outcome = c.Outcome;
         ASSERT_TRUE(Korvel::RunOnNewThread([address, &outcome] {
             try {
                 FetchBytes(address);
                 outcome.End(true);
             } catch (const Korvel::Exception& e) {
                 outcome.End(false, e.Message());
             }
         }));
     }},
};

class HangPeer : public ::testing::TestWithParam<std::tuple<TCase, THangingPeer::TMode>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        FOriginal = Korvel::HttpRequestSetting();
        Korvel::THttpRequestSetting shortened = FOriginal;
        shortened.TimeoutScale = Scale;
        Korvel::SetHttpRequestSetting(shortened);
    }
    void TearDown() override { Korvel::SetHttpRequestSetting(FOriginal); }

    Korvel::THttpRequestSetting FOriginal;
};

TEST_P(HangPeer, EndsWithItsFailureWithinItsTimeOut) {
    const TCase& c = std::get<0>(GetParam());
    const THangingPeer::TMode mode = std::get<1>(GetParam());
    const bool silent = mode == THangingPeer::Silent;
    const int limit = ScaledTimeout(silent ? c.SilentLimit : c.TrickleLimit);

    THangingPeer peer(mode, TrickleMs);
    TPagoraModel model;
    model.SetUrls(peer.Url(), peer.Url(), peer.Url("/account"), peer.Url("/help"), peer.Url("/company"),
                  "help@example.com");
    model.SetToken("token-a");
    TOutcome outcome;
    TContext context{peer, model, TestUtils::NewTempDir(), outcome};
    const qsizetype logBefore = TestUtils::LogText().size();

    QElapsedTimer clock;
    clock.start();
    c.Start(context);
    ASSERT_TRUE(WaitUntil([&] { return outcome.HasEnded(); }, std::chrono::milliseconds(limit + Slack)))
        << c.Name << " against the " << THangingPeer::Name(mode) << " peer did not end within " << limit + Slack
        << " ms";
    std::cout << "[ timing   ] " << c.Name << " / " << THangingPeer::Name(mode) << ": ended after "
              << clock.elapsed() << " ms (limit " << limit << " ms)\n";

    std::lock_guard<std::mutex> guard(outcome.Lock);
    EXPECT_FALSE(outcome.Succeeded);
    if (c.Text) {
        EXPECT_EQ(outcome.Text, LumiMessage(*c.Text));
    }
    const QString reason = QString::fromLatin1(silent ? c.SilentReason : c.TrickleReason);
    const QString told = outcome.Text + TestUtils::LogText().mid(logBefore);
    EXPECT_TRUE(told.contains(reason)) << "expected \"" << reason.toStdString() << "\" in: " << told.toStdString();
    EXPECT_GE(peer.Connections(), 1);
    if (!silent) {
        EXPECT_GT(peer.BytesSent(), 0) << "the answer trickled, so no inactivity limit could end it";
    }
    EXPECT_FALSE(QFileInfo::exists(context.Dir + "/update/setup.exe")) << "no half-written installer";
    if (QDir(context.Dir + "/update").exists()) {
        EXPECT_TRUE(QDir(context.Dir + "/update").entryList(QDir::Files).isEmpty()) << "no partial download left";
    }
}

std::string CaseName(const ::testing::TestParamInfo<HangPeer::ParamType>& info) {
    return std::string(std::get<0>(info.param).Name) +
           (std::get<1>(info.param) == THangingPeer::Silent ? "_Silent" : "_Trickle");
}

INSTANTIATE_TEST_SUITE_P(Requests, HangPeer,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values(THangingPeer::Silent, THangingPeer::Trickle)),
                         CaseName);

// A preview server whose headers come at once and whose body keeps moving,
// but slowly: only the speed floor ends the fetch.
TEST(HangPeerFetch, PreviewFetchBodyTrickle) {
    const Korvel::THttpRequestSetting original = Korvel::HttpRequestSetting();
    Korvel::THttpRequestSetting shortened = original;
    // Shortened less than elsewhere: the stall limit (1.5 s) must stay far
    // above the pauses of the drip, however busy the machine.
    shortened.TimeoutScale = 0.05;
    Korvel::SetHttpRequestSetting(shortened);
    THttpTestServer server;
    // One byte every 10 ms: never still for the stall limit, far below the floor.
    const QString address = server.Url("/drip?chunks=100000&size=1&interval=10");
    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        FetchBytes(address);
    } catch (const Korvel::Exception& e) {
        error = e.Message();
    }
    EXPECT_TRUE(error.startsWith("Cannot fetch " + address + ": Too slow")) << error.toStdString();
    EXPECT_LT(clock.elapsed(), ScaledTimeout(PreviewStallMs) + Slack);
    EXPECT_EQ(server.RequestCount(), 1) << "a hung server is not asked twice";
    Korvel::SetHttpRequestSetting(original);
}

// The stand-in's drip fault sends the real answer, only slowly: with the
// product's time-outs a dripping sign-in still succeeds, and takes at least a
// pause per byte of its body.
TEST(HangPeerStandin, DripSendsTheRealAnswerByteByByte) {
    ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
    StandIn::TServiceStandin standin;
    ASSERT_TRUE(standin.Start(0));
    httplib::Client control("127.0.0.1", standin.Port());
    const auto set = control.Post("/standin/fault?path=/v1/user/signin&drip=2");
    ASSERT_TRUE(set && set->status == 200);
    const auto refused = control.Post("/standin/fault?path=/v1/user/signin&drip=-1");
    ASSERT_TRUE(refused && refused->status == 400);

    TPagoraModel model;
    const QString base = QString::fromStdString(standin.BaseUrl());
    model.SetUrls(base, base, base, base, base, "help@example.com");
    std::unique_ptr<TPagoraUserInfo> user;
    std::optional<QString> failure;
    QElapsedTimer clock;
    clock.start();
    model.SignIn(
        "demo@example.com", "demo-pass", [&](std::unique_ptr<TPagoraUserInfo> u) { user = std::move(u); },
        [&](const QString& text) { failure = text; });
    ASSERT_TRUE(WaitUntil([&] { return user || failure; }));
    ASSERT_TRUE(user) << failure->toStdString();
    EXPECT_FALSE(model.Token().isEmpty());
    EXPECT_GE(clock.elapsed(), 2 * 50) << "an envelope with a token has more than 50 bytes";
}

// Discovery probes ten ports at once; a hung server on one of them holds the
// pass up no longer than the fetch's time-out, and is not listed.
TEST(HangPeerDiscovery, AHungServerOnAProbedPortEndsThePassWithoutIt) {
    const Korvel::THttpRequestSetting original = Korvel::HttpRequestSetting();
    Korvel::THttpRequestSetting shortened = original;
    shortened.TimeoutScale = Scale;
    Korvel::SetHttpRequestSetting(shortened);
    for (const THangingPeer::TMode mode : {THangingPeer::Silent, THangingPeer::Trickle}) {
        const int firstPort = TestUtils::FreePortBlock(TPreviewManager::PortCount);
        THangingPeer peer(mode, TrickleMs, firstPort + 3);
        QObject owner;
        auto* manager = new TPreviewManager(&owner, firstPort);
        int passes = 0;
        manager->SetOnCheckSucceed([&](bool) { ++passes; });
        manager->Check(true);
        ASSERT_TRUE(WaitUntil([&] { return passes == 1; },
                              std::chrono::milliseconds(ScaledTimeout(PreviewStallMs) + Slack)))
            << THangingPeer::Name(mode);
        EXPECT_TRUE(manager->PreviewList().isEmpty());
        EXPECT_EQ(peer.Connections(), 1);
    }
    Korvel::SetHttpRequestSetting(original);
}

// A preview server that stops answering in the middle of a crawl: the crawl
// ends with the time-out's message at the first file that timed out, instead
// of waiting out the time-out for every file still to come.
TEST(HangPeerCrawl, AServerThatStopsAnsweringEndsTheCrawl) {
    const Korvel::THttpRequestSetting original = Korvel::HttpRequestSetting();
    Korvel::THttpRequestSetting shortened = original;
    // Shortened less than elsewhere: the files the server does answer must
    // arrive well within the stall limit (3 s) on a slow, sanitized build.
    shortened.TimeoutScale = 0.1;
    Korvel::SetHttpRequestSetting(shortened);
    const auto exported = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/export",
                                                             {/*Pages*/ 6, /*ImagesPerPage*/ 8, /*ImageBytes*/ 500,
                                                              /*OddNames*/ false, /*Seed*/ 3});
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    THttpTestServer server([&](httplib::Server& routes) {
        routes.Get(R"(/site/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
            const std::string path = request.matches[1];
            if (path.rfind("images/", 0) == 0) { // the server hangs from here on
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return released; });
                return;
            }
            const QByteArray content = TestUtils::ReadAll(exported.Root + "/" + QString::fromStdString(path));
            response.set_content(content.toStdString(), "application/octet-stream");
        });
    });
    const std::shared_ptr<void> release(nullptr, [&](void*) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        changed.notify_all();
    });
    const QString root = server.Url("/site");

    TAxureResolver resolver;
    TZipArchive archive;
    QString error;
    try {
        resolver.CrawlAll(root, archive, nullptr);
    } catch (const Korvel::Exception& e) {
        error = e.Message();
    }
    EXPECT_TRUE(error.startsWith("Cannot fetch " + root + "/images/")) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::number(ScaledTimeout(PreviewStallMs)))) << error.toStdString();
    EXPECT_EQ(TestUtils::LogText().count(QStringLiteral("  Cannot fetch %1/images/").arg(root)), 1)
        << "the crawl went on past the server that stopped answering";
    Korvel::SetHttpRequestSetting(original);
}

} // namespace
