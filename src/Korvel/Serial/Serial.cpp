/*
 * Builds the member maps that drive the serialiser from type descriptions, and converts
 * enumeration and set values to and from text. MapType and MapMember call each other down the type
 * graph. A list maps to its item type's members, and a structured type maps to its public or
 * published fields and then its properties. A stack of the types being mapped flags a type that
 * contains itself. Enumeration values are written as their index into the type's Names, and sets
 * as bracketed lists of the names of their set bits.
 */
#include "Korvel/Serial/Serial.h"

#include <algorithm>

namespace Korvel {

namespace {

// The types whose maps are being built, outermost first: a type that
// contains itself would otherwise be mapped without end.
using TMappingStack = std::vector<const TTypeInfo*>;

TMemberMap MapType(const TTypeInfo& type, TMappingStack& stack);

bool TakesPart(const TMemberInfo& member) {
    return member.Visibility == mvPublic || member.Visibility == mvPublished;
}

TMemberMap MapMember(const TMemberInfo& member, TMappingStack& stack) {
    TMemberMap map;
    map.Member = &member;
    map.Type = member.Type;
    map.NodeType = ntElement;
    map.NodeName = member.Name;
    // Only fields and properties carry values. A property must be readable,
    // and writable too unless it holds an object, which is filled in place.
    const bool usable = member.Kind == mkField || (member.Kind == mkProperty && member.IsReadable() &&
                                                   (member.IsWritable() || member.Type->Kind == tkClass));
    if (!usable) {
        map.NodeType = ntNone;
        return map;
    }
    if (IsListType(*member.Type)) {
        map.isList = true;
        // Only the item type's member list is kept, so the member keeps its own node name rather
        // than the item type's.
        map.List = MapType(ListItemType(*member.Type), stack).List;
    } else if (IsStructuredType(*member.Type)) {
        map.List = MapType(*member.Type, stack).List;
    }
    return map;
}

TMemberMap MapType(const TTypeInfo& type, TMappingStack& stack) {
    TMemberMap map;
    map.Type = &type;
    map.NodeType = ntElement;
    // For example, "TList<TFoo>" becomes "TList.TFoo.".
    map.NodeName = TTypeMapping::XmlSafeName(type.Name);
    if (IsListType(type)) {
        map.isList = true;
        map.ItemNodeName = QStringLiteral("item");
        map.List = MapType(ListItemType(type), stack).List;
        return map;
    }
    if (!IsStructuredType(type))
        return map;
    // A list type returns above before it is pushed, so only structured types enter the stack.
    CheckPrecondition(std::find(stack.begin(), stack.end(), &type) == stack.end(),
                      "a serialised type does not contain itself");
    stack.push_back(&type);
    // Fields first, then properties, each in the order of the description.
    for (const TMemberKind kind : {mkField, mkProperty}) {
        for (const TMemberInfo& member : type.Members) {
            if (member.Kind != kind || !TakesPart(member))
                continue;
            TMemberMap child = MapMember(member, stack);
            if (child.NodeType != ntNone)
                map.List.push_back(std::move(child));
        }
    }
    // Popping here lets two sibling members share a type without tripping the containment check.
    stack.pop_back();
    return map;
}

} // namespace

TMemberMap TMemberMap::CreateMap(const TMemberInfo& member) {
    TMappingStack stack;
    return MapMember(member, stack);
}

void TTypeMapping::Populate(const TTypeInfo& type) {
    Map = MapOfType(type);
}

TMemberMap TTypeMapping::MapOfType(const TTypeInfo& type) {
    TMappingStack stack;
    return MapType(type, stack);
}

QString TTypeMapping::XmlSafeName(const QString& name) {
    QString safe = name;
    safe.replace(QLatin1Char('<'), QLatin1Char('.'));
    safe.replace(QLatin1Char('>'), QLatin1Char('.'));
    return safe;
}

// ---------------------------------------------------------------- value texts

QString EnumerationValueName(const TTypeInfo& type, qint64 ordinal) {
    // An ordinal outside Names is written as a number, so ordinal 7 with three names gives "7".
    if (ordinal >= 0 && ordinal < type.Names.size())
        return type.Names.at(ordinal);
    return QString::number(ordinal);
}

TValue EnumerationValueOf(const TTypeInfo& type, const QString& name) {
    for (qsizetype i = 0; i < type.Names.size(); ++i) {
        // The match ignores case, and the first matching name wins.
        if (type.Names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return TValue::FromInteger(i);
    }
    return TValue();
}

QString SetValueText(const TTypeInfo& type, quint64 bits) {
    QStringList names;
    // Names past index 63 have no bit in a 64-bit word, so they are never written.
    for (qsizetype i = 0; i < type.Names.size() && i < 64; ++i) {
        if ((bits >> i) & 1u)
            names.append(type.Names.at(i));
    }
    // For example, names A, B and C with bits 5 (binary 101) give "[A,C]".
    return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
}

TValue SetValueOf(const TTypeInfo& type, const QString& text) {
    QString inner = text.trimmed();
    // The brackets are optional on input, and empty parts such as those in "[]" are skipped,
    // giving 0.
    if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']')))
        inner = inner.mid(1, inner.size() - 2);
    quint64 bits = 0;
    for (const QString& part : inner.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        const TValue ordinal = EnumerationValueOf(type, name);
        // One unknown name makes the whole text an empty value, and ordinals of 64 or more would
        // shift past the word.
        if (ordinal.IsEmpty() || ordinal.AsInteger() >= 64)
            return TValue();
        bits |= quint64(1) << ordinal.AsInteger();
    }
    return TValue::FromInteger(qint64(bits));
}

} // namespace Korvel
