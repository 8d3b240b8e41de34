#pragma once
// The page records of a prototype and the project that holds them.

#include <QString>
#include <memory>
#include <vector>

// The fingerprint of one page of a prototype.
class TAxurePage {
public:
    TAxurePage() = default;
    TAxurePage(QString AName, QString AFileURL, QString ADataMD5)
        : FName(std::move(AName)), FFileURL(std::move(AFileURL)), FDataMD5(std::move(ADataMD5)) {}

    // The page file without ".html".
    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    // "/files/" + page name + "/data.js": the key of a page.
    const QString& FileURL() const { return FFileURL; }
    void SetFileURL(const QString& AValue) { FFileURL = AValue; }
    // The MD5 of the page's HTML followed by the MD5 of its data file.
    const QString& DataMD5() const { return FDataMD5; }
    void SetDataMD5(const QString& AValue) { FDataMD5 = AValue; }

private:
    QString FName;
    QString FFileURL;
    QString FDataMD5;
};

using TAxurePageList = std::vector<std::unique_ptr<TAxurePage>>;

// The pages of one prototype, in fingerprint order.
class TAxureProject {
public:
    const TAxurePageList& PageList() const { return FPageList; }
    TAxurePageList& PageList() { return FPageList; }
    // Appends the page and returns it.
    TAxurePage& AddPage(std::unique_ptr<TAxurePage> APage);

    // The prototype id.
    const QString& ProjectID() const { return FProjectID; }
    void SetProjectID(const QString& AValue) { FProjectID = AValue; }

    // Frees the pages and empties the id.
    void Clear();
    // The first page whose FileURL equals AURL exactly, or null.
    TAxurePage* GetPageByURL(const QString& AURL) const;

private:
    TAxurePageList FPageList;
    QString FProjectID;
};
