#pragma once
// The JSON form of the object serialiser. Documents are written compactly
// in member order and as plain ASCII (every character below U+0020 or above
// U+007E as \u and four lower-case hexadecimal digits, characters outside
// the BMP as surrogate pairs); they are read as UTF-8, the literals true and
// false included.
//
//     Korvel::TJsonSerializer<TOptions> serializer;
//     std::unique_ptr<QIODevice> stream = serializer.Serialize(options);
//     std::unique_ptr<TOptions> copy = serializer.Deserialize(*stream);

#include "Korvel/Serial/Serial.h"

#include <nlohmann/json.hpp>

namespace Korvel {

class TJsonSerializerBase : public TAbstractSerializer<nlohmann::ordered_json*> {
public:
    using TJson = nlohmann::ordered_json;

    explicit TJsonSerializerBase(const TTypeInfo& rootType);

    // The compact ASCII text of a JSON value, as SaveDocument writes it.
    static QByteArray JsonText(const TJson& value);

protected:
    void NewDocument(bool asArray) override;
    TJson* GetRoot(const QString& name) override;
    int GetCount(TJson* arrayNode) override;
    TJson* GetItem(TJson* arrayNode, int index) override;
    TJson* GetChild(TJson* node, const QString& name) override;
    bool IsObjectNode(TJson* node) override;
    bool IsArrayNode(TJson* node) override;
    TJson* CreateObjectNode(TJson* parent, const QString& name) override;
    TJson* CreateArrayNode(TJson* parent, const QString& name) override;
    void PutInteger(TJson* parent, const QString& name, qint64 value) override;
    void PutFloat(TJson* parent, const QString& name, double value) override;
    void PutString(TJson* parent, const QString& name, const QString& value) override;
    TValue TakeInteger(TJson* node, const QString& name, int index) override;
    TValue TakeFloat(TJson* node, const QString& name, int index) override;
    TValue TakeString(TJson* node, const QString& name, int index) override;
    void LoadDocument(QIODevice& stream) override;
    std::unique_ptr<QIODevice> SaveDocument() override;

private:
    // Appends the value to an array parent, or sets it as member `name` of an
    // object parent. The returned node stays valid until the parent's next
    // change, which is all that depth-first writing needs.
    TJson* AddNode(TJson* parent, const QString& name, TJson value);
    const TJson* Value(TJson* node, const QString& name, int index);

    TJson FRootJson = TJson::object();
    bool FHasRoot = true; // false after a text that did not parse
};

// The serialiser for root type T.
template <typename T> class TJsonSerializer final : public TJsonSerializerBase {
public:
    TJsonSerializer() : TJsonSerializerBase(TypeOf<T>()) {}

    std::unique_ptr<QIODevice> Serialize(const T& value) { return SerializeInstance(&value); }

    std::unique_ptr<T> Deserialize(QIODevice& stream) {
        return std::unique_ptr<T>(static_cast<T*>(DeserializeInstance(stream).release()));
    }
};

} // namespace Korvel
