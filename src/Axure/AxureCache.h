#pragma once
// The upload cache: per prototype, the last full archive (with its page list
// "info.xml" inside) in the temporary folder and its base hash in
// "prototype.xml" in the application folder; and the two archive builders.

#include "Axure/AxureHelper.h"
#include "Axure/AxureProgress.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TAxureResolver;

class TAxurePrototype {
public:
    TAxurePrototype(QString APrototypeID, QString ABaseHash)
        : FPrototypeID(std::move(APrototypeID)), FBaseHash(std::move(ABaseHash)) {}
    const QString& PrototypeID() const { return FPrototypeID; }
    const QString& BaseHash() const { return FBaseHash; }
    void SetBaseHash(const QString& AValue) { FBaseHash = AValue; }

private:
    QString FPrototypeID;
    QString FBaseHash;
};

// The base hash of every prototype uploaded from this machine (prototype.xml).
class TAxureCacheConfig {
public:
    // A missing or unreadable file gives an empty list.
    void LoadConfig();
    // Raises when the file cannot be written; the old file stays then.
    void SaveConfig() const;
    std::vector<TAxurePrototype>& PrototypeList() { return FPrototypeList; }

private:
    std::vector<TAxurePrototype> FPrototypeList;
};

// The page list of a project as "info.xml" and back. Reading accepts a
// byte-order mark; a document without "project" leaves the project empty.
QByteArray SaveToStream(const TAxureProject& AProject);
void ReadXMLInfo(const QByteArray& AXml, TAxureProject& AProject);

// The project recorded in a full archive, or null when the file does not
// exist or has no usable "info.xml"; a damaged archive is deleted.
std::unique_ptr<TAxureProject> LoadCachedProject(const QString& AArchivePath);

// The cached page list kept beside a full archive once a partial upload has
// changed it: "info.xml"'s document whose root also names the base hash of
// the archive it belongs to. Reading gives null when the file is missing or
// unreadable or belongs to an archive with another base hash.
QByteArray SavePageList(const TAxureProject& AProject, const QString& ABaseHash);
std::unique_ptr<TAxureProject> LoadPageList(const QString& APath, const QString& ABaseHash);

// The "deleteFiles" text of a partial upload; empty without removed pages.
QString RemovedPageList(const std::vector<TAxurePage>& ARemoved);

struct TArchiveResult {
    QString Path;
    bool Partial = false;
    QString RemovedPages; // RemovedPageList of a partial archive
};

using TBaseHashEvent = std::function<void(const QString& ABaseHash)>;

// One per process (AxureCacheManager()), created on first use. Not locked:
// one upload at a time uses it, its builders on the upload's thread and
// CommitUpload afterwards on the UI thread.
class TAxureCacheManager {
public:
    TAxureCacheManager();

    // The page records of the upload being prepared; its id is the prototype's.
    TAxureProject& TempProject() { return FTempProject; }

    TAxurePrototype* GetPrototypeByID(const QString& AID);
    // Records the base hash and writes prototype.xml.
    void AddPrototypeHash(const QString& APrototypeID, const QString& ABaseHash);

    // Compares the working project with the page list of the prototype's full
    // archive: new or changed working pages go to AAddList, cached pages that
    // are gone to ARemoveList. False when there is nothing to compare with.
    bool CheckPageList(const QString& AProjectID, std::vector<TAxurePage>& AAddList,
                       std::vector<TAxurePage>& ARemoveList);

    // Crawls the whole preview into a new full archive of the working
    // project's prototype and returns its path. The archive is kept aside
    // until CommitUpload: a failed upload leaves the cached one in place.
    QString BuildFullArchive(TAxureResolver& AResolver, const TAxureProgress& AProgress,
                             const TBaseHashEvent& AOnBaseHash);
    // The changed pages as a partial archive, or a full archive when no patch
    // can be made.
    TArchiveResult BuildPatchArchive(TAxureResolver& AResolver, const TAxureProgress& AProgress,
                                     const TBaseHashEvent& AOnBaseHash);
    // Deletes the temporary files that an upload of the prototype left when
    // its process was killed (its archives, its page list, the mark of a
    // sent upload), with one listing of each folder.
    void RemoveLeftovers(const QString& APrototypeID);
    // Called before an archive is sent. Until CommitUpload the service may or
    // may not hold that upload, so the cached page list no longer tells what
    // a patch must carry: an upload that ends without a commit (failed,
    // interrupted, killed) makes the next one full. Raises when the mark
    // cannot be written.
    void MarkUploadSent(const QString& APrototypeID);
    // After the service has processed the upload: the full archive (new, or
    // with the page list of a partial upload beside it) and the base hash
    // become the cache of the prototype.
    void CommitUpload(bool APartial, const QString& APrototypeID, const QString& ABaseHash);

    // Forgets what is in memory and reads prototype.xml again.
    void Reload();

    // Where a new full archive waits for its upload to succeed.
    static QString PendingUploadZipPath(const QString& APrototypeID);
    // Present from MarkUploadSent until CommitUpload.
    static QString UploadSentMarkPath(const QString& APrototypeID);
    // The page list of the cached full archive after partial uploads, beside
    // it: committing a patch writes this small file instead of rewriting the
    // archive.
    static QString CachedPageListPath(const QString& APrototypeID);

private:
    // The page list the service holds for the prototype: the one beside the
    // full archive when it belongs to that archive, else the archive's own.
    std::unique_ptr<TAxureProject> LoadCachedPages(const QString& APrototypeID);

    TAxureProject FTempProject;
    TAxureCacheConfig FConfig;
};

TAxureCacheManager& AxureCacheManager();
