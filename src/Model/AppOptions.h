#pragma once
// The user's workspace choice and window settings between runs, kept in
// "options.mko" in the application folder as JSON written by the object
// serialiser. The process-wide instance (AppOptions) is loaded on first use
// and saved by the main window when it closes.
//
// UI thread only: the options are read and changed by the views, the main
// window and the service client's handlers, all on the UI thread; nothing
// here locks.

#include "Korvel/Serial/RttiUtils.h"

#include <QString>
#include <memory>
#include <vector>

class TTeamData {
public:
    QString TeamID; // the team chosen last

    static Korvel::TTypeInfo DescribeType();
};

class TProjectData {
public:
    QString ProjectID;   // the app chosen last
    QString PrototypeID; // the prototype chosen last

    static Korvel::TTypeInfo DescribeType();
};

class TMapBean {
public:
    QString Key;
    QString Value;

    static Korvel::TTypeInfo DescribeType();
};

// An ordered list of key/value entries that owns them.
class TMapEntity {
public:
    // The Value of the first entry whose Key equals key exactly (letter case
    // counts); empty when there is none.
    QString Get(const QString& key) const;
    // Sets the Value of every entry whose Key equals key; appends (key, value)
    // when there is none.
    void Push(const QString& key, const QString& value);

    void Clear() { FItems.clear(); }
    void Add(std::unique_ptr<TMapBean> bean);
    int Count() const { return int(FItems.size()); }
    const TMapBean& Item(int index) const { return *FItems.at(size_t(index)); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    static Korvel::TTypeInfo DescribeType();

private:
    std::vector<std::unique_ptr<TMapBean>> FItems;
};

class TPagoraData {
public:
    TPagoraData();

    // Per team ID, the app last chosen in that team. Never null: setting null
    // leaves an empty map.
    TMapEntity* LastSelectProjectID() const { return FLastSelectProjectID.get(); }
    void SetLastSelectProjectID(std::unique_ptr<TMapEntity> value);
    // A server-address slot that the file carries; nothing else uses it.
    QString PrivateAddress() const { return FPrivateAddress; }
    void SetPrivateAddress(const QString& value) { FPrivateAddress = value; }

    QString GetLastSelectProjectID(const QString& teamID) const;
    void SetLastSelectProjectID(const QString& teamID, const QString& appID);

    static Korvel::TTypeInfo DescribeType();

private:
    std::unique_ptr<TMapEntity> FLastSelectProjectID;
    QString FPrivateAddress;
};

class TContextData {
public:
    bool HasUsed = false;
    qint32 WindowX = 0; // the main window's left and top after the user dragged it
    qint32 WindowY = 0;

    static Korvel::TTypeInfo DescribeType();
};

class TAppOptions {
public:
    TAppOptions(); // default values
    ~TAppOptions();
    TAppOptions(const TAppOptions&) = delete;
    TAppOptions& operator=(const TAppOptions&) = delete;

    // The four parts, owned by the options and never null.
    TTeamData* Team() const { return FTeamData.get(); }
    TProjectData* Project() const { return FProjectData.get(); }
    TPagoraData* PagoraData() const { return FPagoraData.get(); }
    TContextData* Context() const { return FContextData.get(); }

    // Writes the options to FilePath(), replacing the file in one step (owner
    // only). Any failure is swallowed without a message: this run's changes
    // are then lost and the previous file stays.
    void Save() const;
    // The same, giving why the save failed (empty when it succeeded), for
    // callers that must not go on as if it had.
    QString TrySave() const;

    // GetAppDataPath() + separator + "options.mko".
    static QString FilePath();
    // New options read from the file; defaults when it is missing, unreadable
    // or not a valid options document.
    static std::unique_ptr<TAppOptions> LoadFrom(const QString& path);

    static Korvel::TTypeInfo DescribeType();

private:
    std::unique_ptr<TTeamData> FTeamData;
    std::unique_ptr<TProjectData> FProjectData;
    std::unique_ptr<TPagoraData> FPagoraData;
    std::unique_ptr<TContextData> FContextData;
};

// The process-wide options, loaded from TAppOptions::FilePath() on the first
// call. FreeAppOptions destroys them (the main window does, when destroyed);
// a later call loads them afresh. UI thread only.
TAppOptions& AppOptions();
void FreeAppOptions();
