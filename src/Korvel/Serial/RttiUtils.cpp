/*
 * Implements the run-time helpers over type descriptions: kind names, TValue accessors, creating
 * and destroying instances through a description's Create and Destroy, and access to members and
 * lists. Member and list helpers check the description first and throw EXmlSerializationError, or
 * fail a precondition, before they call the stored std::function. New instances are handed to a
 * setter or an Add by one rule in HandOver: a class instance is released to the receiver. A record
 * or vector only lends its pointer; the receiver moves its contents out, and the holder then
 * destroys the moved-from shell.
 */
#include "Korvel/Serial/RttiUtils.h"

namespace Korvel {

QString TypeKindName(TTypeKind kind) {
    switch (kind) {
    case tkUnknown:
        return QStringLiteral("tkUnknown");
    case tkInteger:
        return QStringLiteral("tkInteger");
    case tkInt64:
        return QStringLiteral("tkInt64");
    case tkChar:
        return QStringLiteral("tkChar");
    case tkString:
        return QStringLiteral("tkString");
    case tkEnumeration:
        return QStringLiteral("tkEnumeration");
    case tkFloat:
        return QStringLiteral("tkFloat");
    case tkSet:
        return QStringLiteral("tkSet");
    case tkClass:
        return QStringLiteral("tkClass");
    case tkRecord:
        return QStringLiteral("tkRecord");
    case tkDynArray:
        return QStringLiteral("tkDynArray");
    case tkMethod:
        return QStringLiteral("tkMethod");
    case tkVariant:
        return QStringLiteral("tkVariant");
    }
    // Reached only for a value outside the enumeration, for example an integer cast to TTypeKind.
    return QStringLiteral("tkUnknown");
}

// ---------------------------------------------------------------- TValue

bool TValue::IsEmpty() const {
    // Empty means no data at all or a null instance pointer; a value made by Assigned() is not
    // empty.
    if (std::holds_alternative<std::monostate>(FData))
        return true;
    const auto* instance = std::get_if<void*>(&FData);
    return instance && !*instance;
}

qint64 TValue::AsInteger() const {
    // No conversion is made between alternatives: AsInteger on a float value gives 0, and AsFloat
    // on the integer 3 gives 0.0.
    const auto* value = std::get_if<qint64>(&FData);
    return value ? *value : 0;
}

double TValue::AsFloat() const {
    const auto* value = std::get_if<double>(&FData);
    return value ? *value : 0.0;
}

QString TValue::AsString() const {
    const auto* value = std::get_if<QString>(&FData);
    return value ? *value : QString();
}

void* TValue::AsInstance() const {
    const auto* value = std::get_if<void*>(&FData);
    return value ? *value : nullptr;
}

QString TValue::ToString() const {
    if (IsInteger())
        return QString::number(AsInteger());
    if (IsFloat())
        return QString::number(AsFloat());
    if (IsString())
        return AsString();
    if (IsInstance())
        return AsInstance() ? QStringLiteral("(instance)") : QStringLiteral("(nil)");
    // Only a value made by Assigned() reaches "(assigned)", since every other non-empty
    // alternative was handled above.
    return IsEmpty() ? QStringLiteral("(empty)") : QStringLiteral("(assigned)");
}

// ---------------------------------------------------------------- descriptions

TTypeInfo ScalarType(const QString& name, TTypeKind kind) {
    // Members, List, Create and Destroy stay empty, so CreateInstance refuses such a type.
    TTypeInfo info;
    info.Name = name;
    info.Kind = kind;
    return info;
}

TTypeInfo EnumerationType(const QString& name, const QStringList& names) {
    TTypeInfo info = ScalarType(name, tkEnumeration);
    info.Names = names;
    return info;
}

void TInstanceDeleter::operator()(void* instance) const {
    // Does nothing for a null pointer or a type without Destroy.
    if (instance && Type && Type->Destroy)
        Type->Destroy(instance);
}

TInstance CreateInstance(const TTypeInfo& type) {
    CheckPrecondition(bool(type.Create) && bool(type.Destroy), "the type has a constructor");
    // The deleter keeps a pointer to the description, so the description must outlive the
    // instance; the descriptions that TypeOf returns are statics that last for the process.
    return TInstance(type.Create(), TInstanceDeleter{&type});
}

bool IsStructuredType(const TTypeInfo& type) {
    return type.Kind == tkClass || type.Kind == tkRecord;
}

bool IsListType(const TTypeInfo& type) {
    if (!type.List || !type.List->GetEnumerator)
        return false;
    // A dynamic array needs only an enumerator; any other kind also needs an Add with exactly one
    // parameter.
    return type.Kind == tkDynArray || (type.List->Add && type.List->AddParams.size() == 1);
}

const TTypeInfo& ListItemType(const TTypeInfo& listType) {
    CheckPrecondition(IsListType(listType), "a list type");
    return *listType.List->AddParams.front();
}

bool IsEmptyValue(const TValue& value, const TTypeInfo& type) {
    if (value.IsEmpty())
        return true;
    if (type.Kind != tkDynArray)
        return false;
    bool empty = true;
    // For a dynamic array, one MoveNext on a fresh enumerator tells whether there is a first item;
    // an enumerator without MoveNext counts as empty.
    const TEnumerator enumerator = type.List->GetEnumerator(value.AsInstance());
    if (enumerator.MoveNext)
        empty = !enumerator.MoveNext();
    return empty;
}

// ---------------------------------------------------------------- members

namespace {

void RequireFieldOrProperty(const TMemberInfo* member) {
    if (!member)
        throw EXmlSerializationError(QStringLiteral("Expecting Property or Field"));
    // A member named but described as a method gets the message with its name.
    if (member->Kind != mkField && member->Kind != mkProperty)
        throw EXmlSerializationError(QStringLiteral("Expecting Property or Field, found: %1").arg(member->Name));
}

// Hands a new instance over as a value: a class instance is given away, a
// record or dynamic array is moved from and then destroyed with `holder`.
TValue HandOver(TInstance& holder, const TTypeInfo& type) {
    // For a record or vector, holder still owns the instance after this, and it is destroyed once
    // the caller's TInstance goes out of scope, after Set or Add has moved from it.
    return TValue::FromInstance(type.Kind == tkClass ? holder.release() : holder.get());
}

} // namespace

TValue GetMemberValue(const TMemberInfo* member, void* instance) {
    RequireFieldOrProperty(member);
    CheckPrecondition(member->IsReadable(), "a readable member");
    return member->Get(instance);
}

bool SetMemberValue(const TMemberInfo* member, void* instance, TValue value) {
    RequireFieldOrProperty(member);
    CheckPrecondition(member->IsWritable(), "a writable member");
    return member->Set(instance, std::move(value));
}

bool SetMemberInstance(const TMemberInfo* member, void* instance, TInstance value) {
    RequireFieldOrProperty(member);
    CheckPrecondition(member->IsWritable(), "a writable member");
    // The TInstance parameter lives until this function returns, so a record or vector instance is
    // destroyed only after the setter has moved from it.
    return member->Set(instance, HandOver(value, *member->Type));
}

// ---------------------------------------------------------------- lists

void EnumerateItems(const TValue& list, const TTypeInfo& listType, const std::function<void(const TValue&)>& proc) {
    // The checks run in order: empty value, non-instance value, no enumerator in the type,
    // enumerator without MoveNext or Current; each throws before any item is visited.
    if (list.IsEmpty())
        throw EXmlSerializationError(
            QStringLiteral("Value Specified is Empty, DoGetEnumerator requires an assigned TValue"));
    if (!list.IsInstance())
        throw EXmlSerializationError(
            QStringLiteral("No Enumerator Adapter avalable for Value Specified: %1").arg(list.ToString()));
    if (!listType.List || !listType.List->GetEnumerator)
        throw EXmlSerializationError(
            QStringLiteral("No Enumerator Adapter avalable for Value Type Specified: %1").arg(listType.Name));
    const TEnumerator enumerator = listType.List->GetEnumerator(list.AsInstance());
    if (!enumerator.MoveNext)
        throw EXmlSerializationError(QStringLiteral("GetEnumerator did not return a method named MoveNext"));
    if (!enumerator.Current)
        throw EXmlSerializationError(QStringLiteral("GetEnumerator did not return a property named Current"));
    while (enumerator.MoveNext())
        proc(enumerator.Current());
}

void ClearItems(void* list, const TTypeInfo& listType) {
    // A list type without Clear keeps its items.
    if (listType.List && listType.List->Clear)
        listType.List->Clear(list);
}

namespace {

const TListInfo& RequireAdd(const TTypeInfo& listType) {
    // Only class and dynamic-array kinds may be added to; a record type is rejected even when it
    // has an Add.
    if (listType.Kind != tkClass && listType.Kind != tkDynArray)
        throw EXmlSerializationError(QStringLiteral("Unsupported TValue type: %1").arg(listType.Name));
    if (!listType.List || !listType.List->Add)
        throw EXmlSerializationError(QStringLiteral("Expected Add Method not found"));
    if (listType.List->AddParams.size() != 1)
        throw EXmlSerializationError(QStringLiteral("Add Method with only one Parameter expected"));
    return *listType.List;
}

} // namespace

void AddItem(void* list, const TTypeInfo& listType, TValue item) {
    // The Add that the type builders register drops an item whose value does not convert to the
    // item type, without an error.
    RequireAdd(listType).Add(list, std::move(item));
}

void AddItemInstance(void* list, const TTypeInfo& listType, TInstance item) {
    const TListInfo& info = RequireAdd(listType);
    // The item's own type, taken from the single Add parameter, decides whether the instance is
    // released or lent to be moved from.
    info.Add(list, HandOver(item, *info.AddParams.front()));
}

} // namespace Korvel
