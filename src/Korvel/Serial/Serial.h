#pragma once
// The object serialiser: turns an object graph into a document and back by
// fixed rules over the types' descriptions (Korvel/Serial/RttiUtils.h), with
// no per-type code. Only public (and published) members take part; a
// concrete serialiser supplies the document's node operations.

#include "Korvel/Serial/RttiUtils.h"

#include <QIODevice>
#include <QString>
#include <memory>
#include <vector>

namespace Korvel {

enum TMemberNodeType {
    ntNone,   // not serialised
    ntElement // serialised
};

// How one member (or a type, for the root) maps onto document nodes.
struct TMemberMap {
    const TMemberInfo* Member = nullptr; // null for a type's own map
    const TTypeInfo* Type = nullptr;     // the type of the node's value
    QString NodeName;
    QString ItemNodeName; // name of a list's item nodes; empty means "item"
    TMemberNodeType NodeType = ntNone;
    bool isList = false;
    std::vector<TMemberMap> List; // child members; for a list, the item type's members

    static TMemberMap CreateMap(const TMemberInfo& member);
};

class TTypeMapping {
public:
    TMemberMap Map;

    void Populate(const TTypeInfo& type);
    // The name with every "<" and ">" replaced by ".".
    static QString XmlSafeName(const QString& name);

    // The map of a type: its list items' members, or its public members.
    static TMemberMap MapOfType(const TTypeInfo& type);
};

// Texts of enumeration and set values, and their inverses (which return an
// empty value for a text that names no value).
QString EnumerationValueName(const TTypeInfo& type, qint64 ordinal);
TValue EnumerationValueOf(const TTypeInfo& type, const QString& name);
QString SetValueText(const TTypeInfo& type, quint64 bits);
TValue SetValueOf(const TTypeInfo& type, const QString& text);

// Nodes are handles of the concrete document; TNode{} is no node.
template <typename TNode> class TAbstractSerializer {
public:
    explicit TAbstractSerializer(const TTypeInfo& rootType) { FMemberMap.Populate(rootType); }
    virtual ~TAbstractSerializer() = default;
    TAbstractSerializer(const TAbstractSerializer&) = delete;
    TAbstractSerializer& operator=(const TAbstractSerializer&) = delete;

    const TTypeMapping& MemberMap() const { return FMemberMap; }

    // Writes the value (an instance of the root type) into a new document and
    // returns the document as a new stream positioned at its start.
    std::unique_ptr<QIODevice> SerializeInstance(const void* value);
    // Reads the document from the stream (from its start) into a new instance
    // of the root type. Raises on any error; no partly read instance escapes.
    TInstance DeserializeInstance(QIODevice& stream);

protected:
    // A new empty document whose top node is an object, or an array for a list root.
    virtual void NewDocument(bool asArray) = 0;
    // The document's top node; none when a loaded text did not parse.
    virtual TNode GetRoot(const QString& name) = 0;
    virtual int GetCount(TNode arrayNode) = 0;
    virtual TNode GetItem(TNode arrayNode, int index) = 0;
    virtual TNode GetChild(TNode node, const QString& name) = 0; // none when absent
    virtual bool IsObjectNode(TNode node) = 0;
    virtual bool IsArrayNode(TNode node) = 0;
    virtual TNode CreateObjectNode(TNode parent, const QString& name) = 0;
    virtual TNode CreateArrayNode(TNode parent, const QString& name) = 0;
    virtual void PutInteger(TNode parent, const QString& name, qint64 value) = 0;
    virtual void PutFloat(TNode parent, const QString& name, double value) = 0;
    virtual void PutString(TNode parent, const QString& name, const QString& value) = 0;
    // The member `name` of an object node, or the item at index (>= 0) of an
    // array node; empty when missing or of another type.
    virtual TValue TakeInteger(TNode node, const QString& name, int index) = 0;
    virtual TValue TakeFloat(TNode node, const QString& name, int index) = 0;
    virtual TValue TakeString(TNode node, const QString& name, int index) = 0;
    virtual void LoadDocument(QIODevice& stream) = 0;
    virtual std::unique_ptr<QIODevice> SaveDocument() = 0;

private:
    static bool HasNode(const TMemberMap& map) { return map.isList || IsStructuredType(*map.Type); }
    static TMemberMap ItemMap(const TMemberMap& listMap);
    static void RequireStructured(const TMemberMap& map);
    bool NodeFits(TNode node, const TMemberMap& map) { return map.isList ? IsArrayNode(node) : IsObjectNode(node); }

    void WriteMember(const TValue& value, const TMemberMap& map, TNode parent);
    void WriteNode(const TValue& value, const TMemberMap& map, TNode node);
    void WriteScalar(const TValue& value, const TMemberMap& map, TNode parent);

    TInstance ReadNew(TNode node, const TMemberMap& map);
    bool ReadMember(TNode node, const TMemberMap& map, void* parent);
    bool ReadChildren(TNode node, const TMemberMap& map, void* instance);
    void ReadList(TNode node, const TMemberMap& map, void* list);
    TValue TakeScalar(TNode node, const TMemberMap& map, int index);

    TTypeMapping FMemberMap;
};

// ---------------------------------------------------------------- writing

template <typename TNode> std::unique_ptr<QIODevice> TAbstractSerializer<TNode>::SerializeInstance(const void* value) {
    const TMemberMap& map = FMemberMap.Map;
    NewDocument(map.isList);
    WriteNode(TValue::FromInstance(const_cast<void*>(value)), map, GetRoot(map.NodeName));
    return SaveDocument();
}

template <typename TNode>
void TAbstractSerializer<TNode>::WriteMember(const TValue& value, const TMemberMap& map, TNode parent) {
    const TNode node = map.isList ? CreateArrayNode(parent, map.NodeName) : CreateObjectNode(parent, map.NodeName);
    WriteNode(value, map, node);
}

// The node exists already: a list's items go into it, or an object's members.
template <typename TNode>
void TAbstractSerializer<TNode>::WriteNode(const TValue& value, const TMemberMap& map, TNode node) {
    if (map.isList) {
        const TMemberMap item = ItemMap(map);
        EnumerateItems(value, *map.Type, [&](const TValue& itemValue) {
            if (itemValue.IsEmpty()) // a null object or method reference; empty arrays are items too
                return;
            if (HasNode(item))
                WriteMember(itemValue, item, node);
            else
                WriteScalar(itemValue, item, node);
        });
        return;
    }
    void* instance = value.AsInstance();
    for (const TMemberMap& child : map.List) {
        const TValue childValue = GetMemberValue(child.Member, instance);
        if (IsEmptyValue(childValue, *child.Type))
            continue;
        if (HasNode(child))
            WriteMember(childValue, child, node);
        else
            WriteScalar(childValue, child, node);
    }
}

template <typename TNode>
void TAbstractSerializer<TNode>::WriteScalar(const TValue& value, const TMemberMap& map, TNode parent) {
    const TTypeInfo& type = *map.Type;
    switch (type.Kind) {
    case tkInteger:
    case tkInt64:
        PutInteger(parent, map.NodeName, value.AsInteger());
        break;
    case tkChar:
    case tkString:
        PutString(parent, map.NodeName, value.AsString());
        break;
    case tkEnumeration:
        PutString(parent, map.NodeName, EnumerationValueName(type, value.AsInteger()));
        break;
    case tkFloat:
        PutFloat(parent, map.NodeName, value.AsFloat());
        break;
    case tkSet:
        PutString(parent, map.NodeName, SetValueText(type, quint64(value.AsInteger())));
        break;
    default:
        throw EXmlSerializationError(QStringLiteral("Type not Supported, yet...") + TypeKindName(type.Kind));
    }
}

// ---------------------------------------------------------------- reading

template <typename TNode> TInstance TAbstractSerializer<TNode>::DeserializeInstance(QIODevice& stream) {
    const TMemberMap& map = FMemberMap.Map;
    LoadDocument(stream);
    const TNode root = GetRoot(map.NodeName);
    if (!map.isList)
        RequireStructured(map);
    if (!root || !NodeFits(root, map))
        throw EXmlSerializationError(QStringLiteral("Document has no root element to Deserialize"));
    return ReadNew(root, map);
}

// A new instance of the map's type read from the node (the root, list items).
template <typename TNode> TInstance TAbstractSerializer<TNode>::ReadNew(TNode node, const TMemberMap& map) {
    CheckPrecondition(node != TNode{}, "a node to read");
    if (!map.isList)
        RequireStructured(map);
    TInstance instance = CreateInstance(*map.Type);
    if (map.isList)
        ReadList(node, map, instance.get());
    else
        ReadChildren(node, map, instance.get());
    return instance;
}

// Reads a list or structured member of `parent` from its node. Returns
// whether the member now holds something read from the document.
template <typename TNode> bool TAbstractSerializer<TNode>::ReadMember(TNode node, const TMemberMap& map, void* parent) {
    CheckPrecondition(node != TNode{}, "a node to read");
    if (map.isList || map.Type->Kind == tkClass) {
        void* current = GetMemberValue(map.Member, parent).AsInstance();
        if (current) {
            if (map.isList) {
                ReadList(node, map, current);
                return true;
            }
            return ReadChildren(node, map, current);
        }
        // A null member gets a new instance, kept only when something is read
        // into it. Without a setter there is nowhere to keep it.
        TInstance created = CreateInstance(*map.Type);
        if (!map.Member->IsWritable()) {
            if (map.isList)
                ReadList(node, map, created.get());
            else
                ReadChildren(node, map, created.get());
            return false;
        }
        SetMemberInstance(map.Member, parent, std::move(created));
        current = GetMemberValue(map.Member, parent).AsInstance();
        if (!current)
            return false;
        if (map.isList) {
            ReadList(node, map, current);
            return true;
        }
        if (ReadChildren(node, map, current))
            return true;
        SetMemberValue(map.Member, parent, TValue()); // back to null
        return false;
    }
    RequireStructured(map);
    // A record is read into a fresh default value, which then replaces the member's.
    TInstance record = CreateInstance(*map.Type);
    ReadChildren(node, map, record.get());
    return SetMemberInstance(map.Member, parent, std::move(record));
}

template <typename TNode>
bool TAbstractSerializer<TNode>::ReadChildren(TNode node, const TMemberMap& map, void* instance) {
    bool anySet = false;
    for (const TMemberMap& child : map.List) {
        if (HasNode(child)) {
            // A node of another shape counts as absent.
            const TNode childNode = GetChild(node, child.NodeName);
            if (childNode && NodeFits(childNode, child) && ReadMember(childNode, child, instance))
                anySet = true;
            continue;
        }
        TValue value = TakeScalar(node, child, -1);
        if (!value.IsEmpty() && child.Member->IsWritable() && SetMemberValue(child.Member, instance, std::move(value)))
            anySet = true;
    }
    return anySet;
}

template <typename TNode> void TAbstractSerializer<TNode>::ReadList(TNode node, const TMemberMap& map, void* list) {
    const TTypeInfo& listType = *map.Type;
    ClearItems(list, listType);
    const TMemberMap item = ItemMap(map);
    const int count = GetCount(node);
    for (int i = 0; i < count; ++i) {
        if (!HasNode(item)) {
            TValue value = TakeScalar(node, item, i);
            if (!value.IsEmpty())
                AddItem(list, listType, std::move(value));
            continue;
        }
        const TNode itemNode = GetItem(node, i);
        if (itemNode && NodeFits(itemNode, item))
            AddItemInstance(list, listType, ReadNew(itemNode, item));
    }
}

template <typename TNode> TValue TAbstractSerializer<TNode>::TakeScalar(TNode node, const TMemberMap& map, int index) {
    const TTypeInfo& type = *map.Type;
    switch (type.Kind) {
    case tkInteger:
    case tkInt64:
        return TakeInteger(node, map.NodeName, index);
    case tkFloat:
        return TakeFloat(node, map.NodeName, index);
    case tkString:
        return TakeString(node, map.NodeName, index);
    case tkChar: {
        const TValue text = TakeString(node, map.NodeName, index);
        return text.AsString().isEmpty() ? TValue() : TValue::FromString(text.AsString().left(1));
    }
    case tkEnumeration: {
        const TValue text = TakeString(node, map.NodeName, index);
        return text.IsEmpty() ? TValue() : EnumerationValueOf(type, text.AsString());
    }
    case tkSet: {
        const TValue text = TakeString(node, map.NodeName, index);
        return text.IsEmpty() ? TValue() : SetValueOf(type, text.AsString());
    }
    default:
        // Nothing to read for an absent member of a kind that cannot be read.
        if (index < 0 && !GetChild(node, map.NodeName))
            return TValue();
        throw EXmlSerializationError(QStringLiteral("Type not Supported, yet..."));
    }
}

// ---------------------------------------------------------------- maps

// The map of a list's items: named ItemNodeName (or "item"), of the item type.
template <typename TNode> TMemberMap TAbstractSerializer<TNode>::ItemMap(const TMemberMap& listMap) {
    TMemberMap item = listMap;
    item.Type = &ListItemType(*listMap.Type);
    item.NodeName = listMap.ItemNodeName.isEmpty() ? QStringLiteral("item") : listMap.ItemNodeName;
    item.ItemNodeName.clear();
    item.isList = IsListType(*item.Type);
    return item;
}

template <typename TNode> void TAbstractSerializer<TNode>::RequireStructured(const TMemberMap& map) {
    if (!IsStructuredType(*map.Type))
        throw EXmlSerializationError(QStringLiteral("Expecting a structured type to Deserialize"));
}

} // namespace Korvel
