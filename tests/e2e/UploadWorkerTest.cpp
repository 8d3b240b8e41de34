// Whole uploads: a synthetic export served by the preview stand-in, uploaded
// by the real worker to the service stand-in, both on loopback.
#include "AppFolders/AppFolders.h"
#include "Axure/AxureCache.h"
#include "Axure/AxureWorker.h"
#include "Axure/Fingerprint.h"
#include "Axure/ZipArchive.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "preview-server/PreviewServer.h"
#include "service-standin/ServiceStandin.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>

using TestUtils::ReadAll;
using TestUtils::WaitUntil;

namespace {

// One worker callback as recorded. Stage is the progress stage, or the name Upload gives to the
// other callbacks. Percent holds the progress value, or for "taskkey" the partial flag as 0 or 1.
struct TEvent {
    std::string Stage; // "start", a stage name, "basehash", "taskkey", "end", "error"
    int Percent = 0;
    QString Text;
};

// Everything one upload produced: the events in the order they arrived, and whichever of end or
// error closed the run.
struct TOutcome {
    std::vector<TEvent> Events;
    // This is the key passed to the end callback, such as key_upload_success or key_none_update.
    // It stays empty when the run ended with an error.
    std::optional<QString> EndKey;
    std::optional<QString> Error;

    bool Has(const std::string& stage) const {
        return std::any_of(Events.begin(), Events.end(), [&](const TEvent& e) { return e.Stage == stage; });
    }
    // These are the percents of one stage in arrival order. Tests use them to count reports or to
    // compare the whole sequence.
    std::vector<int> Percents(const std::string& stage) const {
        std::vector<int> result;
        for (const TEvent& e : Events)
            if (e.Stage == stage)
                result.push_back(e.Percent);
        return result;
    }
    // Runs of one stage collapse into a single entry. For example, start, checking, checking,
    // resource, resource gives start, stage_checking, stage_resource. A stage that comes back
    // after another appears again.
    std::vector<std::string> StageOrder() const {
        std::vector<std::string> order;
        for (const TEvent& e : Events)
            if (order.empty() || order.back() != e.Stage)
                order.push_back(e.Stage);
        return order;
    }
};

// The MD5 is given in upper-case hex, the form compared with the service's md5 fields and with the
// recorded base hash.
QString Md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QStringList EntriesOf(const QString& archivePath) {
    TZipArchive archive(ReadAll(archivePath));
    return archive.EntryNames();
}

// Each test gets a fresh service on loopback, a synthetic export in a new temporary folder, a
// preview serving that export, and a newly created prototype in app-shop that is made the model's
// current one.
class UploadE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        StandIn::TServiceStandinOptions options;
        // Polls is virtual and is read here, in SetUp, after construction. An override such as the
        // one in FivePolls therefore takes effect.
        options.PollsUntilFinished = Polls();
        FService = std::make_unique<StandIn::TServiceStandin>(options);
        ASSERT_TRUE(FService->Start());
        const QString base = QString::fromStdString(FService->BaseUrl());
        // Every URL the model uses points at the one local service, so each request of the model
        // and of the worker reaches it.
        PagoraModel().SetUrls(base, base, base + "/account", base + "/help", base + "/company", "help@example.com");
        PagoraModel().SetToken("token-demo");

        FExport = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), {});
        StartPreview();

        // A new prototype per test: the upload cache is per prototype.
        FProject.ID = "app-shop";
        std::optional<QString> created;
        // Creation reports back through callbacks. A failure stores its message behind a "failed:
        // " prefix, so the assertion below can print it.
        PagoraModel().CreatePrototype(
            QString::fromStdString(testing::UnitTest::GetInstance()->current_test_info()->name()), "app-shop",
            [&](const QString& id) { created = id; }, [&](const QString& m) { created = "failed: " + m; });
        ASSERT_TRUE(WaitUntil([&] { return created.has_value(); }));
        ASSERT_FALSE(created->startsWith("failed")) << created->toStdString();
        FPrototype.ID = *created;
        // The model keeps pointers to these fixture members; TearDown clears them before the
        // fixture is destroyed.
        PagoraModel().SetCurrentProject(&FProject);
        PagoraModel().SetCurrentPrototype(&FPrototype);
        AxureCacheManager().Reload();
    }

    void TearDown() override {
        PagoraModel().SetCurrentProject(nullptr);
        PagoraModel().SetCurrentPrototype(nullptr);
    }

    // This is the number of polls the service answers with the task still running before it
    // reports the task finished.
    virtual int Polls() const { return 1; }

    // The preview serves whatever FExport.Root holds at start. Tests that change the root stop the
    // preview and call this again.
    void StartPreview() {
        FPreview = std::make_unique<PreviewStandIn::TPreviewServer>(
            PreviewStandIn::TPreviewServer::TOptions{FExport.Root.toStdString(), "Shop", 0});
        ASSERT_TRUE(FPreview->Start());
    }

    // One upload, with the owner's duties done as the main view does them.
    TOutcome Upload(const std::function<void(const TEvent&)>& onEvent = {}) {
        TOutcome outcome;
        // The worker is created with new and deleted in its own end and error handlers, as its
        // owner does.
        auto* worker = new TAxureWorker();
        // With a short polling interval the polls come quickly; ASlowServiceIsPolledOneAtATime
        // relies on many intervals passing while one poll is held.
        worker->SetPollingInterval(20);
        // add copies onEvent and refers to outcome, so handlers that capture add by value all feed
        // the same record.
        const auto add = [&outcome, onEvent](TEvent e) {
            outcome.Events.push_back(e);
            if (onEvent)
                onEvent(e);
        };
        worker->SetOnStartEvent([add] { add({"start", 0, {}}); });
        worker->SetOnProgressEvent([add](const QString& s, int p, const QString& m) { add({s.toStdString(), p, m}); });
        // The base hash and task key are written into the current prototype before being recorded,
        // doing the owner's part of the upload.
        worker->SetOnBaseHashEvent([add](const QString& hash) {
            PagoraModel().CurrentPrototype().BaseHash = hash;
            add({"basehash", 0, hash});
        });
        worker->SetOnTaskKeyEvent([add](const QString& key, bool partial) {
            PagoraModel().CurrentPrototype().TaskKey = key;
            PagoraModel().CurrentPrototype().IsPartialUpdate = partial;
            // The partial flag goes into Percent as 1 or 0.
            add({"taskkey", partial, key});
        });
        // The worker is deleted from inside its own callback, so the worker must not touch itself
        // once the handler returns.
        worker->SetOnEndEvent([&, worker](const QString& key) {
            outcome.EndKey = key;
            delete worker; // the view destroys the worker in its handlers
        });
        worker->SetOnErrorEvent([&, worker](const QString& message) {
            outcome.Error = message;
            delete worker;
        });
        worker->StartWorker(QString::fromStdString(FPreview->BaseUrl()));
        // The outcome is returned even if the wait timed out, with neither EndKey nor Error set.
        EXPECT_TRUE(WaitUntil([&] { return outcome.EndKey || outcome.Error; }));
        return outcome;
    }

    // The stored record of this test's prototype is found by ID in the service's state. If it is
    // absent, the result is a null value, on which later lookups find no files.
    nlohmann::json StoredPrototype() {
        const nlohmann::json state = nlohmann::json::parse(FService->StateJson());
        for (const auto& p : state["prototypes"]["app-shop"])
            if (p["_id"] == FPrototype.ID.toStdString())
                return p;
        return {};
    }

    // A file of the uploaded prototype as its web page serves it.
    std::string StoredFile(const QString& name) {
        httplib::Client web("127.0.0.1", FService->Port());
        const QByteArray path =
            "/app/app-shop/prototype/" + FPrototype.ID.toUtf8() + "/" + QUrl::toPercentEncoding(name, "/");
        const auto answer = web.Get(path.toStdString());
        // A failed or non-200 fetch returns "<missing>", so the content comparison fails and shows
        // why.
        return answer && answer->status == 200 ? answer->body : "<missing>";
    }

    // The stand-in holds exactly the export's files, with their content
    // (start.html carries the preview's name marker, data files their date).
    void ExpectServiceHoldsTheExport() {
        const nlohmann::json files = StoredPrototype()["files"];
        QStringList stored;
        for (const auto& [name, info] : files.items())
            if (name != "info.xml")
                stored << QString::fromStdString(name);
        QStringList expected = FExport.AllFiles;
        stored.sort();
        expected.sort();
        EXPECT_EQ(stored, expected);
        for (const QString& name : expected) {
            const QByteArray disk = ReadAll(QDir(FExport.Root).filePath(name));
            if (name == "start.html")
                continue;
            // data.js files are compared by their served body, with the date expression removed
            // from both sides, instead of by md5. The stored copy may differ from the disk copy in
            // its date only.
            if (name.endsWith("/data.js")) {
                EXPECT_EQ(RemoveDateExpression(QString::fromStdString(StoredFile(name))),
                          RemoveDateExpression(QString::fromUtf8(disk)))
                    << name.toStdString();
                continue;
            }
            const auto it = files.find(name.toStdString());
            ASSERT_NE(it, files.end()) << name.toStdString();
            // Every other file must match the disk copy by its upper-case MD5.
            EXPECT_EQ((*it)["md5"], Md5Upper(disk).toStdString()) << name.toStdString();
        }
    }

    QString FullArchive() const { return GetUploadZipPath(FPrototype.ID); }
    QString PatchArchive() const { return GetPatchZipPath(FPrototype.ID); }
    // This is the base hash the cache manager records for the prototype. It is empty when the
    // manager has no such prototype.
    QString StoredBaseHash() {
        const TAxurePrototype* p = AxureCacheManager().GetPrototypeByID(FPrototype.ID);
        return p ? p->BaseHash() : QString();
    }
    // What the cache holds on disk, to compare before and after a failure.
    std::pair<QByteArray, QByteArray> CacheFiles() const {
        // The bytes of the full archive and of the prototype file are compared as a pair, before
        // and after a run that must not change the cache.
        return {ReadAll(FullArchive()), ReadAll(GetPrototypeFilePath())};
    }

    std::unique_ptr<StandIn::TServiceStandin> FService;
    std::unique_ptr<PreviewStandIn::TPreviewServer> FPreview;
    TestUtils::TSyntheticExport FExport;
    TPagoraLvProject FProject;
    TPagoraPrototype FPrototype;
};

} // namespace

TEST_F(UploadE2E, FirstUploadIsFullAndTheServiceHoldsTheExport) {
    const TOutcome outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success") << outcome.Error.value_or("").toStdString();
    // A first upload goes through every stage: checking, crawling resources, setting the base
    // hash, uploading, getting the task key, then polling.
    EXPECT_EQ(outcome.StageOrder(), (std::vector<std::string>{"start", "stage_checking", "stage_resource", "basehash",
                                                              "stage_upload", "taskkey", "stage_polling"}));
    // Checking reports once per page file, plus one more report.
    EXPECT_EQ(outcome.Percents("stage_checking").size(), size_t(FExport.PageFiles.size()) + 1);
    // With one poll, the first poll finds the task running and reports 0; the next finds it
    // finished.
    EXPECT_EQ(outcome.Percents("stage_polling"), std::vector<int>{0});
    ExpectServiceHoldsTheExport();

    // The full archive is the cache now, its MD5 the recorded base hash.
    ASSERT_TRUE(QFileInfo::exists(FullArchive()));
    // After a success, no pending upload archive is left behind.
    EXPECT_FALSE(QFileInfo::exists(TAxureCacheManager::PendingUploadZipPath(FPrototype.ID)));
    const QString baseHash = Md5Upper(ReadAll(FullArchive()));
    EXPECT_EQ(StoredBaseHash(), baseHash);
    // The base hash is both known to the cache manager and written into the prototype file on
    // disk.
    EXPECT_TRUE(QString::fromUtf8(ReadAll(GetPrototypeFilePath())).contains(baseHash));
    TZipArchive archive(ReadAll(FullArchive()));
    TAxureProject listed;
    // The archive's info.xml names the prototype's ID and lists one page per page file of the
    // export.
    ReadXMLInfo(archive.ReadFile("info.xml"), listed);
    EXPECT_EQ(listed.ProjectID(), FPrototype.ID);
    EXPECT_EQ(listed.PageList().size(), size_t(FExport.PageFiles.size()));
}

TEST_F(UploadE2E, AnUnchangedExportNeedsNoUploadAndBuildsNoArchive) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    const auto before = CacheFiles();
    const TOutcome again = Upload();
    EXPECT_EQ(again.EndKey, "key_none_update");
    // An unchanged export ends after checking, leaves the cache byte for byte as it was, and
    // builds no patch archive.
    EXPECT_EQ(again.StageOrder(), (std::vector<std::string>{"start", "stage_checking"}));
    EXPECT_EQ(CacheFiles(), before);
    EXPECT_FALSE(QFileInfo::exists(PatchArchive()));
}

// One page changed: the patch carries that page's files and the two shared
// data files only; the service's tree then equals the changed export.
class OnePageChanged : public UploadE2E, public ::testing::WithParamInterface<int> {};

TEST_P(OnePageChanged, APartialArchiveCarriesThatPageOnly) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    const QString baseHash = StoredBaseHash();
    const QString page = FExport.PageFiles.at(GetParam());
    const QString pageName = QString(page).remove(".html");
    // This rewrites the chosen page after the first full upload, so the second upload has exactly
    // one changed page.
    TestUtils::RewriteSyntheticPage(FExport, page, 2);

    const TOutcome outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success") << outcome.Error.value_or("").toStdString();
    // A partial upload sends no basehash event: the base of the full archive is kept.
    EXPECT_FALSE(outcome.Has("basehash"));
    QStringList expected;
    // The expected entries are every export file whose path contains the page's name (the page and
    // files/<name>/data.js), plus the two shared data files.
    for (const QString& file : FExport.AllFiles)
        if (file.contains(pageName))
            expected << file;
    expected << "data/document.js"
             << "data/styles.css";
    QStringList entries = EntriesOf(PatchArchive());
    entries.sort();
    expected.sort();
    EXPECT_EQ(entries, expected);
    ExpectServiceHoldsTheExport();

    // The cached page list follows the service, beside the full archive and
    // bound to its base hash, which stays.
    EXPECT_EQ(StoredBaseHash(), baseHash);
    // The page list is loaded together with the base hash; the assertion below fails if loading
    // returns nothing.
    const auto listed = LoadPageList(TAxureCacheManager::CachedPageListPath(FPrototype.ID), baseHash);
    ASSERT_TRUE(listed);
    const TAxurePage* changed = listed->GetPageByURL("/files/" + pageName + "/data.js");
    ASSERT_TRUE(changed);
    const QString html = QString::fromUtf8(ReadAll(QDir(FExport.Root).filePath(page)));
    // The changed page's DataMD5 must begin with the MD5 of its new HTML, showing that the list
    // reflects the rewritten page.
    EXPECT_TRUE(changed->DataMD5().startsWith(Korvel::MD5Hex(html)));
}

// Page 0 has a plain name; the generator gives pages 1 and 2 a blank and
// non-ASCII letters.
INSTANTIATE_TEST_SUITE_P(PlainBlankAndNonAscii, OnePageChanged, ::testing::Values(0, 1, 2));

TEST_F(UploadE2E, DeletedAndAddedPagesReachTheService) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    const QString gone = FExport.PageFiles.at(1);
    const QString goneName = QString(gone).remove(".html");
    TestUtils::DeleteSyntheticPage(FExport, gone);
    // The added page's name has a blank, so the path handling for such names is exercised on the
    // patch path too.
    const QString added = TestUtils::AddSyntheticPage(FExport, "neue Seite");

    std::optional<QString> deleteFiles;
    const TOutcome outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success") << outcome.Error.value_or("").toStdString();
    const nlohmann::json stored = StoredPrototype();
    // Both the deleted page and its data.js must be gone from the service's files.
    EXPECT_FALSE(stored["files"].contains(gone.toStdString()));
    EXPECT_FALSE(stored["files"].contains(("files/" + goneName + "/data.js").toStdString()));
    EXPECT_TRUE(stored["files"].contains(added.toStdString()));
    EXPECT_TRUE(EntriesOf(PatchArchive()).contains(added));

    // The cached page list, kept beside the full archive since the patch.
    TAxureProject listed;
    ReadXMLInfo(ReadAll(TAxureCacheManager::CachedPageListPath(FPrototype.ID)), listed);
    EXPECT_FALSE(listed.GetPageByURL("/files/" + goneName + "/data.js"));
    EXPECT_TRUE(listed.GetPageByURL("/files/neue Seite/data.js"));
}

// Two rounds are run: first the full archive is removed, then it is overwritten with other bytes.
// Each time a page also changes, and the upload must fall back to a full one with a new base hash.
TEST_F(UploadE2E, AClearedOrDamagedCacheLeadsToAFullUpload) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    const QString first = StoredBaseHash();
    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 3);
    ASSERT_TRUE(QFile::remove(FullArchive()));
    TOutcome outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success");
    EXPECT_TRUE(outcome.Has("basehash"));
    EXPECT_NE(StoredBaseHash(), first);

    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 4);
    TestUtils::WriteAll(FullArchive(), "PK\x03\x04 damaged");
    outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success");
    EXPECT_TRUE(outcome.Has("basehash"));
    // After the fallback, the recorded base hash is the MD5 of the rebuilt archive.
    EXPECT_EQ(StoredBaseHash(), Md5Upper(ReadAll(FullArchive())));
    ExpectServiceHoldsTheExport();
}

class FivePolls : public UploadE2E {
protected:
    int Polls() const override { return 5; }
};

TEST_F(FivePolls, EveryPollThatFindsTheTaskRunningIsReported) {
    const TOutcome outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success");
    // Each poll that finds the task running reports its count from zero, so five polls give 0 to
    // 4.
    EXPECT_EQ(outcome.Percents("stage_polling"), (std::vector<int>{0, 1, 2, 3, 4}));
}

// Failures end with a message and leave the cache as it was.
TEST_F(UploadE2E, FailuresLeaveTheCacheAsItWas) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    httplib::Client control("127.0.0.1", FService->Port());
    const std::string upload = "/v1/app/async/prototype/update-axure";
    // Each case injects a fault on one service path through its control endpoint, uploads a
    // changed page, and clears the fault.
    struct TCase {
        const char* Name;
        std::string Fault;
        QString Message;
    } cases[] = {
        {"upload refused", "path=" + upload + "&code=5&message=Quota%20exceeded", "Quota exceeded"},
        {"upload answered 500", "path=" + upload + "&status=500", LumiMessage(msgUploadFailed)},
        {"task failing", "path=/v1/app/async/prototype/get-axure&code=7&message=Broken%20archive", "Broken archive"},
    };
    // Each case gets a new revision so there is always a change to upload. An unchanged export
    // would end at the check with key_none_update and never reach the fault.
    int revision = 10;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), ++revision);
        ASSERT_TRUE(control.Post(("/standin/fault?" + c.Fault).c_str(), "", "text/plain"));
        const auto before = CacheFiles();
        const TOutcome outcome = Upload();
        EXPECT_EQ(outcome.Error, c.Message);
        // A failed run must leave the full archive and the prototype file exactly as they were.
        EXPECT_EQ(CacheFiles(), before);
        ASSERT_TRUE(control.Post("/standin/fault/clear", "", "text/plain"));
    }
}

TEST_F(UploadE2E, AServiceThatStopsMidUploadIsAFailure) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 5);
    httplib::Client control("127.0.0.1", FService->Port());
    // With hold set, the service keeps the upload request open without answering.
    ASSERT_TRUE(control.Post("/standin/fault?path=/v1/app/async/prototype/update-axure&hold=1", "", "text/plain"));
    const auto before = CacheFiles();
    // Once the stand-in holds the upload, it stops.
    QTimer watcher;
    // The timer fires while Upload waits. Once the held request shows in the state, the service is
    // stopped, so the worker loses its connection mid-request.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (nlohmann::json::parse(FService->StateJson())["heldRequests"] == 1) {
            watcher.stop();
            FService->Stop();
        }
    });
    watcher.start(5);
    const TOutcome outcome = Upload();
    EXPECT_EQ(outcome.Error, LumiMessage(msgUploadFailed));
    EXPECT_EQ(CacheFiles(), before);
}

// A service slow to answer a poll is not asked again meanwhile: the polls do
// not pile up while it works.
TEST_F(UploadE2E, ASlowServiceIsPolledOneAtATime) {
    httplib::Client control("127.0.0.1", FService->Port());
    // Polls are held from the start; the upload itself is answered normally.
    ASSERT_TRUE(control.Post("/standin/fault?path=/v1/app/async/prototype/get-axure&hold=1", "", "text/plain"));
    int mostHeld = 0;
    int ticksWhileHeld = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const int held = nlohmann::json::parse(FService->StateJson())["heldRequests"].get<int>();
        mostHeld = std::max(mostHeld, held);
        // Many polling intervals (20 ms) later, the service answers.
        if (held > 0 && ++ticksWhileHeld == 40) {
            control.Post("/standin/fault/clear", "", "text/plain");
            control.Post("/standin/release", "", "text/plain");
        }
    });
    watcher.start(10);
    EXPECT_EQ(Upload().EndKey, "key_upload_success");
    EXPECT_GE(ticksWhileHeld, 40);
    // At no tick were two polls waiting at once: the worker sends no new poll while one is
    // outstanding.
    EXPECT_EQ(mostHeld, 1);
}

TEST_F(UploadE2E, APreviewThatStopsMidCrawlOfAPatchIsAFailure) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 6);
    const auto before = CacheFiles();
    bool stopped = false;
    // The preview stops at the first resource report with a percent above zero, after part of the
    // patch crawl has already run.
    const TOutcome outcome = Upload([&](const TEvent& e) {
        if (e.Stage == "stage_resource" && e.Percent > 0 && !stopped) {
            stopped = true;
            FPreview->Stop();
        }
    });
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(outcome.Error);
    EXPECT_FALSE(outcome.Error->isEmpty());
    EXPECT_EQ(CacheFiles(), before);
    // The failure must also appear in the log under DoAxureThreadWorker.
    EXPECT_TRUE(TestUtils::LogText().contains("DoAxureThreadWorker "));
}

TEST_F(UploadE2E, APreviewThatIsGoneBeforeTheCheckIsAFailure) {
    FPreview->Stop();
    const TOutcome outcome = Upload();
    ASSERT_TRUE(outcome.Error);
    EXPECT_FALSE(outcome.Error->isEmpty());
    // With no preview to read, the run fails during checking and never reaches the resource stage.
    EXPECT_EQ(outcome.StageOrder(), (std::vector<std::string>{"start", "stage_checking"}));
}

// The worker may be destroyed at any moment: nothing reaches its owner after
// that, and the work on its thread gives up.
TEST_F(UploadE2E, DestroyingTheWorkerMidCrawlStopsIt) {
    bool reported = false;
    auto* worker = new TAxureWorker();
    worker->SetOnProgressEvent([&](const QString& stage, int, const QString&) {
        // The worker is deleted in its own callback at the first resource report, and the pointer
        // is cleared. Any callback arriving after that sets reported.
        if (stage == "stage_resource" && worker) {
            delete worker;
            worker = nullptr;
        } else if (!worker) {
            reported = true;
        }
    });
    // End or error arriving after the deletion also count as a report.
    worker->SetOnEndEvent([&](const QString&) { reported = true; });
    worker->SetOnErrorEvent([&](const QString&) { reported = true; });
    worker->StartWorker(QString::fromStdString(FPreview->BaseUrl()));
    ASSERT_TRUE(WaitUntil([&] { return worker == nullptr; }));
    // A second upload runs to its end after the first gave up.
    const TOutcome next = Upload();
    EXPECT_EQ(next.EndKey, "key_upload_success");
    EXPECT_FALSE(reported);
}

// Every file in the folders of the cache and of the archives in progress.
QStringList FilesBelow(const QStringList& folders) {
    QStringList files;
    for (const QString& folder : folders) {
        // Without the Subdirectories flag, only files directly in each folder are listed, hidden
        // ones included. They are sorted so snapshots compare as lists.
        QDirIterator it(folder, QDir::Files | QDir::Hidden);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// Destroying the worker in the middle of a crawl, full or partial, leaves
// no archive in progress, no temporary or spool file, and the cache as it was.
TEST_F(UploadE2E, CancellingMidCrawlLeavesNoFileAndTheCacheAsItWas) {
    // The folders are those holding the full archive and the pending upload archive. If they
    // coincide, the folder is listed twice in both snapshots alike.
    const QStringList folders{QFileInfo(FullArchive()).absolutePath(),
                              QFileInfo(TAxureCacheManager::PendingUploadZipPath(FPrototype.ID)).absolutePath()};
    // Each round takes snapshots, starts a worker, deletes it at the first resource report of 30
    // percent or more, and then runs an upload whose start event compares against the snapshots.
    const auto cancelMidCrawl = [&] {
        const QStringList filesBefore = FilesBelow(folders);
        const auto cacheBefore = CacheFiles();
        auto* worker = new TAxureWorker();
        worker->SetOnProgressEvent([&](const QString& stage, int percent, const QString&) {
            if (stage == "stage_resource" && percent >= 30 && worker) {
                delete worker;
                worker = nullptr;
            }
        });
        worker->StartWorker(QString::fromStdString(FPreview->BaseUrl()));
        ASSERT_TRUE(WaitUntil([&] { return worker == nullptr; }));
        // The next upload waits for the cancelled run to give up: then its files are gone.
        EXPECT_EQ(Upload([&](const TEvent& e) {
                      // The checks run at the start event, when the second run has begun and the
                      // cancelled one must already have removed its files.
                      if (e.Stage == "start") {
                          EXPECT_EQ(FilesBelow(folders), filesBefore);
                          EXPECT_EQ(CacheFiles(), cacheBefore);
                      }
                  }).EndKey,
                  "key_upload_success");
    };
    {
        SCOPED_TRACE("full");
        // No upload has happened yet in this test, so this first crawl builds a full archive.
        cancelMidCrawl();
    }
    {
        SCOPED_TRACE("partial");
        // After the first round's upload succeeded, three pages are rewritten, so this crawl
        // builds a patch.
        for (const QString& page : FExport.PageFiles.mid(0, 3))
            TestUtils::RewriteSyntheticPage(FExport, page, 21);
        cancelMidCrawl();
    }
}

// Real exports that nobody here wrote, served from a copy in the sandbox so
// that a page can be changed. A crawl reaches only what something refers to,
// so the checks are about what must arrive and that it arrives unchanged.
class RealExportUpload : public UploadE2E, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        const QString source = QStringLiteral(PAGORA_AXURE_FIXTURES) + "/" + GetParam();
        // A missing fixture folder skips the case before the base SetUp runs, so no service or
        // preview is started for it.
        if (!QFileInfo::exists(source))
            GTEST_SKIP() << "no real export at " << source.toStdString();
        UploadE2E::SetUp();
        // The base SetUp started the preview on the synthetic export; it is restarted on a copy of
        // the real one.
        FPreview->Stop();
        FExport.Root = TestUtils::NewTempDir();
        ASSERT_TRUE(CopyTree(source, FExport.Root));
        StartPreview();
    }

    // The copy is recursive, includes hidden entries, and stops with false at the first folder or
    // file that fails to copy.
    static bool CopyTree(const QString& from, const QString& to) {
        QDir().mkpath(to);
        for (const QFileInfo& entry :
             QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString target = QDir(to).filePath(entry.fileName());
            if (entry.isDir() ? !CopyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
                return false;
        }
        return true;
    }

    QStringList PageFiles() const {
        // The page files are listed from the copy's data/document.js, so they follow any change
        // made to the copy.
        return PageFilesOf(QString::fromUtf8(ReadAll(QDir(FExport.Root).filePath("data/document.js"))));
    }

    void ExpectServiceHoldsThePages() {
        const nlohmann::json files = StoredPrototype()["files"];
        // Only what every crawl must reach is required: document.js, index.html, each page, and
        // each page's data.js.
        QStringList required{"data/document.js", "index.html"};
        for (const QString& page : PageFiles())
            required << page << "files/" + QString(page).remove(".html") + "/data.js";
        for (const QString& name : required)
            EXPECT_TRUE(files.contains(name.toStdString())) << name.toStdString();
        for (const auto& [name, info] : files.items()) {
            const QString path = QString::fromStdString(name);
            // These files are skipped for the same reasons as in the synthetic check.
            if (path == "info.xml" || path == "start.html" || path.endsWith("/data.js"))
                continue;
            // A referenced file that the export lacks arrives with the body of
            // the preview's error page: any status counts on the second attempt.
            if (!QFileInfo::exists(QDir(FExport.Root).filePath(path)))
                continue;
            // Every other stored file that the export has must match its disk copy by MD5.
            EXPECT_EQ(info["md5"], Md5Upper(ReadAll(QDir(FExport.Root).filePath(path))).toStdString()) << name;
        }
    }
};

TEST_P(RealExportUpload, FirstUnchangedAndOnePageChanged) {
    ASSERT_EQ(Upload().EndKey, "key_upload_success");
    ExpectServiceHoldsThePages();
    EXPECT_EQ(Upload().EndKey, "key_none_update");

    const QString page = PageFiles().first();
    const QString path = QDir(FExport.Root).filePath(page);
    // Appending an HTML comment changes the page's content, so the next upload has exactly this
    // page to patch.
    TestUtils::WriteAll(path, ReadAll(path) + "\n<!-- edited -->\n");
    const TOutcome outcome = Upload();
    ASSERT_EQ(outcome.EndKey, "key_upload_success") << outcome.Error.value_or("").toStdString();
    EXPECT_FALSE(outcome.Has("basehash"));
    EXPECT_TRUE(EntriesOf(PatchArchive()).contains(page));
    ExpectServiceHoldsThePages();
}

// Each value is a folder under the fixtures root; a folder that is absent skips its case.
INSTANTIATE_TEST_SUITE_P(Fixtures, RealExportUpload,
                         ::testing::Values("axure8-tsgz", "axure10-formula", "axure10-umoegg"));
