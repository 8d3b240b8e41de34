/*
 * Describes each options part to the JSON serialiser and implements loading, saving and the
 * process-wide options instance. Each DescribeType lists the fields and properties the serialiser
 * reads and writes, and TAppOptions nests its four parts through read-only properties over objects
 * its constructor created. AppOptions() loads the file once through LoadFrom and falls back to
 * defaults when it cannot. Save and TrySave serialise the whole tree back to the same path.
 * TMapEntity keeps each team's chosen app in an ordered list, so lookups are linear scans.
 */
#include "Model/AppOptions.h"

#include "AppFolders/AppFolders.h"
#include "Korvel/Serial/Json.h"
#include "Korvel/SystemUtils.h"
#include "Platform/Folders.h"

#include <QBuffer>
#include <QFile>

using Korvel::mvPrivate;
using Korvel::TTypeBuilder;
using Korvel::TTypeInfo;

TTypeInfo TTeamData::DescribeType() {
    return TTypeBuilder<TTeamData>::Class("TTeamData").Field("TeamID", &TTeamData::TeamID).Build();
}

TTypeInfo TProjectData::DescribeType() {
    return TTypeBuilder<TProjectData>::Class("TProjectData")
        .Field("ProjectID", &TProjectData::ProjectID)
        .Field("PrototypeID", &TProjectData::PrototypeID)
        .Build();
}

TTypeInfo TMapBean::DescribeType() {
    return TTypeBuilder<TMapBean>::Class("TMapBean")
        .Field("Key", &TMapBean::Key)
        .Field("Value", &TMapBean::Value)
        .Build();
}

// ---------------------------------------------------------------- TMapEntity

QString TMapEntity::Get(const QString& key) const {
    // Scans in insertion order, so with duplicate keys (which Add can create) the earliest entry
    // wins.
    for (const auto& bean : FItems) {
        if (bean->Key == key)
            return bean->Value;
    }
    return QString();
}

void TMapEntity::Push(const QString& key, const QString& value) {
    bool found = false;
    // Updates every matching entry, not just the first, so duplicates all read the new value
    // afterwards; for example, two entries keyed "t1" both take the pushed value.
    for (const auto& bean : FItems) {
        if (bean->Key == key) {
            bean->Value = value;
            found = true;
        }
    }
    // Appending only when nothing matched means Push never creates a duplicate key itself.
    if (!found) {
        auto bean = std::make_unique<TMapBean>();
        bean->Key = key;
        bean->Value = value;
        FItems.push_back(std::move(bean));
    }
}

void TMapEntity::Add(std::unique_ptr<TMapBean> bean) {
    // A null bean is dropped, so Get and Item never dereference a null entry.
    if (bean)
        FItems.push_back(std::move(bean));
}

TTypeInfo TMapEntity::DescribeType() {
    return TTypeBuilder<TMapEntity>::Class("TMapEntity").ListOf<std::unique_ptr<TMapBean>>().Build();
}

// ---------------------------------------------------------------- TPagoraData

TPagoraData::TPagoraData() : FLastSelectProjectID(std::make_unique<TMapEntity>()) {}

void TPagoraData::SetLastSelectProjectID(std::unique_ptr<TMapEntity> value) {
    // Replacing null with an empty map keeps the never-null rule that GetLastSelectProjectID and
    // SetLastSelectProjectID(teamID, appID) rely on when they dereference the map.
    FLastSelectProjectID = value ? std::move(value) : std::make_unique<TMapEntity>();
}

QString TPagoraData::GetLastSelectProjectID(const QString& teamID) const {
    return FLastSelectProjectID->Get(teamID);
}

void TPagoraData::SetLastSelectProjectID(const QString& teamID, const QString& appID) {
    FLastSelectProjectID->Push(teamID, appID);
}

// SetLastSelectProjectID is overloaded, so its address cannot name one overload; the lambda picks
// the unique_ptr overload, and a null map read from the file still ends up as an empty one.
TTypeInfo TPagoraData::DescribeType() {
    return TTypeBuilder<TPagoraData>::Class("TPagoraData")
        .Field("FLastSelectProjectID", &TPagoraData::FLastSelectProjectID, mvPrivate)
        .Field("FPrivateAddress", &TPagoraData::FPrivateAddress, mvPrivate)
        .Property(
            "LastSelectProjectID", &TPagoraData::LastSelectProjectID,
            [](TPagoraData& data, std::unique_ptr<TMapEntity> value) { data.SetLastSelectProjectID(std::move(value)); })
        .Property("PrivateAddress", &TPagoraData::PrivateAddress, &TPagoraData::SetPrivateAddress)
        .Build();
}

TTypeInfo TContextData::DescribeType() {
    return TTypeBuilder<TContextData>::Class("TContextData")
        .Field("HasUsed", &TContextData::HasUsed)
        .Field("WindowX", &TContextData::WindowX)
        .Field("WindowY", &TContextData::WindowY)
        .Build();
}

// ---------------------------------------------------------------- TAppOptions

TAppOptions::TAppOptions()
    : FTeamData(std::make_unique<TTeamData>()), FProjectData(std::make_unique<TProjectData>()),
      FPagoraData(std::make_unique<TPagoraData>()), FContextData(std::make_unique<TContextData>()) {}

TAppOptions::~TAppOptions() = default;

// The parts are read-only properties: reading fills the objects the
// constructor made.
TTypeInfo TAppOptions::DescribeType() {
    return TTypeBuilder<TAppOptions>::Class("TAppOptions")
        .Field("FTeamData", &TAppOptions::FTeamData, mvPrivate)
        .Field("FProjectData", &TAppOptions::FProjectData, mvPrivate)
        .Field("FPagoraData", &TAppOptions::FPagoraData, mvPrivate)
        .Field("FContextData", &TAppOptions::FContextData, mvPrivate)
        .Property("Team", &TAppOptions::Team)
        .Property("Project", &TAppOptions::Project)
        .Property("PagoraData", &TAppOptions::PagoraData)
        .Property("Context", &TAppOptions::Context)
        .Build();
}

QString TAppOptions::FilePath() {
    // With an app-data path P, the result is P, then the platform separator, then "options.mko".
    return GetAppDataPath() + QString::fromLatin1(Platform::PathSeparator()) + QStringLiteral("options.mko");
}

void TAppOptions::Save() const {
    TrySave(); // a failed save is silent by design; the previous file stays
}

QString TAppOptions::TrySave() const {
    try {
        Korvel::TJsonSerializer<TAppOptions> serializer;
        // The whole tree is serialised into memory first, so a throw during serialisation never
        // touches the file.
        const std::unique_ptr<QIODevice> stream = serializer.Serialize(*this);
        const QString path = FilePath();
        // Creates the folder when it is missing, so the first save on a fresh profile does not
        // fail for want of a directory.
        Korvel::EnsureFileDirectory(path);
        Korvel::SaveFileAtomically(path, stream->readAll(), /*ownerOnly*/ true);
        return {};
    } catch (const Korvel::Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

std::unique_ptr<TAppOptions> TAppOptions::LoadFrom(const QString& path) {
    QFile file(path);
    // A missing file, or one that cannot be opened, goes straight to the defaults.
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        QBuffer buffer;
        // The file is read whole into a memory buffer, and the serialiser parses from that buffer.
        buffer.setData(file.readAll());
        buffer.open(QIODevice::ReadOnly);
        try {
            Korvel::TJsonSerializer<TAppOptions> serializer;
            return serializer.Deserialize(buffer);
        } catch (const std::exception&) {
            // Not an options document: defaults, without a message.
        }
    }
    return std::make_unique<TAppOptions>();
}

namespace {

std::unique_ptr<TAppOptions>& Instance() {
    // Starts empty; AppOptions fills it on demand and FreeAppOptions empties it again.
    static std::unique_ptr<TAppOptions> instance;
    return instance;
}

} // namespace

TAppOptions& AppOptions() {
    std::unique_ptr<TAppOptions>& instance = Instance();
    // Loads lazily; after FreeAppOptions, the next call reads the file again, so changes not saved
    // before the free are lost.
    if (!instance)
        instance = TAppOptions::LoadFrom(TAppOptions::FilePath());
    return *instance;
}

void FreeAppOptions() {
    // References obtained earlier from AppOptions dangle after this.
    Instance().reset();
}
