/*
 * Tests for TAxureResolver, which scans the text of a fetched file for links and turns them into
 * download tasks below a root address. A table of cases runs Resolve on pages, style sheets, page
 * data, document.js and other files, and compares the task URLs in order. Further tests check the
 * parent task and statuses that Resolve sets up, trimming in LinkList, very short input, and the
 * helpers IsImageFile, ParentDirectory, AddLink and EntryName. Every resolver is given Root first,
 * because each expected URL is built from Root by R.
 */
#include "Axure/Axure.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

const QString Root = QStringLiteral("http://127.0.0.1:32767");

// Appends a UTF-8 path to Root. Most expected addresses in this file are written this way.
QString R(const char* path) {
    return Root + QString::fromUtf8(path);
}

struct TResolveCase {
    const char* Label;
    QString Address;
    QString Content;
    // Task URLs are listed in the order Resolve appends them, so a change in scan order fails the
    // case even when the same links are found.
    QStringList Expected; // the addresses of Resolve's tasks, in order
};

// Lets gtest print a failing parameter by its label instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TResolveCase& c) {
    return os << c.Label;
}

class ResolveTest : public ::testing::TestWithParam<TResolveCase> {};

// Each case gets a new resolver, so nothing found by an earlier case can leak into a later one.
TEST_P(ResolveTest, FindsTheLinksInOrder) {
    const TResolveCase& c = GetParam();
    TAxureResolver resolver;
    resolver.SetRootAddress(Root);
    TTaskList tasks;
    resolver.Resolve(c.Address, c.Content, &tasks);
    QStringList urls;
    for (const TTaskPtr& task : tasks)
        urls.append(task->URL());
    EXPECT_EQ(urls, c.Expected) << c.Label;
}

// The resolver picks its scan from the address. These four addresses stand for the page scan, the
// style-sheet url scan, the page-data image scan and the document.js scan. The cases also show
// init.js taking the page scan with root-relative links, and any other script yielding nothing.
const QString Page = R("/home.html");
const QString Css = R("/resources/css/default.css");
const QString PageData = R("/files/home/data.js");
const QString Document = R("/data/document.js");

// Beyond the group comments, the cases show more rules. A value is taken only if a resource
// extension occurs somewhere in it, even before a query. A value containing lower-case "http" is
// dropped. After a keyword, the scan takes the next quoted value even when the keyword's own value
// is unquoted, as with x.html skipped and y.png taken. Page data with no images/ value falls back
// to the page scan, relative to its folder. In page data, a value whose closing quote is third
// from last is not taken, unlike in the keyword scan.
INSTANTIATE_TEST_SUITE_P(
    Scans, ResolveTest,
    ::testing::Values(
        // Pages: src, href and location, relative to the page's folder.
        TResolveCase{"src value", Page, R"(<script src="files/home/data.js"></script>)", {R("/files/home/data.js")}},
        TResolveCase{
            "page in a folder", R("/a/b/page.html"), R"(<img src="images/x.png" />)", {R("/a/b/images/x.png")}},
        TResolveCase{"href and location, keywords in any case",
                     Page,
                     R"(<LINK HREF="resources/a.css"/><script>window.Location = 'other.html';</script>)",
                     {R("/resources/a.css"), R("/other.html")}},
        TResolveCase{"a value without a resource extension", Page, R"(<a href="#top">x</a> <a href="mailto:me">)", {}},
        TResolveCase{"extension anywhere in the value", Page, R"(<a href="x.json?v=1">...)", {R("/x.json?v=1")}},
        TResolveCase{"https and http are never followed",
                     Page,
                     R"(<img src="https://cdn.example/x.png"><img src="//a/http://b.png"><img src="a.png"></p>)",
                     {R("/a.png")}},
        TResolveCase{"the next quoted value however far away",
                     Page,
                     R"(<a href=x.html>text</a> and more text <img title="y.png" />)",
                     {R("/y.png")}},
        TResolveCase{"an empty value is dropped, the scan goes on", Page, R"(src="" src="b.js" />)", {R("/b.js")}},
        TResolveCase{"either quote closes", Page, R"(src='a.js" src="b.js' />)", {R("/a.js"), R("/b.js")}},
        // The keyword scan finishes a value one step before its closing quote:
        // a closing quote at the third-from-last character still counts.
        TResolveCase{"closing quote third from last", Page, "src=\"a.js\"xy", {R("/a.js")}},
        TResolveCase{"closing quote second from last", Page, "src=\"a.js\"x", {}},
        TResolveCase{"closing quote last", Page, "src=\"a.js\"", {}},
        // Style sheets: url, relative, ".." pairs climb.
        TResolveCase{
            "css ../ relative", Css, R"(a { background: url('../images/x.png'); })", {R("/resources/images/x.png")}},
        TResolveCase{
            "css same folder", Css, R"(a { background: url("icons/y.svg"); })", {R("/resources/css/icons/y.svg")}},
        TResolveCase{"css url without quotes takes the next quoted text",
                     Css,
                     R"(.a{background:url(images/a.png)} .b{font-family:"x.gif"} )",
                     {R("/resources/css/x.gif")}},
        TResolveCase{"css two levels up",
                     R("/resources/css/sub/a.css"),
                     R"(b{background:url("../../x.png")} )",
                     {R("/resources/x.png")}},
        // Page data with images: quoted values under images/, root-relative.
        TResolveCase{"data.js images root-relative",
                     PageData,
                     R"(var x={img:"images/home/u1.png",other:"foo.png",p:'images/a/B.SVG'};)"
                     "\n",
                     {R("/images/home/u1.png"), R("/images/a/B.SVG")}},
        TResolveCase{"data.js value closing in the last characters",
                     PageData,
                     "x=\"images/a.png\",\"images/b.png\"\n\n",
                     {R("/images/a.png")}},
        TResolveCase{"data.js without images: the page scan, relative",
                     PageData,
                     R"(x={src:"u1.js",href:'images/a.gif'} )",
                     {R("/files/home/u1.js"), R("/files/home/images/a.gif")}},
        TResolveCase{"init.js is root-relative",
                     R("/resources/scripts/axure/init.js"),
                     R"(x.src = "resources/scripts/a.js"; )",
                     {R("/resources/scripts/a.js")}},
        // data/document.js: every run without double quotes that ends in
        // ".html", then every one that ends in ".js", any case.
        TResolveCase{"document.js pages then scripts",
                     Document,
                     "var D=\"page_1.html\",E=\"Page 2.HTML\",F=\"resources/scripts/x.js\";\n"
                     "G=\"files/p/data.JS\";",
                     {R("/page_1.html"), R("/Page 2.HTML"), R("/resources/scripts/x.js"), R("/files/p/data.JS")}},
        TResolveCase{"document.js: an unquoted run ends at its last .html",
                     Document,
                     "x a.html b.html\"c.html",
                     {R("/x a.html b.html"), R("/c.html")}},
        TResolveCase{"document.js non-ASCII names",
                     Document,
                     QStringLiteral("D=\"page_1_邮箱注册.html\";"),
                     {Root + QStringLiteral("/page_1_邮箱注册.html")}},
        TResolveCase{"other files yield nothing", R("/resources/scripts/other.js"), R"(src="a.js" href="b.html" )", {}},
        TResolveCase{
            "a file name is taken after the last / or :", R("/x/y:document.js"), R"("a.html" )", {R("/a.html")}},
        TResolveCase{"names compare case-sensitively", R("/data/Document.js"), R"(src="a.js" x="b.html" )", {}}));

// Resolve makes one parent task for the scanned address, with status tsResolved and not free.
// Every task found points to that same parent. The found tasks themselves start at tsNone and are
// free to be taken.
TEST(Resolve, TasksHangOffTheResolvedFileTask) {
    TAxureResolver resolver;
    resolver.SetRootAddress(Root);
    TTaskList tasks;
    resolver.Resolve(Page, R"(<img src="a.png"><img src="b.png"> )", &tasks);
    ASSERT_EQ(tasks.size(), 2u);
    const TTaskPtr parent = tasks[0]->ParentSource();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent, tasks[1]->ParentSource());
    EXPECT_EQ(parent->URL(), Page);
    EXPECT_EQ(parent->Status(), tsResolved);
    EXPECT_FALSE(parent->IsFreeStatus());
    EXPECT_EQ(tasks[0]->Status(), tsNone);
    EXPECT_TRUE(tasks[0]->IsFreeStatus());

    resolver.Resolve(Page, R"(<img src="a.png"> )", nullptr); // no list: nothing to do
}

TEST(Resolve, LinkListTrimsBlanksAndControls) {
    TAxureResolver resolver;
    resolver.SetRootAddress(Root);
    // The blank and tab inside the first quotes are trimmed off. The two blanks at the end keep
    // the last closing quote far enough from the end to count, as the closing-quote cases show.
    const QString content = QStringLiteral("<img src=\"a.png \t\"><img src=\"b.png\">  ");
    EXPECT_EQ(resolver.LinkList(Page, content), QStringList({R("/a.png"), R("/b.png")}));
}

TEST(Resolve, EmptyAndTinyContentYieldNothing) {
    TAxureResolver resolver;
    resolver.SetRootAddress(Root);
    // Empty text, a lone quote, an empty quoted value and a bare keyword give no tasks with any of
    // the four scans.
    for (const QString& content : {QString(), QStringLiteral("\""), QStringLiteral("\"\""), QStringLiteral("src")}) {
        for (const QString& address : {Page, Css, PageData, Document}) {
            TTaskList tasks;
            resolver.Resolve(address, content, &tasks);
            EXPECT_TRUE(tasks.empty()) << address.toStdString() << " " << content.toStdString();
        }
    }
}

TEST(Resolver, DefaultsAndExtensions) {
    TAxureResolver resolver;
    EXPECT_EQ(resolver.AppPath(), "AxureRP8.exe");
    EXPECT_TRUE(resolver.RootAddress().isEmpty());
    // ".json" is not in this list, yet "x.json?v=1" is taken, because ".js" occurs inside ".json".
    EXPECT_EQ(TAxureResolver::ResourceExtensions(),
              QStringList({".js", ".css", ".html", ".jpg", ".png", ".gif", ".svg"}));
}

// The cases show that the text after the last "." is compared, ignoring case, with png, jpg, jpeg,
// gif, svg, bmp and ico. A query after the extension, or a later extension as in "x.png.html",
// makes the result false. So does a name of "png" with no dot.
TEST(Resolver, IsImageFile) {
    const struct {
        const char* Address;
        bool Image;
    } cases[] = {
        {"http://127.0.0.1:32767/images/a.png", true},
        {"http://127.0.0.1:32767/images/A.PNG", true},
        {"http://127.0.0.1:32767/x.jpg", true},
        {"http://127.0.0.1:32767/x.jpeg", true},
        {"http://127.0.0.1:32767/x.gif", true},
        {"http://127.0.0.1:32767/x.svg", true},
        {"http://127.0.0.1:32767/x.bmp", true},
        {"http://127.0.0.1:32767/x.ico", true},
        {"http://127.0.0.1:32767/x.js", false},
        {"http://127.0.0.1:32767/x.png.html", false},
        {"http://127.0.0.1:32767/x.png?v=1", false},
        {"http://127.0.0.1:32767/noextension", false}, // the last "." is followed by ":"
        {"http://127.0.0.1:32767/png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAxureResolver::IsImageFile(QString::fromUtf8(c.Address)), c.Image) << c.Address;
}

TEST(Resolver, ParentDirectory) {
    const QString address = QStringLiteral("http://h:1/a/b/c.css");
    const struct {
        int Count;
        const char* Expected;
    } cases[] = {
        {0, "http://h:1/a/b"}, {1, "http://h:1/a"}, {2, "http://h:1"}, {3, "http:/"}, {4, "http:"}, {5, ""}, {50, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TAxureResolver::ParentDirectory(address, c.Count), QString::fromUtf8(c.Expected)) << c.Count;
    EXPECT_EQ(TAxureResolver::ParentDirectory(QStringLiteral("/x"), 0), "");
    // With a trailing slash, only the empty last segment is dropped. "/x" loses its only segment
    // and leaves nothing.
    EXPECT_EQ(TAxureResolver::ParentDirectory(QStringLiteral("a/b/"), 0), "a/b");
    EXPECT_EQ(TAxureResolver::ParentDirectory(QString(), 0), "");
}

// A root-relative value is put under Root. Any other value goes under the parent's folder,
// "/resources/css/sub", climbing one level per ".." pair, so "../../../x.png" reaches the root. A
// lone ".." is too short to have a counted pair, so it is appended as it is. A value containing
// lower-case "http" is ignored even when root-relative. Upper-case "HTTP" is kept as relative
// text. Each added task points to the given parent.
TEST(Resolver, AddLink) {
    TAxureResolver resolver;
    resolver.SetRootAddress(Root);
    const auto parent = std::make_shared<TTask>(R("/resources/css/sub/a.css"), nullptr);
    const struct {
        const char* Value;
        bool RootRelative;
        const char* Expected; // null: ignored
    } cases[] = {
        {"images/x.png", true, "/images/x.png"},
        {"x.png", false, "/resources/css/sub/x.png"},
        {"../x.png", false, "/resources/css/x.png"},
        {"../../x.png", false, "/resources/x.png"},
        {"../../../x.png", false, "/x.png"},
        // ".." pairs are counted at positions 1 to length - 3 only, overlapping ones too.
        {"..", false, "/resources/css/sub/.."},
        {".../x.png", false, "/resources/.x.png"},
        {"http://example.com/x.png", false, nullptr},
        {"a/https://x.png", true, nullptr},
        {"HTTP://example.com/x.png", false, "/resources/css/sub/HTTP://example.com/x.png"},
    };
    for (const auto& c : cases) {
        TTaskList list;
        resolver.AddLink(QString::fromUtf8(c.Value), c.RootRelative, parent, list);
        if (!c.Expected) {
            EXPECT_TRUE(list.empty()) << c.Value;
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << c.Value;
        EXPECT_EQ(list[0]->URL(), R(c.Expected)) << c.Value;
        EXPECT_EQ(list[0]->ParentSource(), parent);
    }
}

// EntryName gives the path below the root. A valid percent escape is decoded ("%20" becomes a
// space, and UTF-8 escapes become letters). A lone "%" stays as it is. Query and fragment are
// dropped, and "." and ".." segments are resolved.
TEST(Resolver, EntryNameIsTheFileNameOnDisk) {
    const struct {
        QString Address;
        QString Expected;
    } cases[] = {
        {R("/files/home/data.js"), QStringLiteral("files/home/data.js")},
        {R("/start.html"), QStringLiteral("start.html")},
        {R("/page 1.html"), QStringLiteral("page 1.html")},
        {R("/page%201.html"), QStringLiteral("page 1.html")},
        {Root + QStringLiteral("/files/页面 1/data.js"), QStringLiteral("files/页面 1/data.js")},
        {R("/files/%E9%A1%B5%E9%9D%A2/data.js"), QStringLiteral("files/页面/data.js")},
        {R("/100%.png"), QStringLiteral("100%.png")},
        {R("/resources/a.js?v=3"), QStringLiteral("resources/a.js")},
        {R("/images/x.svg#icon"), QStringLiteral("images/x.svg")},
        {R("/resources/css/./x.png"), QStringLiteral("resources/css/x.png")},
        {R("/resources/css/../x.png"), QStringLiteral("resources/x.png")},
        // Not below the root: the root is cut out wherever it occurs.
        {QStringLiteral("http:/x.png"), QStringLiteral("http:/x.png")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAxureResolver::EntryName(Root, c.Address), c.Expected) << c.Address.toStdString();
}

} // namespace
