// The crawl and the fingerprints against the preview stand-in serving
// synthetic and real exports.
#include "Axure/Axure.h"
#include "Axure/AxureHelper.h"
#include "Axure/CrawlPipeline.h"
#include "Axure/Fingerprint.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "preview-server/PreviewServer.h"
#include "support/HttpTestServer.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <deque>
#include <gtest/gtest.h>
#include <httplib.h>
// After httplib.h, which includes <windows.h> there.
#include "support/NoWindowsMacros.h"
#include <iostream>
#include <QStringDecoder>
#include <map>
#include <memory>

using PreviewStandIn::TPreviewServer;

namespace {

struct TProgressEvent {
    QString Stage;
    int Percent;
    QString Message;
};

class TProgressLog {
public:
    TAxureProgress Sink() {
        return [this](const QString& AStage, int APercent, const QString& AMessage) {
            Events.push_back({AStage, APercent, AMessage});
        };
    }
    std::vector<TProgressEvent> Events;
};

std::unique_ptr<TPreviewServer> Serve(const QString& root) {
    auto server = std::make_unique<TPreviewServer>(TPreviewServer::TOptions{Korvel::TextToPath(root), "Shop", 0});
    if (!server->Start())
        return nullptr;
    return server;
}

QString BaseUrl(const TPreviewServer& server) {
    return QString::fromStdString(server.BaseUrl());
}

QString Md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// The bytes without the first "new Date(...)" expression, as the stand-in
// rewrites its value on every serve.
QByteArray WithoutDate(QByteArray bytes) {
    const qsizetype start = bytes.indexOf("new Date(");
    const qsizetype close = start < 0 ? -1 : bytes.indexOf(')', start);
    if (close >= 0)
        bytes.remove(start, close - start + 1);
    return bytes;
}

bool IsPageDataFile(const QString& entry) {
    static const QRegularExpression pattern(QStringLiteral("^files/[^/]+/data\\.js$"));
    return pattern.match(entry).hasMatch();
}

// Compares one stored entry with the file on disk; the two files the
// stand-in changes on the way are compared for what it leaves alone.
void ExpectSameAsOnDisk(const QString& root, const QString& entry, const QByteArray& stored) {
    const QByteArray onDisk = TestUtils::ReadAll(root + u'/' + entry);
    if (entry == u"start.html") {
        EXPECT_TRUE(stored.contains("{ fileName : 'Shop'}"));
        EXPECT_GE(stored.size(), onDisk.size());
    } else if (IsPageDataFile(entry)) {
        EXPECT_EQ(WithoutDate(stored), WithoutDate(onDisk)) << entry.toStdString();
    } else {
        EXPECT_TRUE(stored == onDisk) << entry.toStdString() << ": " << stored.size() << " bytes stored, "
                                      << onDisk.size() << " on disk";
    }
}

QSet<QString> ToSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

// The client hash computed from the files on disk: per page file the MD5 of
// its bytes and of its data file without the date, then the MD5 of
// data/document.js, all hashed together.
QString ClientHashFromDisk(const QString& root, const QStringList& pageFiles) {
    QString accumulator;
    for (const QString& pageFile : pageFiles) {
        QString pageName = pageFile;
        pageName.remove(QStringLiteral(".html"));
        accumulator += Md5(TestUtils::ReadAll(root + u'/' + pageFile));
        accumulator += Md5(WithoutDate(TestUtils::ReadAll(root + "/files/" + pageName + "/data.js")));
    }
    accumulator += Md5(TestUtils::ReadAll(root + "/data/document.js"));
    return Md5(accumulator.toLatin1());
}

class SyntheticCrawl : public ::testing::Test {
protected:
    void SetUp() override {
        FExport = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/export",
                                                     {/*Pages*/ 5, /*ImagesPerPage*/ 4, /*ImageBytes*/ 3000,
                                                      /*OddNames*/ true, /*Seed*/ 3});
        FServer = Serve(FExport.Root);
        ASSERT_TRUE(FServer);
    }

    TestUtils::TSyntheticExport FExport;
    std::unique_ptr<TPreviewServer> FServer;
};

TEST_F(SyntheticCrawl, CrawlAllStoresEveryFileOnceUnderItsOwnName) {
    TAxureResolver resolver;
    TZipArchive archive;
    TProgressLog progress;
    resolver.CrawlAll(BaseUrl(*FServer), archive, progress.Sink());
    EXPECT_EQ(resolver.RootAddress(), BaseUrl(*FServer));

    const QStringList entries = archive.EntryNames();
    EXPECT_EQ(ToSet(entries), ToSet(FExport.AllFiles));
    EXPECT_EQ(entries.size(), FExport.AllFiles.size()) << "no entry twice";
    // Shared scripts and style sheets are referenced by every page: each
    // address is still fetched once.
    EXPECT_EQ(FServer->RequestCount(), uint64_t(FExport.AllFiles.size()));
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), "start.html");

    TZipArchive reopened(archive.Finish());
    for (const QString& entry : reopened.EntryNames())
        ExpectSameAsOnDisk(FExport.Root, entry, reopened.ReadFile(entry));

    ASSERT_EQ(progress.Events.size(), size_t(entries.size()));
    const QString total = QString::number(entries.size());
    for (size_t i = 0; i < progress.Events.size(); ++i) {
        const TProgressEvent& e = progress.Events[i];
        EXPECT_EQ(e.Stage, "stage_resource");
        EXPECT_TRUE(e.Message.startsWith(LumiMessage(msgParsing) + "\r\n" + QString::number(i + 1) + "/"))
            << e.Message.toStdString();
    }
    EXPECT_EQ(progress.Events.back().Percent, 100);
    EXPECT_EQ(progress.Events.back().Message, LumiMessage(msgParsing) + "\r\n" + total + "/" + total);
}

TEST_F(SyntheticCrawl, CrawlPageTakesOnlyTheFilesOfThatPage) {
    const QString root = BaseUrl(*FServer);
    for (const QString& pageFile : FExport.PageFiles) {
        const QString pageName = QString(pageFile).remove(".html");
        TAxureResolver resolver;
        TZipArchive archive;
        TProgressLog progress;
        resolver.CrawlPage(root, archive, pageName, progress.Sink());

        QStringList expected;
        for (const QString& file : FExport.AllFiles)
            if (file.contains(pageName))
                expected.append(file);
        const QStringList entries = archive.EntryNames();
        EXPECT_EQ(ToSet(entries), ToSet(expected)) << pageName.toStdString();
        EXPECT_EQ(ToSet(entries), ToSet(TestUtils::SyntheticPageFiles(FExport, pageFile))) << pageName.toStdString();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.first(), pageFile);
        for (const QString& entry : entries)
            ExpectSameAsOnDisk(FExport.Root, entry, archive.ReadFile(entry));
        ASSERT_FALSE(progress.Events.empty());
        EXPECT_EQ(progress.Events.back().Percent, 100);
    }
}

TEST_F(SyntheticCrawl, ClientHashMatchesTheFilesOnDiskAndIgnoresTheDate) {
    const QString root = BaseUrl(*FServer);
    TAxureProject project;
    TProgressLog progress;
    const QString hash = ComputeClientHash(root, project, progress.Sink());
    EXPECT_EQ(hash, ClientHashFromDisk(FExport.Root, FExport.PageFiles));

    ASSERT_EQ(project.PageList().size(), size_t(FExport.PageFiles.size()));
    ASSERT_EQ(progress.Events.size(), size_t(FExport.PageFiles.size()));
    for (qsizetype i = 0; i < FExport.PageFiles.size(); ++i) {
        const TAxurePage& page = *project.PageList()[size_t(i)];
        const QString name = QString(FExport.PageFiles[i]).remove(".html");
        EXPECT_EQ(page.Name(), name);
        EXPECT_EQ(page.FileURL(), "/files/" + name + "/data.js");
        EXPECT_EQ(page.DataMD5(),
                  Md5(TestUtils::ReadAll(FExport.Root + u'/' + FExport.PageFiles[i])) +
                      Md5(WithoutDate(TestUtils::ReadAll(FExport.Root + "/files/" + name + "/data.js"))));
        EXPECT_EQ(project.GetPageByURL(page.FileURL()), &page);
        EXPECT_EQ(progress.Events[size_t(i)].Stage, "stage_checking");
        EXPECT_EQ(progress.Events[size_t(i)].Message, name);
        EXPECT_EQ(progress.Events[size_t(i)].Percent, int((i + 1) * 100 / FExport.PageFiles.size()));
    }
    // 2 requests per page, start.html and data/document.js twice.
    EXPECT_EQ(FServer->RequestCount(), uint64_t(2 * FExport.PageFiles.size() + 3));

    // The stand-in writes another date into every data file on each serve.
    TAxureProject again;
    EXPECT_EQ(ComputeClientHash(root, again, nullptr), hash);

    // A changed page changes its record and the client hash.
    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles[1], 2);
    TAxureProject changed;
    EXPECT_NE(ComputeClientHash(root, changed, nullptr), hash);
    EXPECT_EQ(changed.PageList()[0]->DataMD5(), project.PageList()[0]->DataMD5());
    EXPECT_NE(changed.PageList()[1]->DataMD5(), project.PageList()[1]->DataMD5());
}

TEST(AxureCrawl, DuplicatePageFilesAreFingerprintedTwice) {
    const QString root = TestUtils::NewTempDir();
    QDir().mkpath(root + "/data");
    QDir().mkpath(root + "/files/a");
    QDir().mkpath(root + "/files/b");
    TestUtils::WriteAll(root + "/start.html", "<html></html>");
    TestUtils::WriteAll(root + "/data/document.js", "x=[\"a.html\",\"b.html\",\"a.html\"];\n");
    TestUtils::WriteAll(root + "/a.html", "<p>a</p>");
    TestUtils::WriteAll(root + "/b.html", "<p>b</p>");
    TestUtils::WriteAll(root + "/files/a/data.js", "var d=new Date(1);");
    TestUtils::WriteAll(root + "/files/b/data.js", "var d=1;");
    auto server = Serve(root);
    ASSERT_TRUE(server);

    TAxureProject project;
    const QString hash = ComputeClientHash(BaseUrl(*server), project, nullptr);
    const QStringList pageFiles{"a.html", "b.html", "a.html"};
    EXPECT_EQ(hash, ClientHashFromDisk(root, pageFiles));
    ASSERT_EQ(project.PageList().size(), 3u);
    EXPECT_EQ(project.PageList()[0]->DataMD5(), project.PageList()[2]->DataMD5());
    EXPECT_EQ(project.PageList()[0]->DataMD5(), Md5("<p>a</p>") + Md5("var d=;"));
    EXPECT_EQ(project.GetPageByURL("/files/a/data.js"), project.PageList()[0].get());

    // No page file at all: the MD5 of the MD5 of data/document.js.
    TestUtils::WriteAll(root + "/data/document.js", "x=[];\n");
    TAxureProject empty;
    EXPECT_EQ(ComputeClientHash(BaseUrl(*server), empty, nullptr), Md5(Md5("x=[];\n").toLatin1()));
    EXPECT_TRUE(empty.PageList().empty());
}

// Pages are hashed while they arrive, never held whole; the fingerprints
// must be those of the texts as the decoder makes them: a byte-order mark
// kept, bytes that are not UTF-8 replaced, the date expression removed as
// RemoveDateExpression removes it from the text, also when no ")" closes it.
TEST(AxureCrawl, StreamedFingerprintsAreThoseOfTheDecodedTexts) {
    struct TCase {
        const char* Name;
        QByteArray Page, Data;
    };
    const QByteArray longRun(70000, 'a'); // spans several pieces of the transfer
    const std::vector<TCase> cases = {
        {"plain", "<p>a</p>", "var d=new Date(1);x"},
        {"bom", "\xEF\xBB\xBF<p>\xC3\x9C" "ber</p>", "\xEF\xBB\xBFvar d=new Date(1);\xE4\xB8\xAD"},
        {"invalid", "<p>\xC3\x28 \xFF\xE2\x82</p>", "\xE2\x82 new Date(5) \xED\xA0\x80 tail"},
        {"unclosed", "<p/>", "x=new Date(1, 2 \xC3\xA9"},
        {"unclosed4", "<p/>", "x=new Date(1 \xF0\x9F\x98\x80"},
        {"atEnd", "<p/>", "x=1;new Date("},
        {"restart", "<p/>", "new Datenew Date(3)y nnew Date(4)"},
        {"noDate", "<p/>", "new Dat(3) new date(4)"},
        {"empty", "", ""},
        {"long", longRun + "<p/>" + longRun, longRun + "new Date(" + longRun + ")" + longRun},
    };
    const QString root = TestUtils::NewTempDir();
    QByteArray document = "x=[";
    QStringList pageFiles;
    for (const TCase& c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        QDir().mkpath(root + "/files/" + name);
        TestUtils::WriteAll(root + "/" + name + ".html", c.Page);
        TestUtils::WriteAll(root + "/files/" + name + "/data.js", c.Data);
        document += "\"" + name.toUtf8() + ".html\",";
        pageFiles << name + ".html";
    }
    QDir().mkpath(root + "/data");
    TestUtils::WriteAll(root + "/data/document.js", document + "];\n");
    TestUtils::WriteAll(root + "/start.html", "<html></html>");
    auto server = Serve(root);
    ASSERT_TRUE(server);

    TAxureProject project;
    ComputeClientHash(BaseUrl(*server), project, nullptr);
    ASSERT_EQ(project.PageList().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto text = [](const QByteArray& bytes) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            return QString(decoder(bytes));
        };
        EXPECT_EQ(project.PageList()[i]->DataMD5(), Korvel::MD5Hex(text(cases[i].Page)) +
                                                       Korvel::MD5Hex(RemoveDateExpression(text(cases[i].Data))))
            << cases[i].Name;
    }
}

// Bytes that compress a little: runs of one letter between noise.
QByteArray MixedBytes(qint64 size, uint32_t seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = (i / 64) % 3 == 0 ? 'x' : char(seed >> 24);
    }
    return bytes;
}

QByteArray NoiseBytes(qint64 size, uint64_t seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = char(seed >> 56);
    }
    return bytes;
}

// Files too large for the crawl's memory wait on disk and are compressed as
// a stream when written: they arrive whole, a large style sheet's links are
// still followed, the memory held stays within the budget (the oldest file
// may add what it needs), and no temporary file is left, also when an entry
// is replaced afterwards and the archive is written anew from its data.
TEST(AxureCrawl, LargeFilesArriveWholeWithinTheMemoryBudget) {
    const QString root = TestUtils::NewTempDir();
    const qint64 large = TCrawlPipeline::LargeFileBytes;
    const QByteArray sheet = QByteArray(large + 4096, ' ') + "body { background: url(\"small.png\"); }\n\n";
    const std::map<QString, QByteArray> files = {
        {"start.html", "<html><link href=\"big.css\"/><img src=\"huge.png\"/><img src=\"b.png\"/></html>\n\n"},
        {"big.css", sheet},
        // noise in the middle: the stream changes how it compresses twice
        {"huge.png", MixedBytes(large / 2, 7) + NoiseBytes(large / 2, 5) + MixedBytes(large / 4, 6)},
        {"small.png", MixedBytes(3000, 8)},
        {"b.png", MixedBytes(large / 2, 9)},
    };
    for (const auto& [name, bytes] : files)
        TestUtils::WriteAll(root + "/" + name, bytes);
    auto server = Serve(root);
    ASSERT_TRUE(server);

    const QString folder = TestUtils::NewTempDir();
    const QString path = folder + "/large.zip";
    TAxureResolver resolver;
    {
        TZipArchive archive(path, TZipArchive::fmCreate);
        resolver.CrawlAll(BaseUrl(*server), archive, nullptr);
        EXPECT_EQ(archive.ReadFile("big.css"), sheet);
        archive.ReplaceFile("b.png", "replaced");
        archive.Finish();
    }
    EXPECT_LE(resolver.LastCrawlStats().PeakBudgetBytes, TCrawlPipeline::BudgetBytes + 2 * large + large / 8);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"large.zip"});

    TZipArchive written(path, TZipArchive::fmOpen);
    // (The player's fixed start files are missing here: stored with the server's answer.)
    EXPECT_TRUE(ToSet(written.EntryNames()).contains(ToSet({"start.html", "big.css", "huge.png", "small.png", "b.png"})));
    for (const QString name : {"big.css", "huge.png", "small.png"})
        EXPECT_TRUE(written.ReadFile(name) == files.at(name)) << name.toStdString();
    EXPECT_EQ(written.ReadFile("b.png"), "replaced");
}

// Escapes, queries and dot segments are part of the address, not of the
// file's name: the service serves the archive's entries by name, so each
// file is stored under its name in the export.
TEST(AxureCrawl, EntriesAreNamedAfterTheFilesNotTheAddresses) {
    const QString root = TestUtils::NewTempDir();
    const QStringList files{"start.html",
                            "index.html",
                            "resources/reload.html",
                            "resources/images/resize.svg",
                            "resources/images/close_x.svg",
                            "images/a b.png",
                            QStringLiteral("images/页面/c.png"),
                            "resources/x.js",
                            "resources/css/y.css"};
    for (const QString& file : files) {
        QDir().mkpath(QFileInfo(root + u'/' + file).path());
        TestUtils::WriteAll(root + u'/' + file, "content of " + file.toUtf8());
    }
    TestUtils::WriteAll(root + "/start.html",
                        "<img src=\"images/a%20b.png\"><img src=\"images/%E9%A1%B5%E9%9D%A2/c.png\">"
                        "<script src=\"resources/x.js?v=1\"></script>"
                        "<link href=\"resources/css/./y.css\"/>\n");
    auto server = Serve(root);
    ASSERT_TRUE(server);
    TAxureResolver resolver;
    TZipArchive archive;
    resolver.CrawlAll(BaseUrl(*server), archive, nullptr);
    EXPECT_EQ(ToSet(archive.EntryNames()), ToSet(files));
    for (const QString& file : files) {
        if (file != u"start.html") {
            EXPECT_EQ(archive.ReadFile(file), "content of " + file.toUtf8()) << file.toStdString();
        }
    }
}

TEST(AxureCrawl, StoppedServer) {
    const QString root = TestUtils::NewTempDir();
    TestUtils::WriteAll(root + "/p.html", "<p>p</p>");
    auto server = Serve(root);
    ASSERT_TRUE(server);
    const QString base = BaseUrl(*server);
    server->Stop();

    TAxureResolver resolver;
    TZipArchive page;
    EXPECT_THROW(resolver.CrawlPage(base, page, "p", nullptr), Korvel::Exception);
    EXPECT_TRUE(page.EntryNames().isEmpty());

    TAxureProject project;
    EXPECT_THROW(ComputeClientHash(base, project, nullptr), Korvel::Exception);

    // The full walk logs every failed address and goes on.
    TZipArchive all;
    TProgressLog progress;
    resolver.CrawlAll(base, all, progress.Sink());
    EXPECT_TRUE(all.EntryNames().isEmpty());
    EXPECT_TRUE(progress.Events.empty());
    const QString log = TestUtils::LogText();
    for (const char* path : {"/start.html", "/index.html", "/resources/images/resize.svg",
                             "/resources/images/close_x.svg", "/resources/reload.html"})
        EXPECT_TRUE(log.contains(QStringLiteral(" Error: ") + base + QString::fromLatin1(path) + "  "))
            << path << "\n"
            << log.toStdString();
}

// ---------------------------------------------------------------- against one file at a time

// The walk as one thread makes it: breadth first, one fetch after the other,
// each file stored as soon as it arrives.
void WalkOneByOne(const QString& root, const QStringList& starts, const std::function<bool(const QString&)>& follow,
                  TZipArchive& archive) {
    TAxureResolver resolver;
    resolver.SetRootAddress(root);
    std::deque<QString> queue(starts.begin(), starts.end());
    QSet<QString> known(starts.begin(), starts.end());
    while (!queue.empty()) {
        const QString address = queue.front();
        queue.pop_front();
        QByteArray body;
        try {
            body = FetchBytes(address);
        } catch (const Korvel::Exception&) {
            continue;
        }
        archive.ReplaceFile(TAxureResolver::EntryName(root, address), body);
        if (TAxureResolver::IsImageFile(address))
            continue;
        for (const QString& link : resolver.LinkList(address, QString::fromUtf8(body)))
            if (follow(link) && !known.contains(link)) {
                known.insert(link);
                queue.push_back(link);
            }
    }
}

// The same entries in the same order with the same content (a page's data
// file differs only in the date the stand-in writes into it on every serve).
void ExpectSameArchive(TZipArchive& expected, TZipArchive& actual) {
    const QStringList names = expected.EntryNames();
    ASSERT_EQ(actual.EntryNames(), names);
    for (const QString& name : names)
        EXPECT_EQ(WithoutDate(actual.ReadFile(name)), WithoutDate(expected.ReadFile(name))) << name.toStdString();
}

// Fetched ahead on several threads, the walk still stores what a walk that
// fetches one file after the other stores, entry by entry and in order.
TEST(AxureCrawl, ParallelWalkStoresWhatAOneByOneWalkStores) {
    const auto exported = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/export",
                                                             {/*Pages*/ 40, /*ImagesPerPage*/ 6, /*ImageBytes*/ 2000,
                                                              /*OddNames*/ true, /*Seed*/ 11});
    auto server = Serve(exported.Root);
    ASSERT_TRUE(server);
    const QString root = BaseUrl(*server);
    const QString folder = TestUtils::NewTempDir();

    TZipArchive oneByOne;
    WalkOneByOne(
        root,
        {root + "/start.html", root + "/index.html", root + "/resources/images/resize.svg",
         root + "/resources/images/close_x.svg", root + "/resources/reload.html"},
        [](const QString&) { return true; }, oneByOne);
    TAxureResolver resolver;
    {
        TZipArchive parallel(folder + "/full.zip", TZipArchive::fmCreate);
        resolver.CrawlAll(root, parallel, nullptr);
        parallel.Finish();
    }
    TZipArchive written(TestUtils::ReadAll(folder + "/full.zip"));
    ExpectSameArchive(oneByOne, written);
    EXPECT_EQ(written.EntryNames().size(), exported.AllFiles.size());

    for (const QString& pageFile : exported.PageFiles.mid(0, 3)) {
        SCOPED_TRACE(pageFile.toStdString());
        const QString page = QString(pageFile).remove(".html");
        TZipArchive expectedPage;
        WalkOneByOne(
            root, {root + "/" + pageFile}, [&](const QString& link) { return link.contains(page); }, expectedPage);
        TZipArchive parallelPage(folder + "/patch.zip", TZipArchive::fmCreate);
        resolver.CrawlPage(root, parallelPage, page, nullptr);
        parallelPage.Finish();
        TZipArchive writtenPage(TestUtils::ReadAll(folder + "/patch.zip"));
        ExpectSameArchive(expectedPage, writtenPage);
    }
}

// A preview that serves every file but drops the connection for one: the
// page walk ends with that fetch's message, the full walk leaves the file
// out and stores the rest.
TEST(AxureCrawl, OneFailedFetchAmongMany) {
    const auto exported = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/export",
                                                             {/*Pages*/ 8, /*ImagesPerPage*/ 4, /*ImageBytes*/ 2000,
                                                              /*OddNames*/ false, /*Seed*/ 5});
    const QString failing = exported.PageFiles.at(2).chopped(5) + "/u1.png";
    THttpTestServer server([&](httplib::Server& routes) {
        routes.Get(R"(/site/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
            const std::string path = request.matches[1];
            if (QString::fromStdString(path).endsWith(failing)) {
                // A body is announced, then the connection closes.
                response.set_content_provider(1000, "image/png",
                                              [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }
            const QByteArray content = TestUtils::ReadAll(exported.Root + "/" + QString::fromStdString(path));
            response.set_content(content.toStdString(), "application/octet-stream");
        });
    });
    const QString root = server.Url("/site");
    const QString failingAddress = root + "/images/" + failing;
    const QString page = exported.PageFiles.at(2).chopped(5);

    TAxureResolver resolver;
    TZipArchive pageArchive;
    try {
        resolver.CrawlPage(root, pageArchive, page, nullptr);
        ADD_FAILURE() << "the page walk went on";
    } catch (const Korvel::Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot fetch " + failingAddress + ": ")) << e.Message().toStdString();
    }

    TZipArchive all;
    resolver.CrawlAll(root, all, nullptr);
    const QStringList entries = all.EntryNames();
    EXPECT_FALSE(entries.contains("images/" + failing));
    EXPECT_EQ(entries.size(), exported.AllFiles.size() - 1);
    EXPECT_TRUE(TestUtils::LogText().contains(failingAddress + "  Cannot fetch "));
}

// ---------------------------------------------------------------- real exports

QStringList FixtureFolders() {
    const QDir fixtures(QStringLiteral(PAGORA_AXURE_FIXTURES));
    QStringList folders;
    for (const QString& name : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders.append(fixtures.filePath(name));
    return folders;
}

// Quoted values ending in ".html" in data/document.js: the page files.
QStringList PageFilesOnDisk(const QString& root) {
    const QString text = QString::fromUtf8(TestUtils::ReadAll(root + "/data/document.js"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*\\.html)\""));
    QStringList files;
    for (auto it = quoted.globalMatch(text); it.hasNext();)
        files.append(it.next().captured(1));
    return files;
}

TEST(RealExports, CrawlAllFetchesEveryPageAndStoresFilesUnchanged) {
    const QStringList folders = FixtureFolders();
    if (folders.isEmpty())
        GTEST_SKIP() << "no real exports in " << PAGORA_AXURE_FIXTURES;
    for (const QString& root : folders) {
        SCOPED_TRACE(root.toStdString());
        auto server = Serve(root);
        ASSERT_TRUE(server);
        TAxureResolver resolver;
        TZipArchive archive;
        resolver.CrawlAll(BaseUrl(*server), archive, nullptr);
        TZipArchive stored(archive.Finish());
        const QSet<QString> entries = ToSet(stored.EntryNames());

        const QStringList pageFiles = PageFilesOnDisk(root);
        EXPECT_FALSE(pageFiles.isEmpty());
        for (const QString& pageFile : pageFiles) {
            EXPECT_TRUE(entries.contains(pageFile)) << pageFile.toStdString();
            const QString dataFile = "files/" + QString(pageFile).remove(".html") + "/data.js";
            EXPECT_TRUE(entries.contains(dataFile)) << dataFile.toStdString();
        }
        int onDisk = 0;
        QStringList notOnDisk;
        for (const QString& entry : entries) {
            if (!QFileInfo(root + u'/' + entry).isFile()) {
                notOnDisk.append(entry);
                continue;
            }
            ++onDisk;
            ExpectSameAsOnDisk(root, entry, stored.ReadFile(entry));
        }
        // Links that the scans pick out of scripts without a file behind them
        // are stored with the server's error page, as the walk accepts any answer.
        for (const QString& entry : notOnDisk)
            std::cout << "  not on disk: " << entry.toStdString() << "\n";
        std::cout << root.toStdString() << ": " << entries.size() << " entries, " << onDisk << " files from disk\n";
        EXPECT_GT(onDisk, pageFiles.size() * 2);
    }
}

TEST(RealExports, ClientHashMatchesTheFilesOnDisk) {
    const QString root = QStringLiteral(PAGORA_AXURE_FIXTURES) + "/axure10-formula";
    if (!QFileInfo(root + "/data/document.js").isFile())
        GTEST_SKIP() << "no real export in " << root.toStdString();
    auto server = Serve(root);
    ASSERT_TRUE(server);
    TAxureProject project;
    const QString hash = ComputeClientHash(BaseUrl(*server), project, nullptr);
    EXPECT_EQ(hash, ClientHashFromDisk(root, PageFilesOnDisk(root)));
    EXPECT_EQ(project.PageList().size(), size_t(PageFilesOnDisk(root).size()));
    TAxureProject again;
    EXPECT_EQ(ComputeClientHash(BaseUrl(*server), again, nullptr), hash);
}

} // namespace
