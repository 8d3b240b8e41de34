#pragma once
// Finding the addresses a file of a running preview refers to: the links the
// walk follows. The walk and the pipeline that fetches ahead of it both use
// this; it knows neither.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

enum TStatus {
    tsNone,
    tsDownloading,
    tsDownloadSuccess,
    tsDownloadFail,
    tsResolved,
    tsUploading,
    tsUpLoadSuccess,
    tsUPLoadFail,
    tsOver
};

class TTask;
using TTaskPtr = std::shared_ptr<TTask>;
using TTaskList = std::vector<TTaskPtr>;

// One discovered resource: its absolute address and the file it was found in.
class TTask {
public:
    TTask(QString AURL, TTaskPtr AParentSource) : FURL(std::move(AURL)), FParentSource(std::move(AParentSource)) {}

    const QString& URL() const { return FURL; }
    void SetURL(const QString& AValue) { FURL = AValue; }
    const TTaskPtr& ParentSource() const { return FParentSource; }
    void SetParentSource(TTaskPtr AValue) { FParentSource = std::move(AValue); }
    TStatus Status() const { return FStatus; }
    void SetStatus(TStatus AValue) { FStatus = AValue; }
    bool IsFreeStatus() const { return FStatus == tsNone; }

private:
    QString FURL;
    TTaskPtr FParentSource;
    TStatus FStatus = tsNone;
};

// Calls AHandle with every quoted value of the text (quotes: " and ', either
// closing either). A value is handed over one character after its closing
// quote, and the last two characters of the text get no step: a value that
// closes there is never handed over.
void ScanQuotedValues(const QString& AContent, const std::function<void(const QString&)>& AHandle);

// Calls AHandle with the first quoted value that follows each keyword
// (compared ignoring ASCII case), however far away it is; the next keyword
// is looked for only after that value. Empty values are dropped.
void ScanKeywordValues(const QString& AContent, const QStringList& AKeywords,
                       const std::function<void(const QString&)>& AHandle);

// Extracts the addresses a file of the preview refers to.
class TLinkFinder {
public:
    // The preview's root address without a trailing "/".
    const QString& RootAddress() const { return FRootAddress; }
    void SetRootAddress(const QString& AValue) { FRootAddress = AValue; }

    // ".js", ".css", ".html", ".jpg", ".png", ".gif", ".svg"
    static const QStringList& ResourceExtensions();
    // True for addresses ending in an image extension (never scanned for links).
    static bool IsImageFile(const QString& AAddress);

    // Appends one task per link found in AContent, the text of the file at
    // AAddress. Root-relative links are made against RootAddress. Nothing
    // happens when AList is null.
    void Resolve(const QString& AAddress, const QString& AContent, TTaskList* AList) const;
    // The addresses of Resolve's tasks in order, without blanks and control
    // characters at either end.
    QStringList LinkList(const QString& AAddress, const QString& AContent) const;
    // Appends the task of one link found in AParent's file; links to other
    // servers are ignored.
    void AddLink(const QString& AValue, bool ARootRelative, const TTaskPtr& AParent, TTaskList& AList) const;

    // The address without its last ACount + 1 "/"-separated segments and the
    // "/" before them; empty when it has fewer "/".
    static QString ParentDirectory(const QString& AAddress, int ACount);

protected:
    QString FRootAddress;
};
