// The preview-server stand-in over real loopback HTTP, serving synthetic
// exports and, when present, a real one; and the synthetic export generator.
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <iostream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using PreviewStandIn::TPreviewServer;
using TestUtils::TSyntheticExport;
using TestUtils::TSyntheticOptions;

namespace {

// Status, body and Content-Type of one HTTP answer.
struct TReply {
    int Status = 0;
    QByteArray Body;
    std::string ContentType;
};

// Sends the path exactly as given (no encoding by the client).
std::optional<TReply> Get(const TPreviewServer& server, const std::string& rawPath) {
    // Each call uses a fresh client on the server's port.
    httplib::Client client("127.0.0.1", server.Port());
    // Without encoding by the client, tests can send raw UTF-8, lower-case hex and dot-dot
    // sequences exactly.
    client.set_url_encode(false);
    const auto res = client.Get(rawPath.c_str());
    // No HTTP answer at all, such as a refused or dropped connection.
    if (!res)
        return std::nullopt;
    return TReply{res->status, QByteArray::fromStdString(res->body), res->get_header_value("Content-Type")};
}

int StatusOf(const TPreviewServer& server, const std::string& rawPath) {
    const auto reply = Get(server, rawPath);
    // -1 stands for no answer, since no HTTP status uses it.
    return reply ? reply->Status : -1;
}

QByteArray BodyOf(const TPreviewServer& server, const std::string& rawPath) {
    const auto reply = Get(server, rawPath);
    return reply ? reply->Body : QByteArray();
}

// "/" is kept out of encoding, so separators stay and only blanks and non-ASCII are encoded. For
// example, "files/page two/styles.css" becomes "/files/page%20two/styles.css".
std::string EncodedPath(const QString& relative) {
    return "/" + QUrl::toPercentEncoding(relative, "/").toStdString();
}

std::filesystem::path FsPath(const QString& path) {
    // Built from UTF-16, so non-ASCII folder names need no narrow-encoding conversion.
    return std::filesystem::path(path.toStdU16String());
}

std::unique_ptr<TPreviewServer> StartServer(const QString& root, const std::string& name = {}) {
    // Port 0 in the options lets each server get a port of its own, as
    // TwoServersServeTheirOwnFoldersAtOnce checks through Port(). Returns nullptr when Start
    // fails.
    auto server = std::make_unique<TPreviewServer>(TPreviewServer::TOptions{FsPath(root), name, 0});
    if (!server->Start())
        return nullptr;
    return server;
}

// The capture is everything between "new Date(" and the next ")". An unclosed "new Date(" does not
// match.
const QRegularExpression DateExpression("new Date\\(([^)]*)\\)");

// The value inside the first "new Date(...)".
QByteArray DateValue(const QByteArray& script) {
    const QRegularExpressionMatch match = DateExpression.match(QString::fromUtf8(script));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

QByteArray WithoutDateValue(const QByteArray& script) {
    // Replaces every match with empty parentheses, so two scripts compare equal when only their
    // date values differ.
    return QString::fromUtf8(script).replace(DateExpression, "new Date()").toUtf8();
}

// The name as the client's discovery reads it from start.html.
std::optional<QString> MarkerName(const QByteArray& startPage) {
    // The lookbehind and lookahead keep captured(0) to the name alone, and the lazy .*? stops at
    // the first "'}". So "{ fileName : 'Shop'}" gives "Shop", and "{ fileName : ''}" gives an
    // empty string that still counts as found.
    static const QRegularExpression Marker("(?<={ fileName : ').*?(?='})",
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = Marker.match(QString::fromUtf8(startPage));
    return match.hasMatch() ? std::optional<QString>(match.captured(0)) : std::nullopt;
}

// True when served is original with one insertion that carries the marker.
bool IsOriginalWithMarker(const QByteArray& served, const QByteArray& original) {
    // Takes the longest common prefix. The rest of original must then end served, and the bytes
    // between, as many as served is longer, must hold the marker. For example, original "<a><b>"
    // and served "<a>{ fileName : 'X'}<b>" give prefix 3, rest "<b>" and a 17-byte insertion.
    qsizetype prefix = 0;
    while (prefix < original.size() && prefix < served.size() && served[prefix] == original[prefix])
        ++prefix;
    const QByteArray rest = original.mid(prefix);
    // A shorter served body cannot hold an insertion, and this check also keeps the mid length
    // below from going negative.
    if (served.size() < original.size() || !served.endsWith(rest))
        return false;
    return MarkerName(served.mid(prefix, served.size() - original.size())).has_value();
}

bool IsPageDataFile(const QString& relative) {
    // Exactly two slashes means "files/<page>/data.js" only. "files/a/b/data.js" or a data.js
    // elsewhere is not a page data file.
    return relative.startsWith("files/") && relative.endsWith("/data.js") && relative.count('/') == 2;
}

// Fetches every file below root and compares it with the file on disk.
void ExpectServesTree(const TPreviewServer& server, const QString& root, const QStringList& files) {
    for (const QString& file : files) {
        // Each file's failures are labelled with its relative path.
        SCOPED_TRACE(file.toStdString());
        const QByteArray original = TestUtils::ReadAll(root + "/" + file);
        const auto reply = Get(server, EncodedPath(file));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status, 200);
        // Three cases: start.html gets the marker inserted, a page data file with a date gets a
        // new date value, and every other file must match disk byte for byte.
        if (file == "start.html") {
            EXPECT_TRUE(IsOriginalWithMarker(reply->Body, original));
        } else if (IsPageDataFile(file) && original.contains("new Date(")) {
            EXPECT_EQ(WithoutDateValue(reply->Body), WithoutDateValue(original));
        } else {
            EXPECT_TRUE(reply->Body == original);
        }
    }
}

QStringList FilesBelow(const QString& root) {
    QStringList files;
    // Hidden files are included so none escape the comparison. Relative paths are sorted to
    // compare with sorted lists.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

class PreviewServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The export folder is named "Shop", which the start page marker uses when no name is
        // given. A failed ASSERT in SetUp skips the test body.
        FExport = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/Shop", TSyntheticOptions{});
        FServer = StartServer(FExport.Root);
        ASSERT_TRUE(FServer);
    }

    TSyntheticExport FExport;
    std::unique_ptr<TPreviewServer> FServer;
};

TEST_F(PreviewServerTest, ServesEveryFileOfTheExportAsItIsOnDisk) {
    ExpectServesTree(*FServer, FExport.Root, FExport.AllFiles);
    // One request per file, so the count equals the number of files.
    EXPECT_EQ(FServer->RequestCount(), static_cast<uint64_t>(FExport.AllFiles.size()));
}

TEST_F(PreviewServerTest, NamesWithBlanksAndNonAsciiLettersAnswerEncodedOrRaw) {
    const QString page = QString::fromUtf8("Über 页面.html");
    ASSERT_TRUE(FExport.PageFiles.contains(page));
    const QByteArray original = TestUtils::ReadAll(FExport.Root + "/" + page);
    // Raw UTF-8 bytes; a blank cannot stand raw in a request line.
    const std::string raw = "/" + QString(page).replace(" ", "%20").toStdString();
    // Lower-casing changes only the hex digits here, because the rest of the path is already lower
    // case or encoded. This checks that the server decodes either case.
    std::string lowerHex = EncodedPath(page);
    for (char& c : lowerHex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& path : {EncodedPath(page), lowerHex, raw}) {
        SCOPED_TRACE(path);
        const auto reply = Get(*FServer, path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status, 200);
        EXPECT_TRUE(reply->Body == original);
    }
    // A blank inside a folder name, sent encoded.
    const auto blank = Get(*FServer, "/files/page%20two/styles.css");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Status, 200);
    EXPECT_TRUE(blank->Body == TestUtils::ReadAll(FExport.Root + "/files/page two/styles.css"));
}

TEST_F(PreviewServerTest, ContentTypeFollowsTheExtension) {
    // Only the prefix of the header is compared, so a charset parameter after the type still
    // passes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/start.html", "text/html"},
        {"/page_1.html", "text/html"},
        {"/data/document.js", "application/javascript"},
        {"/data/styles.css", "text/css"},
        {"/images/page_1/u1.png", "image/png"},
        {"/images/page_1/u2.jpg", "image/jpeg"},
        {"/resources/images/resize.svg", "image/svg+xml"},
    };
    for (const auto& [path, type] : cases) {
        const auto reply = Get(*FServer, path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->ContentType.substr(0, type.size()), type) << path;
    }
}

TEST_F(PreviewServerTest, StartPageCarriesTheNameMarker) {
    const auto reply = Get(*FServer, "/start.html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(MarkerName(reply->Body), QString("Shop")); // the folder's name
    EXPECT_TRUE(reply->Body.contains("{ fileName : 'Shop'}"));

    // A given name replaces the folder's name in the marker, non-ASCII letters included.
    TPreviewServer named({FsPath(FExport.Root), "Webshop 页面", 0});
    ASSERT_TRUE(named.Start());
    const auto namedReply = Get(named, "/start.html");
    ASSERT_TRUE(namedReply);
    EXPECT_EQ(MarkerName(namedReply->Body), QString::fromUtf8("Webshop 页面"));
}

TEST(PreviewServer, FolderWithoutStartPageStillAnswersWithTheMarker) {
    const QString root = TestUtils::NewTempDir() + "/Empty";
    ASSERT_TRUE(QDir().mkpath(root));
    // An empty folder and an empty name: both "/start.html" and "/" still answer 200, with the
    // folder's name in the marker.
    TPreviewServer server({FsPath(root), "", 0});
    ASSERT_TRUE(server.Start());
    for (const std::string path : {"/start.html", "/"}) {
        const auto reply = Get(server, path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->Status, 200) << path;
        EXPECT_EQ(MarkerName(reply->Body), QString("Empty")) << path;
    }
}

TEST_F(PreviewServerTest, DateExpressionChangesOnEveryServeAndNothingElseDoes) {
    const QString file = "files/page_1/data.js";
    const QByteArray original = TestUtils::ReadAll(FExport.Root + "/" + file);
    ASSERT_FALSE(DateValue(original).isEmpty());
    // The set starts with the value on disk, so each served value must differ from disk and from
    // every earlier serve.
    std::set<QByteArray> dates{DateValue(original)};
    for (int i = 0; i < 5; ++i) {
        const auto reply = Get(*FServer, EncodedPath(file));
        ASSERT_TRUE(reply);
        EXPECT_EQ(WithoutDateValue(reply->Body), WithoutDateValue(original));
        // insert reports false in .second when the value was already there.
        EXPECT_TRUE(dates.insert(DateValue(reply->Body)).second)
            << "date served twice: " << DateValue(reply->Body).data();
    }
}

TEST_F(PreviewServerTest, DataFilesWithoutACompleteDateAndOtherScriptsAreServedUnchanged) {
    // No Date, an unclosed Date, a data.js outside files/, and one nested too deep. None counts as
    // a page data file with a complete date, so each comes back byte for byte.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"files/plain/data.js", "var b=\"url\",c=\"plain.html\";\n"},
        {"files/open/data.js", "var e=new Date(1622085979764.4092\n\n"},
        {"resources/scripts/data.js", "var e=new Date(1622085979764.4092);\n"},
        {"files/a/b/data.js", "var e=new Date(1622085979764.4092);\n"},
    };
    for (const auto& [file, content] : cases) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(FExport.Root + "/" + file).absolutePath()));
        TestUtils::WriteAll(FExport.Root + "/" + file, content);
        const auto reply = Get(*FServer, "/" + file.toStdString());
        ASSERT_TRUE(reply) << file.toStdString();
        EXPECT_EQ(reply->Body, content) << file.toStdString();
    }
}

TEST_F(PreviewServerTest, MissingFilesAnswerThePlainMissingStatus) {
    // One missing file, one missing script and two existing folders: each gets 404 with a short
    // body that is not empty.
    for (const std::string path : {"/nothing.html", "/files/page_1/nothing.js", "/files", "/images/page_1"}) {
        const auto reply = Get(*FServer, path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->Status, 404) << path;
        EXPECT_FALSE(reply->Body.isEmpty()) << path;
        EXPECT_LT(reply->Body.size(), 100) << path;
    }
    // Only the status for missing paths changes; an existing page still answers 200.
    FServer->SetMissingStatus(500);
    const auto reply = Get(*FServer, "/nothing.html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status, 500);
    EXPECT_EQ(StatusOf(*FServer, "/page_1.html"), 200);
}

TEST_F(PreviewServerTest, PathsOutsideTheRootAreRefused) {
    // The secret lies in the root's parent folder, just outside what the server should serve.
    const QString secret = QFileInfo(FExport.Root).absolutePath() + "/secret.txt";
    TestUtils::WriteAll(secret, "secret\n");
    // Dot-dot written raw and percent-encoded in both cases, with an encoded slash, and with an
    // encoded backslash.
    std::vector<std::string> paths{"/../secret.txt",         "/%2e%2e/secret.txt",
                                   "/%2E%2E/secret.txt",     "/files/..%2F..%2Fsecret.txt",
                                   "/images/%2e%2e/%2e%2e/secret.txt", "/files/../../secret.txt",
                                   "/..%5Csecret.txt"};
    // The error_code overloads report a failed link instead of throwing.
    std::error_code fileLink, folderLink;
    std::filesystem::create_symlink(FsPath(secret), FsPath(FExport.Root + "/link.txt"), fileLink);
    std::filesystem::create_directory_symlink(FsPath(QFileInfo(FExport.Root).absolutePath()),
                                              FsPath(FExport.Root + "/up"), folderLink);
#ifdef _WIN32
    // Windows lets only privileged users make symbolic links (Wine none): the
    // links are tried where they could be made.
    if (fileLink || folderLink)
        std::cout << "symbolic links cannot be made here; the links are not tried\n";
#else
    ASSERT_FALSE(fileLink);
    ASSERT_FALSE(folderLink);
#endif
    // Each link is requested only where it could be made.
    if (!fileLink)
        paths.push_back("/link.txt");
    if (!folderLink)
        paths.push_back("/up/secret.txt");
    for (const std::string& path : paths) {
        const auto reply = Get(*FServer, path);
        if (!reply)
            continue; // a connection closed on a malformed request refuses too
        // Any of the three refusal statuses passes, but the body must never carry the file's
        // contents.
        EXPECT_TRUE(reply->Status == 403 || reply->Status == 404 || reply->Status == 400)
            << path << " " << reply->Status;
        EXPECT_FALSE(reply->Body.contains("secret")) << path;
    }
}

TEST(PreviewServer, TwoServersServeTheirOwnFoldersAtOnce) {
    // Different page counts and seeds: "page_4.html" exists only in the second export.
    const TSyntheticExport first = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/First",
                                                                      TSyntheticOptions{.Pages = 3, .Seed = 1});
    const TSyntheticExport second = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/Second",
                                                                       TSyntheticOptions{.Pages = 4, .Seed = 2});
    auto one = StartServer(first.Root);
    auto two = StartServer(second.Root);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->Port(), two->Port());
    EXPECT_EQ(one->BaseUrl(), "http://127.0.0.1:" + std::to_string(one->Port()));

    EXPECT_EQ(MarkerName(BodyOf(*one, "/start.html")), QString("First"));
    EXPECT_EQ(MarkerName(BodyOf(*two, "/start.html")), QString("Second"));
    EXPECT_EQ(BodyOf(*one, "/data/document.js"), TestUtils::ReadAll(first.Root + "/data/document.js"));
    EXPECT_EQ(BodyOf(*two, "/data/document.js"), TestUtils::ReadAll(second.Root + "/data/document.js"));
    EXPECT_EQ(StatusOf(*one, "/page_4.html"), 404);
    EXPECT_EQ(StatusOf(*two, "/page_4.html"), 200);
    // Each server counts only its own three requests: start.html, document.js and page_4.html.
    EXPECT_EQ(one->RequestCount(), 3u);
    EXPECT_EQ(two->RequestCount(), 3u);

    // After Stop, the first server gives no answer while the second still serves.
    one->Stop();
    EXPECT_FALSE(Get(*one, "/start.html"));
    EXPECT_EQ(StatusOf(*two, "/start.html"), 200);
}

TEST(PreviewServer, ParallelClientsGetWholeFiles) {
    // Twelve pages with four 64 KiB images each give transfers large enough to overlap between
    // clients.
    const TSyntheticExport exported =
        TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/Parallel",
                                           TSyntheticOptions{.Pages = 12, .ImagesPerPage = 4, .ImageBytes = 64 * 1024});
    auto server = StartServer(exported.Root);
    ASSERT_TRUE(server);
    std::vector<QStringList> shares(6);
    // Files are dealt round-robin: file i goes to client i % 6.
    for (qsizetype i = 0; i < exported.AllFiles.size(); ++i)
        shares[static_cast<size_t>(i) % shares.size()].append(exported.AllFiles[i]);
    std::vector<int> mismatches(shares.size(), 0);
    std::vector<std::thread> clients;
    for (size_t c = 0; c < shares.size(); ++c)
        clients.emplace_back([&, c] {
            for (const QString& file : shares[c]) {
                const auto reply = Get(*server, EncodedPath(file));
                const QByteArray original = TestUtils::ReadAll(exported.Root + "/" + file);
                // start.html and page data files are served changed, so for them only the status
                // is checked; every other file must match disk exactly.
                const bool whole = reply && reply->Status == 200 &&
                                   (file == "start.html" || IsPageDataFile(file) || reply->Body == original);
                mismatches[c] += whole ? 0 : 1;
            }
        });
    for (std::thread& client : clients)
        client.join();
    for (size_t c = 0; c < shares.size(); ++c)
        EXPECT_EQ(mismatches[c], 0) << "client " << c;
    // Across all clients, exactly one request per file reached the server.
    EXPECT_EQ(server->RequestCount(), static_cast<uint64_t>(exported.AllFiles.size()));
}

TEST(PreviewServer, PortInUseCannotBeTaken) {
    const QString root = TestUtils::NewTempDir();
    TPreviewServer first({FsPath(root), "", 0});
    ASSERT_TRUE(first.Start());
    // The second server asks for the first one's port. Its Start fails, and the first keeps
    // answering.
    TPreviewServer second({FsPath(root), "", first.Port()});
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(StatusOf(first, "/start.html"), 200);
}

TEST(PreviewServer, ServesARealExport) {
    const QString root = QString(PAGORA_AXURE_FIXTURES) + "/axure10-formula";
    // The test is skipped when the real export's data/document.js is not there.
    if (!QFileInfo(root + "/data/document.js").isFile())
        GTEST_SKIP() << "no real Axure export at " << root.toStdString();
    auto server = StartServer(root);
    ASSERT_TRUE(server);
    const QStringList files = FilesBelow(root);
    ASSERT_FALSE(files.isEmpty());
    ExpectServesTree(*server, root, files);

    EXPECT_EQ(MarkerName(BodyOf(*server, "/start.html")), QString("axure10-formula"));
    const QString data = QString::fromUtf8("files/练习1/data.js");
    const auto first = Get(*server, EncodedPath(data));
    const auto second = Get(*server, EncodedPath(data));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(DateValue(first->Body).isEmpty());
    // Two serves give different dates, and the served value differs from the one on disk.
    EXPECT_NE(DateValue(first->Body), DateValue(second->Body));
    EXPECT_NE(DateValue(first->Body), DateValue(TestUtils::ReadAll(root + "/" + data)));
}

// --- the generator ---

QStringList QuotedHtmlNames(const QByteArray& documentScript) {
    // Collects every quoted name ending in ".html", in the order it appears in the script.
    static const QRegularExpression Quoted("\"([^\"]+\\.html)\"");
    QStringList names;
    for (const QRegularExpressionMatch& m : Quoted.globalMatch(QString::fromUtf8(documentScript)))
        names.append(m.captured(1));
    return names;
}

qint64 BytesOf(const QString& root, const QStringList& files) {
    // Sizes are read from disk; a missing file adds 0.
    qint64 total = 0;
    for (const QString& file : files)
        total += QFileInfo(root + "/" + file).size();
    return total;
}

TEST(SyntheticExport, ListsExactlyTheFilesItWrote) {
    // Default options, no pages and no images, one page with a 10-byte image, and twelve pages
    // without odd names.
    const std::vector<TSyntheticOptions> cases = {
        {},
        {.Pages = 0, .ImagesPerPage = 0},
        {.Pages = 1, .ImagesPerPage = 1, .ImageBytes = 10},
        {.Pages = 12, .ImagesPerPage = 7, .ImageBytes = 300, .OddNames = false},
    };
    for (const TSyntheticOptions& options : cases) {
        SCOPED_TRACE(options.Pages);
        const TSyntheticExport exported = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), options);
        QStringList listed = exported.AllFiles;
        listed.sort();
        EXPECT_EQ(listed, FilesBelow(exported.Root));
        // removeDuplicates returns how many entries it dropped, so 0 means the list had no
        // duplicates.
        EXPECT_EQ(listed.removeDuplicates(), 0);
        EXPECT_EQ(exported.TotalBytes, BytesOf(exported.Root, exported.AllFiles));
        EXPECT_EQ(exported.PageFiles.size(), options.Pages);
        EXPECT_EQ(QuotedHtmlNames(TestUtils::ReadAll(exported.Root + "/data/document.js")), exported.PageFiles);
        for (const char* fixed : {"start.html", "index.html", "resources/reload.html", "resources/images/resize.svg",
                                  "resources/images/close_x.svg", "data/styles.css"})
            EXPECT_TRUE(exported.AllFiles.contains(fixed)) << fixed;
        for (const QString& page : exported.PageFiles) {
            const QString name = QString(page).remove(".html");
            // Each page has three files of its own plus one per image.
            EXPECT_EQ(TestUtils::SyntheticPageFiles(exported, page).size(), 3 + options.ImagesPerPage);
            EXPECT_EQ(TestUtils::ReadAll(exported.Root + "/files/" + name + "/data.js").count("new Date("), 1);
            // QFileInfo gives 0 for a missing file, so with no images u1.png must be absent or
            // empty.
            EXPECT_EQ(QFileInfo(exported.Root + "/images/" + name + "/u1.png").size(),
                      options.ImagesPerPage > 0 ? options.ImageBytes : 0);
        }
        // The client's scans never look at the last two characters of a file.
        for (const QString& file : exported.AllFiles) {
            // Image files are exempt; every other file must end in a newline.
            const bool binary = file.startsWith("images/") || file == "resources/images/header.png";
            EXPECT_TRUE(binary || TestUtils::ReadAll(exported.Root + "/" + file).endsWith("\n")) << file.toStdString();
        }
    }
}

TEST(SyntheticExport, OddNamesHaveABlankAndNonAsciiLetters) {
    const TSyntheticExport exported = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), {});
    EXPECT_TRUE(exported.PageFiles.contains("page two.html"));
    EXPECT_TRUE(exported.PageFiles.contains(QString::fromUtf8("Über 页面.html")));
    EXPECT_TRUE(QFileInfo(exported.Root + QString::fromUtf8("/images/Über 页面/u1.png")).isFile());
}

TEST(SyntheticExport, SameOptionsGiveTheSameBytes) {
    const TSyntheticOptions options{.Pages = 3, .ImagesPerPage = 3};
    const TSyntheticExport a = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), options);
    const TSyntheticExport b = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), options);
    TSyntheticOptions reseeded = options;
    reseeded.Seed = 2;
    const TSyntheticExport c = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), reseeded);
    // A different seed keeps the same file list. Identical options must give identical bytes for
    // every file.
    ASSERT_EQ(a.AllFiles, b.AllFiles);
    ASSERT_EQ(a.AllFiles, c.AllFiles);
    for (const QString& file : a.AllFiles)
        EXPECT_EQ(TestUtils::ReadAll(a.Root + "/" + file), TestUtils::ReadAll(b.Root + "/" + file))
            << file.toStdString();
    const QString image = "images/page_1/u1.png";
    // The seed changes image bytes, and so does the page within one export.
    EXPECT_NE(TestUtils::ReadAll(a.Root + "/" + image), TestUtils::ReadAll(c.Root + "/" + image));
    EXPECT_NE(TestUtils::ReadAll(a.Root + "/" + image), TestUtils::ReadAll(a.Root + "/images/page_4/u1.png"));
}

TEST(SyntheticExport, PageHelpersKeepTheListsAndTheDocumentInStep) {
    TSyntheticExport exported = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir(), {.Pages = 4});
    const QString root = exported.Root;
    const QString document = root + "/data/document.js";

    const QByteArray html = TestUtils::ReadAll(root + "/page_1.html");
    const QByteArray data = TestUtils::ReadAll(root + "/files/page_1/data.js");
    const QByteArray styles = TestUtils::ReadAll(root + "/files/page_1/styles.css");
    // Rewriting page_1 changes its HTML and its data.js beyond the date value, but leaves its
    // styles.css untouched.
    TestUtils::RewriteSyntheticPage(exported, "page_1.html", 2);
    EXPECT_NE(TestUtils::ReadAll(root + "/page_1.html"), html);
    EXPECT_NE(WithoutDateValue(TestUtils::ReadAll(root + "/files/page_1/data.js")), WithoutDateValue(data));
    EXPECT_EQ(TestUtils::ReadAll(root + "/files/page_1/styles.css"), styles);

    // Deleting a page removes its HTML file and both of its folders.
    TestUtils::DeleteSyntheticPage(exported, "page two.html");
    EXPECT_FALSE(QFileInfo::exists(root + "/page two.html"));
    EXPECT_FALSE(QFileInfo::exists(root + "/files/page two"));
    EXPECT_FALSE(QFileInfo::exists(root + "/images/page two"));

    // The name comes back with ".html" added, and the new page gets its images.
    EXPECT_EQ(TestUtils::AddSyntheticPage(exported, "neue Seite"), "neue Seite.html");
    EXPECT_TRUE(QFileInfo(root + "/images/neue Seite/u2.jpg").isFile());

    // The remaining pages keep their order and the added page is appended; document.js lists them
    // the same way.
    const QStringList expectedPages = {"page_1.html", QString::fromUtf8("Über 页面.html"), "page_4.html",
                                       "neue Seite.html"};
    EXPECT_EQ(exported.PageFiles, expectedPages);
    EXPECT_EQ(QuotedHtmlNames(TestUtils::ReadAll(document)), expectedPages);
    QStringList listed = exported.AllFiles;
    listed.sort();
    EXPECT_EQ(listed, FilesBelow(root));
    EXPECT_EQ(exported.TotalBytes, BytesOf(root, exported.AllFiles));
    // Adding a name that exists, or deleting a page already gone, throws.
    EXPECT_THROW(TestUtils::AddSyntheticPage(exported, "page_1"), std::runtime_error);
    EXPECT_THROW(TestUtils::DeleteSyntheticPage(exported, "page two.html"), std::runtime_error);
}

} // namespace
