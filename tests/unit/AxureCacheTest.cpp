// The upload cache's files: info.xml, prototype.xml, the removed-page list
// and the comparison with the cached page list.
#include "Axure/AxureCache.h"
#include "AppFolders/AppFolders.h"
#include "Axure/ZipArchive.h"
#include "support/TestUtils.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using TestUtils::ReadAll;
using TestUtils::WriteAll;

namespace {

// Builds a project with the given ID and pages, in the given order. Each page's file URL is made
// from its name, so "home" gets "/files/home/data.js" and a test can name pages without writing
// URLs.
TAxureProject Project(const QString& id, const std::vector<std::pair<QString, QString>>& pages) {
    TAxureProject project;
    project.SetProjectID(id);
    for (const auto& [name, md5] : pages)
        project.AddPage(std::make_unique<TAxurePage>(name, "/files/" + name + "/data.js", md5));
    return project;
}

// A full archive whose page list is the given info.xml (none: no entry).
void WriteFullArchive(const QString& prototypeID, const QByteArray* infoXml) {
    // The index.html entry is always written, so the archive still has content when no info.xml is
    // given. Writing to GetUploadZipPath replaces any archive already cached for that prototype.
    TZipArchive archive;
    archive.AddFile("index.html", "<html/>");
    if (infoXml)
        archive.AddFile("info.xml", *infoXml);
    WriteAll(GetUploadZipPath(prototypeID), archive.Finish());
}

} // namespace

// The expected text shows the encoding of attribute values. A space becomes "+", "/" becomes %2F
// and a non-ASCII letter becomes its UTF-8 bytes in percent form. The md5 values are written
// unchanged. Each level adds two spaces of indent and the root line has no XML declaration before
// it.
TEST(AxureCache, InfoXmlIsIndentedWithoutDeclarationAndEncodesNames) {
    const TAxureProject project = Project("proto-1", {{"home", "AB"}, {"page two", "CD"}, {"Über", "EF"}});
    EXPECT_EQ(QString::fromUtf8(SaveToStream(project)),
              "<Axure>\n"
              "  <project projectID=\"proto-1\">\n"
              "    <page name=\"home\" url=\"%2Ffiles%2Fhome%2Fdata.js\" md5=\"AB\" />\n"
              "    <page name=\"page+two\" url=\"%2Ffiles%2Fpage+two%2Fdata.js\" md5=\"CD\" />\n"
              "    <page name=\"%C3%9Cber\" url=\"%2Ffiles%2F%C3%9Cber%2Fdata.js\" md5=\"EF\" />\n"
              "  </project>\n"
              "</Axure>\n");
}

TEST(AxureCache, InfoXmlReadsBackWithOrWithoutByteOrderMark) {
    const TAxureProject written = Project("proto-1", {{"page two", "CD"}, {"Über", "EF"}});
    // The same stream is read twice, once plain and once with a UTF-8 byte order mark in front.
    // Both reads must decode the names and URLs back, so "page+two" becomes "page two" again.
    for (const QByteArray& prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        TAxureProject read;
        ReadXMLInfo(prefix + SaveToStream(written), read);
        EXPECT_EQ(read.ProjectID(), "proto-1");
        ASSERT_EQ(read.PageList().size(), 2u);
        EXPECT_EQ(read.PageList()[0]->Name(), "page two");
        EXPECT_EQ(read.PageList()[1]->FileURL(), "/files/Über/data.js");
        EXPECT_EQ(read.PageList()[1]->DataMD5(), "EF");
    }
    // A document with no project element gives no error and leaves the project with an empty ID
    // and no pages.
    TAxureProject empty;
    ReadXMLInfo("<Axure><other/></Axure>", empty);
    EXPECT_TRUE(empty.ProjectID().isEmpty());
    EXPECT_TRUE(empty.PageList().empty());
}

// An empty removal list gives an empty string, not a JSON object with a count of zero. Otherwise
// listHelper holds the count as a one-element array and items holds the names in order. URLs and
// md5 values are left out.
TEST(AxureCache, RemovedPageListHoldsTheCountAndTheNames) {
    EXPECT_EQ(RemovedPageList({}), "");
    EXPECT_EQ(RemovedPageList({TAxurePage("old", "/files/old/data.js", ""), TAxurePage("gone page", "", "")}),
              R"({"listHelper":[2],"items":["old","gone page"]})");
}

TEST(AxureCache, PrototypeXmlKeepsOneBaseHashPerPrototype) {
    TAxureCacheManager cache;
    cache.AddPrototypeHash("p1", "H1");
    cache.AddPrototypeHash("p2", "H2");
    cache.AddPrototypeHash("p1", "H3");
    EXPECT_EQ(QString::fromUtf8(ReadAll(GetPrototypeFilePath())), "<axure>\n"
                                                                  "  <prototypes>\n"
                                                                  "    <prototype id=\"p1\" baseHash=\"H3\" />\n"
                                                                  "    <prototype id=\"p2\" baseHash=\"H2\" />\n"
                                                                  "  </prototypes>\n"
                                                                  "</axure>\n");
    // A new manager has to load prototype.xml from disk to find p1. An ID that was never added
    // gives null.
    TAxureCacheManager reloaded;
    ASSERT_TRUE(reloaded.GetPrototypeByID("p1"));
    EXPECT_EQ(reloaded.GetPrototypeByID("p1")->BaseHash(), "H3");
    EXPECT_FALSE(reloaded.GetPrototypeByID("p3"));
}

// The cached list in the archive is a=1, b=2, c=3 and the new list is a=1, b=X, d=4. "added"
// collects the pages that are new or have another md5, in the new list's order: b (changed) and d
// (new). a is unchanged and left out. "removed" gets c, which only the cache has. A true result
// means a comparison was made.
TEST(AxureCache, CheckPageListFindsNewChangedAndRemovedPages) {
    TAxureCacheManager cache;
    const QByteArray cached = SaveToStream(Project("p-cmp", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    WriteFullArchive("p-cmp", &cached);
    cache.TempProject().SetProjectID("p-cmp");
    for (const auto& [name, md5] : std::vector<std::pair<QString, QString>>{{"a", "1"}, {"b", "X"}, {"d", "4"}})
        cache.TempProject().AddPage(std::make_unique<TAxurePage>(name, "/files/" + name + "/data.js", md5));
    std::vector<TAxurePage> added, removed;
    ASSERT_TRUE(cache.CheckPageList("p-cmp", added, removed));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].Name(), "b");
    EXPECT_EQ(added[1].Name(), "d");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].Name(), "c");
}

// No comparison is possible: nothing cached, another prototype's list, or a
// damaged archive (which is deleted so that the next upload is full).
TEST(AxureCache, CheckPageListWithoutAUsableCache) {
    TAxureCacheManager cache;
    cache.TempProject().SetProjectID("p-none");
    std::vector<TAxurePage> added, removed;
    EXPECT_FALSE(cache.CheckPageList("p-none", added, removed));

    // An info.xml for another project ID also refuses the comparison, but this archive is kept on
    // disk.
    const QByteArray other = SaveToStream(Project("someone-else", {{"a", "1"}}));
    WriteFullArchive("p-none", &other);
    EXPECT_FALSE(cache.CheckPageList("p-none", added, removed));
    EXPECT_TRUE(QFileInfo::exists(GetUploadZipPath("p-none")));

    // An archive with no info.xml entry is refused and deleted, as is a file that is not an
    // archive at all.
    WriteFullArchive("p-none", nullptr);
    EXPECT_FALSE(cache.CheckPageList("p-none", added, removed));
    EXPECT_FALSE(QFileInfo::exists(GetUploadZipPath("p-none")));

    WriteAll(GetUploadZipPath("p-none"), "not an archive");
    EXPECT_FALSE(cache.CheckPageList("p-none", added, removed));
    EXPECT_FALSE(QFileInfo::exists(GetUploadZipPath("p-none")));
    // After all four refusals the output lists are still empty.
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
}

// A partial upload's commit leaves the full archive as it is, byte for byte,
// and keeps the new page list beside it; the next comparison uses that list.
TEST(AxureCache, CommitOfAPartialUploadKeepsTheArchiveAndWritesThePageListBesideIt) {
    TAxureCacheManager cache;
    const QByteArray old = SaveToStream(Project("p-commit", {{"a", "1"}, {"b", "1"}}));
    WriteFullArchive("p-commit", &old);
    const QByteArray archiveBefore = ReadAll(GetUploadZipPath("p-commit"));
    cache.AddPrototypeHash("p-commit", "BASE");
    // The new list changes a's md5 (1 to 2) and keeps b. The true flag marks the upload as
    // partial.
    cache.TempProject() = Project("p-commit", {{"a", "2"}, {"b", "1"}});
    cache.CommitUpload(true, "p-commit", "BASE");
    EXPECT_EQ(ReadAll(GetUploadZipPath("p-commit")), archiveBefore);
    EXPECT_EQ(cache.GetPrototypeByID("p-commit")->BaseHash(), "BASE");

    // If this comparison used the archive's own info.xml (a=1, b=1), both a and b would count as
    // added. Only b counts, so the list written beside the archive at commit (a=2, b=1) must be
    // the one in use.
    cache.TempProject() = Project("p-commit", {{"a", "2"}, {"b", "3"}});
    std::vector<TAxurePage> added, removed;
    ASSERT_TRUE(cache.CheckPageList("p-commit", added, removed));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].Name(), "b");
    EXPECT_TRUE(removed.empty());
}

// The list beside the archive counts only for the archive it was written
// for: after a full upload (another base hash), or when it is unreadable,
// the archive's own info.xml is the cached page list, as for caches written
// before lists were kept beside the archive.
TEST(AxureCache, APageListBesideTheArchiveCountsOnlyForItsBaseHash) {
    TAxureCacheManager cache;
    const QByteArray inArchive = SaveToStream(Project("p-side", {{"a", "1"}}));
    WriteFullArchive("p-side", &inArchive);
    // The recorded base hash is NEW, so only a list beside the archive marked with NEW may replace
    // the archive's a=1.
    cache.AddPrototypeHash("p-side", "NEW");
    const QString beside = TAxureCacheManager::CachedPageListPath("p-side");
    const QByteArray sideList = SavePageList(Project("p-side", {{"a", "2"}}), "OLD");
    EXPECT_TRUE(sideList.startsWith("<Axure baseHash=\"OLD\">\n  <project projectID=\"p-side\">"));
    // Each of these three files must be ignored: a list for OLD, a document cut off after its root
    // tag, and an empty file. In every case the comparison falls back on the archive's a=1, so a
    // new list of a=1 adds nothing.
    for (const QByteArray& content : {sideList, QByteArray("<Axure baseHash=\"NEW\""), QByteArray()}) {
        WriteAll(beside, content);
        cache.TempProject() = Project("p-side", {{"a", "1"}});
        std::vector<TAxurePage> added, removed;
        ASSERT_TRUE(cache.CheckPageList("p-side", added, removed));
        EXPECT_TRUE(added.empty()) << content.toStdString();
    }
    // A complete list marked NEW is used. Its a=2 differs from the new a=1, so one page is added.
    WriteAll(beside, SavePageList(Project("p-side", {{"a", "2"}}), "NEW"));
    std::vector<TAxurePage> added, removed;
    ASSERT_TRUE(cache.CheckPageList("p-side", added, removed));
    EXPECT_EQ(added.size(), 1u);

    // A full upload's commit removes the list of the archive it replaces.
    cache.CommitUpload(false, "p-side", "NEWER");
    EXPECT_FALSE(QFileInfo::exists(beside));
}
