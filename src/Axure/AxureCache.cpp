/*
 * Keeps an upload cache for each prototype. prototype.xml records each prototype id with its base
 * hash. The last full upload archive is kept in the temporary folder with an info.xml page list,
 * and after a partial upload a separate page list sits beside it. BuildPatchArchive compares the
 * temporary project's pages with the cached ones and builds either a patch or a full archive; a
 * full archive is built under a pending path. CommitUpload then moves that archive into place or
 * writes the separate page list, records the base hash and deletes the sent mark. While the sent
 * mark exists, the next build is always a full one.
 */
#include "Axure/AxureCache.h"

#include "AppFolders/AppFolders.h"
#include "Axure/Axure.h"
#include "Axure/PreviewManager.h"
#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"
#include "Korvel/JsonUtils.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Platform/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>
#include <sstream>
#include <system_error>

namespace {

const pugi::char_t* const IndentText = "  ";

// The output is indented by two spaces, has no XML declaration and is encoded as UTF-8.
QByteArray XmlBytes(const pugi::xml_document& ADocument) {
    std::ostringstream out;
    ADocument.save(out, IndentText, pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// pugixml detects and skips a UTF-8 byte-order mark itself.
bool ParseXml(const QByteArray& AXml, pugi::xml_document& ADocument) {
    return bool(ADocument.load_buffer(AXml.constData(), size_t(AXml.size()), pugi::parse_default, pugi::encoding_auto));
}

QString Attribute(const pugi::xml_node& ANode, const char* AName) {
    return QString::fromUtf8(ANode.attribute(AName).value());
}

// Moves a finished file over its destination in one step.
void MoveIntoPlace(const QString& AFrom, const QString& ATo) {
    // RenameOver reports failure as a non-empty message; an empty string means the move succeeded.
    const std::string failed = Platform::RenameOver(Korvel::TextToPath(AFrom), Korvel::TextToPath(ATo));
    if (!failed.empty())
        Korvel::RaiseKorvelError(
            QStringLiteral("Cannot move \"%1\" to \"%2\". %3").arg(AFrom, ATo, QString::fromStdString(failed)));
}

} // namespace

// ---------------------------------------------------------------- prototype.xml

void TAxureCacheConfig::LoadConfig() {
    // The list is cleared first, so a missing, unreadable or unparsable file leaves it empty
    // rather than stale.
    FPrototypeList.clear();
    QFile file(GetPrototypeFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    pugi::xml_document document;
    if (!ParseXml(file.readAll(), document))
        return;
    // The name of the root element is not checked; only its prototypes child is read.
    for (const pugi::xml_node& node : document.document_element().child("prototypes").children("prototype"))
        FPrototypeList.emplace_back(Attribute(node, "id"), Attribute(node, "baseHash"));
}

void TAxureCacheConfig::SaveConfig() const {
    pugi::xml_document document;
    pugi::xml_node list = document.append_child("axure").append_child("prototypes");
    for (const TAxurePrototype& prototype : FPrototypeList) {
        pugi::xml_node node = list.append_child("prototype");
        node.append_attribute("id").set_value(prototype.PrototypeID().toUtf8().constData());
        node.append_attribute("baseHash").set_value(prototype.BaseHash().toUtf8().constData());
    }
    const QString path = GetPrototypeFilePath();
    Korvel::EnsureFileDirectory(path);
    Korvel::SaveFileAtomically(path, XmlBytes(document), false);
}

// ---------------------------------------------------------------- info.xml

QByteArray SaveToStream(const TAxureProject& AProject) {
    pugi::xml_document document;
    pugi::xml_node project = document.append_child("Axure").append_child("project");
    project.append_attribute("projectID").set_value(AProject.ProjectID().toUtf8().constData());
    for (const auto& page : AProject.PageList()) {
        pugi::xml_node node = project.append_child("page");
        // Name and url are URL-encoded here; ReadXMLInfo decodes them again, so the values survive
        // the round trip.
        node.append_attribute("name").set_value(Korvel::UrlEncodeText(page->Name()).toUtf8().constData());
        node.append_attribute("url").set_value(Korvel::UrlEncodeText(page->FileURL()).toUtf8().constData());
        node.append_attribute("md5").set_value(page->DataMD5().toUtf8().constData());
    }
    return XmlBytes(document);
}

void ReadXMLInfo(const QByteArray& AXml, TAxureProject& AProject) {
    pugi::xml_document document;
    if (!ParseXml(AXml, document))
        Korvel::RaiseKorvelError(QStringLiteral("The page list of the cached archive is not valid XML."));
    const pugi::xml_node project = document.document_element().child("project");
    // A document without a project element leaves AProject untouched, while text that is not valid
    // XML raises.
    if (!project)
        return;
    AProject.SetProjectID(Attribute(project, "projectID"));
    for (const pugi::xml_node& node : project.children("page"))
        AProject.AddPage(std::make_unique<TAxurePage>(Korvel::UrlDecodeText(Attribute(node, "name")),
                                                      Korvel::UrlDecodeText(Attribute(node, "url")),
                                                      Attribute(node, "md5")));
}

std::unique_ptr<TAxureProject> LoadCachedProject(const QString& AArchivePath) {
    if (!QFileInfo::exists(AArchivePath))
        return nullptr;
    // An empty or missing info.xml gives null without deleting anything. Only an exception derived
    // from std::exception deletes the archive.
    try {
        // Only the directory and the page list are read, not the whole archive.
        TZipArchive archive(AArchivePath, TZipArchive::fmOpen);
        const QByteArray info = archive.ReadFile(QStringLiteral("info.xml"));
        if (info.isEmpty())
            return nullptr;
        auto project = std::make_unique<TAxureProject>();
        ReadXMLInfo(info, *project);
        return project;
    } catch (const std::exception&) {
        // Damaged: the next upload of this prototype is a full one.
        Korvel::DeleteFileIfExists(AArchivePath, false);
        return nullptr;
    }
}

namespace {
const char* const BaseHashAttribute = "baseHash";
} // namespace

QByteArray SavePageList(const TAxureProject& AProject, const QString& ABaseHash) {
    pugi::xml_document document;
    // The list is written by SaveToStream and parsed again so that baseHash can be added to its
    // root element. LoadPageList reads the attribute from that same element.
    if (!ParseXml(SaveToStream(AProject), document))
        Korvel::RaiseKorvelError(QStringLiteral("The page list cannot be written."));
    document.document_element().append_attribute(BaseHashAttribute).set_value(ABaseHash.toUtf8().constData());
    return XmlBytes(document);
}

std::unique_ptr<TAxureProject> LoadPageList(const QString& APath, const QString& ABaseHash) {
    QFile file(APath);
    // An empty base hash never matches, so a prototype that prototype.xml does not know never uses
    // a separate page list. A hash that differs means the list belongs to another archive.
    if (ABaseHash.isEmpty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray xml = file.readAll();
    pugi::xml_document document;
    if (!ParseXml(xml, document) || Attribute(document.document_element(), BaseHashAttribute) != ABaseHash)
        return nullptr;
    auto project = std::make_unique<TAxureProject>();
    ReadXMLInfo(xml, *project);
    return project;
}

// With no removed pages the result is an empty string. For the pages Home and Login it is a JSON
// object whose listHelper is [2] and whose items are ["Home","Login"].
QString RemovedPageList(const std::vector<TAxurePage>& ARemoved) {
    if (ARemoved.empty())
        return {};
    Korvel::TJson items = Korvel::TJson::array();
    for (const TAxurePage& page : ARemoved)
        items.push_back(page.Name().toStdString());
    const Korvel::TJson list = {{"listHelper", Korvel::TJson::array({ARemoved.size()})}, {"items", items}};
    return QString::fromStdString(list.dump());
}

// ---------------------------------------------------------------- cache manager

TAxureCacheManager::TAxureCacheManager() {
    FConfig.LoadConfig();
}

TAxureCacheManager& AxureCacheManager() {
    // A function-local static: it is built, and prototype.xml is read, on the first call only, and
    // C++ makes that first construction thread-safe.
    static TAxureCacheManager manager;
    return manager;
}

void TAxureCacheManager::Reload() {
    // The temporary project is emptied and prototype.xml is read again, which drops any hash not
    // yet saved by SaveConfig.
    FTempProject.Clear();
    FConfig.LoadConfig();
}

// Returns the first entry with that id, or null; the pointer points into the config's own list.
TAxurePrototype* TAxureCacheManager::GetPrototypeByID(const QString& AID) {
    for (TAxurePrototype& prototype : FConfig.PrototypeList())
        if (prototype.PrototypeID() == AID)
            return &prototype;
    return nullptr;
}

void TAxureCacheManager::AddPrototypeHash(const QString& APrototypeID, const QString& ABaseHash) {
    // Updates the entry if it exists, adds it otherwise, and saves the whole file on every call.
    if (TAxurePrototype* known = GetPrototypeByID(APrototypeID))
        known->SetBaseHash(ABaseHash);
    else
        FConfig.PrototypeList().emplace_back(APrototypeID, ABaseHash);
    FConfig.SaveConfig();
}

// Without the full archive there is no cache. Otherwise the separate page list wins when its base
// hash matches the recorded one, and the archive's info.xml is read as a fallback.
std::unique_ptr<TAxureProject> TAxureCacheManager::LoadCachedPages(const QString& APrototypeID) {
    const QString archive = GetUploadZipPath(APrototypeID);
    if (!QFileInfo::exists(archive))
        return nullptr;
    const TAxurePrototype* known = GetPrototypeByID(APrototypeID);
    if (auto pages = LoadPageList(CachedPageListPath(APrototypeID), known ? known->BaseHash() : QString()))
        return pages;
    return LoadCachedProject(archive);
}

bool TAxureCacheManager::CheckPageList(const QString& AProjectID, std::vector<TAxurePage>& AAddList,
                                       std::vector<TAxurePage>& ARemoveList) {
    // No comparison is possible without a cached list or when the cached project id differs. The
    // output vectors are appended to, not cleared.
    const std::unique_ptr<TAxureProject> cached = LoadCachedPages(AProjectID);
    if (!cached || cached->ProjectID() != FTempProject.ProjectID())
        return false;
    // Pages are matched by URL. A page is added when it is new or its MD5 changed, and a cached
    // page is removed when its URL is gone. Example: cached A, B and current A with changed MD5, C
    // give added A, C and removed B.
    for (const auto& page : FTempProject.PageList()) {
        const TAxurePage* old = cached->GetPageByURL(page->FileURL());
        if (!old || old->DataMD5() != page->DataMD5())
            AAddList.push_back(*page);
    }
    for (const auto& page : cached->PageList())
        if (!FTempProject.GetPageByURL(page->FileURL()))
            ARemoveList.push_back(*page);
    return true;
}

QString TAxureCacheManager::PendingUploadZipPath(const QString& APrototypeID) {
    const QFileInfo target(GetUploadZipPath(APrototypeID));
    // The pending archive has the same file name, in a PagoraPending subfolder of the temporary
    // folder.
    return target.dir().filePath(QStringLiteral("PagoraPending/") + target.fileName());
}

// One listing of each folder: the archives, the large entries of archives
// built in memory, the page list (an upload that finds nothing to send does
// not write it again) and the mark of a sent upload. The cache file is looked
// after at the program's start.
void TAxureCacheManager::RemoveLeftovers(const QString& APrototypeID) {
    Korvel::RemoveAbandonedParts({GetUploadZipPath(APrototypeID), GetPatchZipPath(APrototypeID),
                                  TZipArchive::InMemoryPartTarget(), PendingUploadZipPath(APrototypeID),
                                  CachedPageListPath(APrototypeID), UploadSentMarkPath(APrototypeID)},
                                 [](const QString& AName, const QString& ATarget) {
                                     // Only targets ending in .zip can have libzip leftovers; for
                                     // every other target this predicate answers false.
                                     return ATarget.endsWith(QLatin1String(".zip")) &&
                                            TZipArchive::IsLibzipLeftover(AName, ATarget);
                                 });
}

QString TAxureCacheManager::UploadSentMarkPath(const QString& APrototypeID) {
    const QFileInfo pending(PendingUploadZipPath(APrototypeID));
    // The mark is named after the id plus .sent and is kept in the pending folder.
    return pending.dir().filePath(APrototypeID + QStringLiteral(".sent"));
}

QString TAxureCacheManager::CachedPageListPath(const QString& APrototypeID) {
    return QFileInfo(GetUploadZipPath(APrototypeID)).dir().filePath(APrototypeID + QStringLiteral("_pages.xml"));
}

void TAxureCacheManager::MarkUploadSent(const QString& APrototypeID) {
    const QString path = UploadSentMarkPath(APrototypeID);
    Korvel::EnsureFileDirectory(path);
    Korvel::SaveFileAtomically(path, APrototypeID.toUtf8(), false);
}

QString TAxureCacheManager::BuildFullArchive(TAxureResolver& AResolver, const TAxureProgress& AProgress,
                                             const TBaseHashEvent& AOnBaseHash) {
    // The temporary project must still hold the pages here, because info.xml is written from it
    // before it is cleared. The base hash passed on is the finished archive's MD5.
    const QString path = PendingUploadZipPath(FTempProject.ProjectID());
    Korvel::EnsureFileDirectory(path);
    TZipArchive archive(path, TZipArchive::fmCreate);
    AResolver.CrawlAll(AResolver.RootAddress(), archive, AProgress);
    archive.ReplaceFile(QStringLiteral("info.xml"), SaveToStream(FTempProject));
    archive.Finish();
    FTempProject.Clear();
    if (AOnBaseHash)
        AOnBaseHash(archive.FileMD5());
    return path;
}

TArchiveResult TAxureCacheManager::BuildPatchArchive(TAxureResolver& AResolver, const TAxureProgress& AProgress,
                                                     const TBaseHashEvent& AOnBaseHash) {
    const QString prototypeID = FTempProject.ProjectID();
    std::vector<TAxurePage> added, removed;
    // A full archive is built when there is no cached full archive, when a sent mark shows an
    // earlier upload that was never committed, or when the page lists cannot be compared. A full
    // result has no removed list.
    if (!QFileInfo::exists(GetUploadZipPath(prototypeID)) || QFileInfo::exists(UploadSentMarkPath(prototypeID)) ||
        !CheckPageList(prototypeID, added, removed))
        return {BuildFullArchive(AResolver, AProgress, AOnBaseHash), false, {}};
    // A full archive still waiting here was never committed: it is not needed.
    Korvel::DeleteFileIfExists(PendingUploadZipPath(prototypeID), false);

    const QString root = AResolver.RootAddress();
    const QString path = GetPatchZipPath(prototypeID);
    Korvel::EnsureFileDirectory(path);
    // A patch holds each added page and the files linked from it, plus document.js and styles.css,
    // which are always fetched again. No base hash is reported for a patch.
    TZipArchive archive(path, TZipArchive::fmCreate);
    for (const TAxurePage& page : added)
        AResolver.CrawlPage(root, archive, page.Name(), AProgress);
    const QString removedPages = RemovedPageList(removed);

    // With two shared files the progress moves from 50 to 100.
    int total = 0, fetched = 0;
    for (const QString& shared : {QStringLiteral("data/document.js"), QStringLiteral("data/styles.css")}) {
        ++total;
        const QByteArray content = FetchBytes(root + QLatin1Char('/') + shared);
        ++fetched;
        archive.ReplaceFile(shared, content);
        if (AProgress)
            AProgress(QStringLiteral("stage_resource"), fetched * 100 / total,
                      LumiMessage(msgParsing) + QString::number(fetched) + QLatin1Char('/') + QString::number(total));
    }
    archive.Finish();
    return {path, true, removedPages};
}

void TAxureCacheManager::CommitUpload(bool APartial, const QString& APrototypeID, const QString& ABaseHash) {
    const QString fullPath = GetUploadZipPath(APrototypeID);
    const QString pageList = CachedPageListPath(APrototypeID);
    // For a partial upload with no full archive present, neither branch runs: only the hash is
    // recorded and the mark removed.
    if (APartial && QFileInfo::exists(fullPath)) {
        // The full archive keeps its content and base hash; the page list
        // beside it now describes what the service holds. Rewriting the
        // archive would cost as much as the whole prototype.
        Korvel::SaveFileAtomically(pageList, SavePageList(FTempProject, ABaseHash), false);
    } else if (!APartial) {
        // First: a list of the old archive never pairs with the new one.
        Korvel::DeleteFileIfExists(pageList, true);
        const QString pending = PendingUploadZipPath(APrototypeID);
        if (QFileInfo::exists(pending))
            MoveIntoPlace(pending, fullPath);
    }
    // The hash is recorded for both kinds of upload. Deleting the sent mark last means that a
    // failure before this point forces the next build to be full.
    AddPrototypeHash(APrototypeID, ABaseHash);
    Korvel::DeleteFileIfExists(UploadSentMarkPath(APrototypeID), true);
}
