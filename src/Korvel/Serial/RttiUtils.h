#pragma once
// Descriptions of the types that the object serialiser reads and writes.
//
// C++ has no reflection, so every type that takes part describes itself once:
// its name, its kind and, for classes and records, its members in order with
// visibility and accessors, or, for lists, how to enumerate, clear and add.
// TypeOf<T>() builds that description on first use and keeps it for the life
// of the process (thread-safe, like every function-local static).
//
// A class or record describes itself with a static function:
//
//     static Korvel::TTypeInfo DescribeType() {
//         return Korvel::TTypeBuilder<TPoint>::Record("TPoint")
//             .Field("X", &TPoint::X)
//             .Field("FSecret", &TPoint::FSecret, Korvel::mvPrivate)
//             .Property("Name", &TPoint::Name, &TPoint::SetName)
//             .Build();
//     }
//
// an enumeration with a function found by argument-dependent lookup:
//
//     Korvel::TTypeInfo DescribeType(TColor*) { return Korvel::EnumerationType("TColor", {"clRed", "clBlue"}); }
//
// C++ types, their kinds, and what a TValue carries for them:
//   integral types except bool    tkInteger (up to 32 bits), tkInt64   the integer
//   float, double                 tkFloat (date-times are floats)      the number
//   QString, QChar                tkString, tkChar                     the text
//   bool, described enumerations  tkEnumeration (values 0..n-1)        the ordinal
//   TSet<E>                       tkSet                                bit i for ordinal i
//   described class X             tkClass                              the instance
//   described record X            tkRecord                             the instance
//   std::vector<V>                tkDynArray                           the instance
//   QVariant, std::function<...>  tkVariant, tkMethod                  assigned or empty only
// A class-typed field is a std::unique_ptr<X>; a class-typed property has a
// getter returning X* and a setter taking std::unique_ptr<X>. An instance
// read from a member stays the member's; a class instance given to Set or Add
// passes to the member or list, a record or vector given to them is moved
// from. Records and vectors are members as fields only. The serialiser writes
// no value of kind tkVariant or tkMethod.

#include "Korvel/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <concepts>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Korvel {

// The error of the serialiser and of the helpers below.
class EXmlSerializationError : public EKorvelError {
public:
    using EKorvelError::EKorvelError;
};

enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkInt64,
    tkChar,
    tkString,
    tkEnumeration,
    tkFloat,
    tkSet,
    tkClass,
    tkRecord,
    tkDynArray,
    tkMethod,
    tkVariant
};

// "tkInteger", "tkClass", ...
QString TypeKindName(TTypeKind kind);

enum TMemberVisibility { mvPrivate, mvProtected, mvPublic, mvPublished };

// mkMethod marks a described method: it has no value to get or set.
enum TMemberKind { mkField, mkProperty, mkMethod };

// A value on its way between an instance's member and a document. Empty means
// "no value": a null object, an unassigned method reference, or a document
// node that was missing or of another type.
class TValue {
public:
    TValue() = default;
    static TValue FromInteger(qint64 value) { return TValue(TData(value)); }
    static TValue FromFloat(double value) { return TValue(TData(value)); }
    static TValue FromString(QString value) { return TValue(TData(std::move(value))); }
    static TValue FromInstance(void* instance) { return TValue(TData(instance)); }
    // A value of a kind that the serialiser carries no data for (method
    // reference, variant), here only to tell that it is assigned.
    static TValue Assigned() { return TValue(TData(TAssigned{})); }

    bool IsEmpty() const;
    bool IsInteger() const { return std::holds_alternative<qint64>(FData); }
    bool IsFloat() const { return std::holds_alternative<double>(FData); }
    bool IsString() const { return std::holds_alternative<QString>(FData); }
    bool IsInstance() const { return std::holds_alternative<void*>(FData); }

    // The value, or 0 / empty / null when it holds something else.
    qint64 AsInteger() const;
    double AsFloat() const;
    QString AsString() const;
    void* AsInstance() const;

    // A short text for messages.
    QString ToString() const;

private:
    struct TAssigned {};
    using TData = std::variant<std::monostate, qint64, double, QString, void*, TAssigned>;
    explicit TValue(TData data) : FData(std::move(data)) {}
    TData FData;
};

struct TTypeInfo;

struct TMemberInfo {
    QString Name;
    TMemberKind Kind = mkField;
    TMemberVisibility Visibility = mvPublic;
    const TTypeInfo* Type = nullptr;
    // Get is empty for a member that cannot be read, Set for one that cannot
    // be written. Set returns false when the value does not fit the member.
    std::function<TValue(void* instance)> Get;
    std::function<bool(void* instance, TValue value)> Set;

    bool IsReadable() const { return bool(Get); }
    bool IsWritable() const { return bool(Set); }
};

// Walks a list's items: MoveNext before each item, Current for the item.
struct TEnumerator {
    std::function<bool()> MoveNext;
    std::function<TValue()> Current;
};

struct TListInfo {
    std::function<TEnumerator(void* list)> GetEnumerator;
    std::function<void(void* list)> Clear; // may be empty
    // The parameter types of the list's Add (the item type is the only one)
    // and the call itself; Add is empty when the list has none.
    std::vector<const TTypeInfo*> AddParams;
    std::function<void(void* list, TValue item)> Add;
};

struct TTypeInfo {
    QString Name;
    TTypeKind Kind = tkUnknown;
    // Enumerations: the value names by ordinal. Sets: the element names.
    QStringList Names;
    // Classes and records: own members in declaration order, then inherited ones.
    std::vector<TMemberInfo> Members;
    // Lists: classes that can be enumerated and added to, and dynamic arrays.
    std::optional<TListInfo> List;
    // A new default instance (a registered constructor or the default one) and
    // its destruction; empty for scalar kinds.
    std::function<void*()> Create;
    std::function<void(void*)> Destroy;
};

// ---------------------------------------------------------------- helpers

// An instance created through its type's description, destroyed the same way.
struct TInstanceDeleter {
    const TTypeInfo* Type = nullptr;
    void operator()(void* instance) const;
};
using TInstance = std::unique_ptr<void, TInstanceDeleter>;

TInstance CreateInstance(const TTypeInfo& type);

bool IsStructuredType(const TTypeInfo& type); // class or record
// A dynamic array, or a type with an enumerator and an Add with one parameter.
bool IsListType(const TTypeInfo& type);
const TTypeInfo& ListItemType(const TTypeInfo& listType);

// A null object or method reference, an unassigned variant, an empty dynamic array.
bool IsEmptyValue(const TValue& value, const TTypeInfo& type);

// The member's value, and its assignment; they raise EXmlSerializationError
// for a null member or one that is neither field nor property.
TValue GetMemberValue(const TMemberInfo* member, void* instance);
bool SetMemberValue(const TMemberInfo* member, void* instance, TValue value);
// Assigns a new instance to the member; the instance passes to the member
// (classes) or is moved from (records, dynamic arrays).
bool SetMemberInstance(const TMemberInfo* member, void* instance, TInstance value);

// Calls proc with every item of the list value in enumeration order.
void EnumerateItems(const TValue& list, const TTypeInfo& listType, const std::function<void(const TValue&)>& proc);
// Clears the list when its type has a Clear.
void ClearItems(void* list, const TTypeInfo& listType);
// Adds one item through the list's one-parameter Add, and a new instance
// as item (passing or moving it as SetMemberInstance does).
void AddItem(void* list, const TTypeInfo& listType, TValue item);
void AddItemInstance(void* list, const TTypeInfo& listType, TInstance item);

// ---------------------------------------------------------------- describing types

template <typename T> struct TValueTraits;

template <typename T> const TTypeInfo& TypeOf() {
    return TValueTraits<std::remove_cvref_t<T>>::Type();
}

// The description of a type without members: its name and kind.
TTypeInfo ScalarType(const QString& name, TTypeKind kind);
TTypeInfo EnumerationType(const QString& name, const QStringList& names);

// Classes and records describe themselves with a static DescribeType().
template <typename T>
concept CDescribedType = std::is_class_v<T> && requires {
    { T::DescribeType() } -> std::convertible_to<TTypeInfo>;
};

// Enumerations are described by DescribeType(E*), found by argument-dependent lookup.
template <typename E>
concept CDescribedEnum = std::is_enum_v<E> && requires(E* e) {
    { DescribeType(e) } -> std::convertible_to<TTypeInfo>;
};

// A set of the values of a described enumeration (ordinals 0..63).
template <typename E> class TSet {
public:
    TSet() = default;
    TSet(std::initializer_list<E> values) {
        for (E value : values)
            Include(value);
    }
    static TSet FromBits(quint64 bits) {
        TSet set;
        set.FBits = bits;
        return set;
    }
    quint64 Bits() const { return FBits; }
    bool Contains(E value) const { return (FBits >> Ordinal(value)) & 1u; }
    void Include(E value) { FBits |= quint64(1) << Ordinal(value); }
    void Exclude(E value) { FBits &= ~(quint64(1) << Ordinal(value)); }
    bool operator==(const TSet&) const = default;

private:
    static unsigned Ordinal(E value) { return unsigned(value) & 63u; }
    quint64 FBits = 0;
};

// Enumerates a container with begin()/end() (used by lists and dynamic arrays).
template <typename TRange> TEnumerator RangeEnumerator(TRange& range) {
    using TIterator = decltype(std::begin(range));
    struct TState {
        TIterator Pos;
        TIterator End;
        bool Started = false;
    };
    auto state = std::make_shared<TState>(TState{std::begin(range), std::end(range), false});
    return TEnumerator{
        [state] {
            if (state->Started)
                ++state->Pos;
            state->Started = true;
            return state->Pos != state->End;
        },
        [state] { return TValueTraits<std::remove_cvref_t<decltype(*state->Pos)>>::ToValue(*state->Pos); }};
}

// Per C++ type: its description, its value as a TValue and back (From gives
// nothing when the value does not fit). TSetArg is what a property setter
// takes; ByValueAggregate types may only be fields.
template <typename V>
requires std::integral<V> &&(!std::same_as<V, bool>)struct TValueTraits<V> {
    static_assert(sizeof(V) < 8 || std::is_signed_v<V>, "64-bit unsigned integers are not supported");
    using TSetArg = V;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = ScalarType(
            (std::is_signed_v<V> ? QStringLiteral("Int") : QStringLiteral("UInt")) + QString::number(sizeof(V) * 8),
            sizeof(V) < 8 ? tkInteger : tkInt64);
        return info;
    }
    static TValue ToValue(V value) { return TValue::FromInteger(qint64(value)); }
    static std::optional<V> From(const TValue& value) {
        if (!value.IsInteger() || !std::in_range<V>(value.AsInteger()))
            return std::nullopt;
        return V(value.AsInteger());
    }
};

template <std::floating_point V> struct TValueTraits<V> {
    using TSetArg = V;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info =
            ScalarType(sizeof(V) == 4 ? QStringLiteral("Single") : QStringLiteral("Double"), tkFloat);
        return info;
    }
    static TValue ToValue(V value) { return TValue::FromFloat(double(value)); }
    static std::optional<V> From(const TValue& value) {
        if (!value.IsFloat())
            return std::nullopt;
        return V(value.AsFloat());
    }
};

template <> struct TValueTraits<QString> {
    using TSetArg = QString;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = ScalarType(QStringLiteral("String"), tkString);
        return info;
    }
    static TValue ToValue(const QString& value) { return TValue::FromString(value); }
    static std::optional<QString> From(const TValue& value) {
        if (!value.IsString())
            return std::nullopt;
        return value.AsString();
    }
};

template <> struct TValueTraits<QChar> {
    using TSetArg = QChar;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = ScalarType(QStringLiteral("Char"), tkChar);
        return info;
    }
    static TValue ToValue(QChar value) { return TValue::FromString(QString(value)); }
    static std::optional<QChar> From(const TValue& value) {
        if (!value.IsString() || value.AsString().isEmpty())
            return std::nullopt;
        return value.AsString().at(0);
    }
};

template <> struct TValueTraits<bool> {
    using TSetArg = bool;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = EnumerationType(QStringLiteral("Boolean"), {"False", "True"});
        return info;
    }
    static TValue ToValue(bool value) { return TValue::FromInteger(value ? 1 : 0); }
    static std::optional<bool> From(const TValue& value) {
        if (!value.IsInteger() || (value.AsInteger() != 0 && value.AsInteger() != 1))
            return std::nullopt;
        return value.AsInteger() == 1;
    }
};

template <CDescribedEnum E> struct TValueTraits<E> {
    using TSetArg = E;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = DescribeType(static_cast<E*>(nullptr));
        return info;
    }
    static TValue ToValue(E value) { return TValue::FromInteger(qint64(value)); }
    static std::optional<E> From(const TValue& value) {
        if (!value.IsInteger() || value.AsInteger() < 0 || value.AsInteger() >= Type().Names.size())
            return std::nullopt;
        return E(value.AsInteger());
    }
};

template <typename E> struct TValueTraits<TSet<E>> {
    using TSetArg = TSet<E>;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = [] {
            TTypeInfo set = ScalarType(QStringLiteral("set of ") + TypeOf<E>().Name, tkSet);
            set.Names = TypeOf<E>().Names;
            return set;
        }();
        return info;
    }
    static TValue ToValue(const TSet<E>& value) { return TValue::FromInteger(qint64(value.Bits())); }
    static std::optional<TSet<E>> From(const TValue& value) {
        if (!value.IsInteger())
            return std::nullopt;
        return TSet<E>::FromBits(quint64(value.AsInteger()));
    }
};

template <> struct TValueTraits<QVariant> {
    using TSetArg = QVariant;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = ScalarType(QStringLiteral("Variant"), tkVariant);
        return info;
    }
    static TValue ToValue(const QVariant& value) { return value.isValid() ? TValue::Assigned() : TValue(); }
    static std::optional<QVariant> From(const TValue&) { return std::nullopt; }
};

template <typename TSignature> struct TValueTraits<std::function<TSignature>> {
    using TSetArg = std::function<TSignature>;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = ScalarType(QStringLiteral("Method"), tkMethod);
        return info;
    }
    static TValue ToValue(const std::function<TSignature>& value) { return value ? TValue::Assigned() : TValue(); }
    static std::optional<std::function<TSignature>> From(const TValue&) { return std::nullopt; }
};

// A described class or record used by value (records; also the root type).
template <CDescribedType X> struct TValueTraits<X> {
    using TSetArg = X;
    static constexpr bool ByValueAggregate = true;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = X::DescribeType();
        return info;
    }
    static TValue ToValue(const X& value) { return TValue::FromInstance(const_cast<X*>(&value)); }
    static std::optional<X> From(const TValue& value) {
        if (!value.AsInstance())
            return std::nullopt;
        return std::move(*static_cast<X*>(value.AsInstance()));
    }
};

// An owned object: class-typed fields and the argument of class-typed setters.
template <CDescribedType X> struct TValueTraits<std::unique_ptr<X>> {
    using TSetArg = std::unique_ptr<X>;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() { return TypeOf<X>(); }
    static TValue ToValue(const std::unique_ptr<X>& value) { return TValue::FromInstance(value.get()); }
    // Takes ownership of the instance; an empty value gives a null pointer.
    static std::optional<std::unique_ptr<X>> From(const TValue& value) {
        return std::unique_ptr<X>(static_cast<X*>(value.AsInstance()));
    }
};

// The result of a class-typed property getter (not owned by the caller).
template <CDescribedType X> struct TValueTraits<X*> {
    using TSetArg = std::unique_ptr<X>;
    static constexpr bool ByValueAggregate = false;
    static const TTypeInfo& Type() { return TypeOf<X>(); }
    static TValue ToValue(const X* value) { return TValue::FromInstance(const_cast<X*>(value)); }
};

template <typename V> struct TValueTraits<std::vector<V>> {
    static_assert(!std::same_as<V, bool>, "std::vector<bool> is not supported");
    using TSetArg = std::vector<V>;
    static constexpr bool ByValueAggregate = true;
    static const TTypeInfo& Type() {
        static const TTypeInfo info = [] {
            TTypeInfo array = ScalarType(QStringLiteral("TArray<%1>").arg(TypeOf<V>().Name), tkDynArray);
            TListInfo list;
            list.GetEnumerator = [](void* p) { return RangeEnumerator(*static_cast<std::vector<V>*>(p)); };
            list.Clear = [](void* p) { static_cast<std::vector<V>*>(p)->clear(); };
            list.AddParams = {&TypeOf<V>()};
            list.Add = [](void* p, TValue item) {
                if (auto value = TValueTraits<V>::From(item))
                    static_cast<std::vector<V>*>(p)->push_back(std::move(*value));
            };
            array.List = std::move(list);
            array.Create = []() -> void* { return new std::vector<V>(); };
            array.Destroy = [](void* p) { delete static_cast<std::vector<V>*>(p); };
            return array;
        }();
        return info;
    }
    static TValue ToValue(const std::vector<V>& value) {
        return TValue::FromInstance(const_cast<std::vector<V>*>(&value));
    }
    static std::optional<std::vector<V>> From(const TValue& value) {
        if (!value.AsInstance())
            return std::nullopt;
        return std::move(*static_cast<std::vector<V>*>(value.AsInstance()));
    }
};

// Builds the description of a class or record T.
template <typename T> class TTypeBuilder {
public:
    static TTypeBuilder Class(const QString& name) { return TTypeBuilder(name, tkClass); }
    static TTypeBuilder Record(const QString& name) { return TTypeBuilder(name, tkRecord); }

    // A field. Class-typed fields are std::unique_ptr<X> (owned); records and
    // dynamic arrays are held by value.
    template <typename V>
    TTypeBuilder& Field(const QString& name, V T::*field, TMemberVisibility visibility = mvPublic) {
        using TTraits = TValueTraits<V>;
        if constexpr (CDescribedType<V>)
            CheckPrecondition(TypeOf<V>().Kind == tkRecord, "a class-typed field must be a std::unique_ptr");
        TMemberInfo member = Member(name, mkField, visibility, TypeOf<V>());
        member.Get = [field](void* p) { return TTraits::ToValue(static_cast<T*>(p)->*field); };
        member.Set = [field](void* p, TValue value) {
            auto converted = TTraits::From(value);
            if (!converted)
                return false;
            static_cast<T*>(p)->*field = std::move(*converted);
            return true;
        };
        FMembers.push_back(std::move(member));
        return *this;
    }

    // A property: a getter callable on T& (a member function or a lambda) and
    // an optional setter callable on (T&, value). Class-typed getters return
    // X*; their setters take std::unique_ptr<X>.
    template <typename TGetter, typename TSetter = std::nullptr_t>
    TTypeBuilder& Property(const QString& name, TGetter getter, TSetter setter = nullptr,
                           TMemberVisibility visibility = mvPublic) {
        using V = std::remove_cvref_t<std::invoke_result_t<TGetter&, T&>>;
        using TTraits = TValueTraits<V>;
        static_assert(!TTraits::ByValueAggregate, "records and dynamic arrays can only be fields");
        TMemberInfo member = Member(name, mkProperty, visibility, TypeOf<V>());
        member.Get = [getter](void* p) { return TTraits::ToValue(std::invoke(getter, *static_cast<T*>(p))); };
        if constexpr (!std::is_null_pointer_v<TSetter>) {
            using TArg = typename TTraits::TSetArg;
            member.Set = [setter](void* p, TValue value) {
                auto converted = TValueTraits<TArg>::From(value);
                if (!converted)
                    return false;
                std::invoke(setter, *static_cast<T*>(p), std::move(*converted));
                return true;
            };
        }
        FMembers.push_back(std::move(member));
        return *this;
    }

    // Takes over the members of a described base type; they follow T's own.
    template <typename TBase> TTypeBuilder& Inherits() {
        static_assert(std::is_base_of_v<TBase, T>);
        for (TMemberInfo member : TypeOf<TBase>().Members) {
            if (member.Get)
                member.Get = [get = member.Get](void* p) { return get(Upcast<TBase>(p)); };
            if (member.Set)
                member.Set = [set = member.Set](void* p, TValue value) { return set(Upcast<TBase>(p), value); };
            FInherited.push_back(std::move(member));
        }
        return *this;
    }

    // T is a list: Add(TItem), begin()/end() and, when it has one, Clear().
    template <typename TItem> TTypeBuilder& ListOf() {
        TListInfo list;
        list.GetEnumerator = [](void* p) { return RangeEnumerator(*static_cast<T*>(p)); };
        if constexpr (requires(T & t) { t.Clear(); })
            list.Clear = [](void* p) { static_cast<T*>(p)->Clear(); };
        list.AddParams = {&TypeOf<TItem>()};
        list.Add = [](void* p, TValue item) {
            if (auto value = TValueTraits<TItem>::From(item))
                static_cast<T*>(p)->Add(std::move(*value));
        };
        FInfo.List = std::move(list);
        return *this;
    }

    // Registers the constructor of new instances (instead of T's default one).
    TTypeBuilder& Constructor(std::function<T*()> create) {
        FInfo.Create = [create = std::move(create)]() -> void* { return create(); };
        return *this;
    }

    TTypeInfo Build() {
        TTypeInfo info = FInfo;
        info.Members = FMembers;
        info.Members.insert(info.Members.end(), FInherited.begin(), FInherited.end());
        return info;
    }

private:
    TTypeBuilder(const QString& name, TTypeKind kind) {
        FInfo.Name = name;
        FInfo.Kind = kind;
        if constexpr (std::is_default_constructible_v<T>)
            FInfo.Create = []() -> void* { return new T(); };
        FInfo.Destroy = [](void* p) { delete static_cast<T*>(p); };
    }

    static TMemberInfo Member(const QString& name, TMemberKind kind, TMemberVisibility visibility,
                              const TTypeInfo& type) {
        TMemberInfo member;
        member.Name = name;
        member.Kind = kind;
        member.Visibility = visibility;
        member.Type = &type;
        return member;
    }

    template <typename TBase> static void* Upcast(void* p) { return static_cast<TBase*>(static_cast<T*>(p)); }

    TTypeInfo FInfo;
    std::vector<TMemberInfo> FMembers;
    std::vector<TMemberInfo> FInherited;
};

} // namespace Korvel
