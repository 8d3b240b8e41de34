/*
 * Tests a JSON serialiser that is driven by type descriptions. Each test type returns a TTypeInfo
 * from DescribeType, built with TTypeBuilder, which states its fields and properties with their
 * visibility, its base class, its list adapter or its constructor. The Write and Read helpers
 * round-trip values through TJsonSerializer, and ErrorOf captures the message of an
 * EXmlSerializationError so that failure texts can be compared verbatim. Live counters on TPair
 * and TAccount let the failure tests prove that no instance outlives a read that fails.
 */
#include "Korvel/Serial/Json.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace Korvel;

// Readable failure output.
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << list.join(", ").toStdString();
}

namespace {

// ---------------------------------------------------------------- test types

enum class TColor { clRed, clGreen, clBlue };

// Free overload for an enumeration. The unnamed pointer parameter only selects the overload, and
// the order of the names gives each value its name, so clRed is value 0.
TTypeInfo DescribeType(TColor*) {
    return EnumerationType("TColor", {"clRed", "clGreen", "clBlue"});
}

// One field for each scalar kind; the fields are written in the order the Field calls give.
struct TScalars {
    qint32 I32 = 0;
    qint64 I64 = 0;
    double F = 0;
    QString S;
    QChar C;
    bool B = false;
    TColor E = TColor::clRed;
    TSet<TColor> Set;

    static TTypeInfo DescribeType() {
        return TTypeBuilder<TScalars>::Class("TScalars")
            .Field("I32", &TScalars::I32)
            .Field("I64", &TScalars::I64)
            .Field("F", &TScalars::F)
            .Field("S", &TScalars::S)
            .Field("C", &TScalars::C)
            .Field("B", &TScalars::B)
            .Field("E", &TScalars::E)
            .Field("Set", &TScalars::Set)
            .Build();
    }
};

struct TText {
    QString S;
    static TTypeInfo DescribeType() { return TTypeBuilder<TText>::Class("TText").Field("S", &TText::S).Build(); }
};

// The two members have opposite defaults, so the boolean test can tell a value that was read from
// one that was kept.
struct TSwitches {
    bool Off = false;
    bool On = true;
    static TTypeInfo DescribeType() {
        return TTypeBuilder<TSwitches>::Class("TSwitches")
            .Field("Off", &TSwitches::Off)
            .Field("On", &TSwitches::On)
            .Build();
    }
};

// Counts its live instances, so that tests can tell that nothing leaked or escaped.
struct TPair {
    // Counts live instances. Copying is deleted, so every instance goes through the default
    // constructor and the count stays exact.
    static inline int Live = 0;
    TPair() { ++Live; }
    ~TPair() { --Live; }
    TPair(const TPair&) = delete;
    TPair& operator=(const TPair&) = delete;

    QString Key;
    QString Value;

    static TTypeInfo DescribeType() {
        return TTypeBuilder<TPair>::Class("TPair").Field("Key", &TPair::Key).Field("Value", &TPair::Value).Build();
    }
};

// A list class that records the calls the serialiser makes on it.
class TRecordingList {
public:
    // The order of the Clear and Add calls made on this list.
    QStringList Calls;

    void Clear() {
        Calls.append("Clear");
        FItems.clear();
    }
    // Takes ownership of the pair. The key is recorded at the moment of the call, so "Add k1" in
    // Calls shows that the item was filled in before it was added.
    void Add(std::unique_ptr<TPair> pair) {
        Calls.append("Add " + pair->Key);
        FItems.push_back(std::move(pair));
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    int Count() const { return int(FItems.size()); }
    const TPair& Item(int i) const { return *FItems.at(size_t(i)); }

    static TTypeInfo DescribeType() {
        // The type name keeps its angle brackets; the StreamsCreationAndNames test checks how
        // XmlSafeName turns it into a node name.
        return TTypeBuilder<TRecordingList>::Class("TList<TPair>").ListOf<std::unique_ptr<TPair>>().Build();
    }

private:
    std::vector<std::unique_ptr<TPair>> FItems;
};

// Private fields behind public properties, a read-only scalar property and a
// read-only object property; a variant that only the error tests assign.
class TAccount {
public:
    static inline int Live = 0;
    // Tag and Items are created here, so the read-only Tag property and the Items list always have
    // an object to write from and to read into.
    TAccount() : FTag(std::make_unique<TPair>()), FItems(std::make_unique<TRecordingList>()) { ++Live; }
    ~TAccount() { --Live; }

    QString Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    qint32 Age() const { return FAge; }
    void SetAge(qint32 value) { FAge = value; }
    QString Id() const { return FId; }
    TPair* Tag() const { return FTag.get(); }
    TRecordingList* Items() const { return FItems.get(); }
    void SetItems(std::unique_ptr<TRecordingList> value) { FItems = std::move(value); }
    // A public variant field. Writing it when set, or reading it when present, raises "Type not
    // Supported".
    QVariant Extra;

    // Private and protected fields are left out of the member map. Id has no setter and is a
    // scalar, so it is not written. Tag has no setter but is an object, so it is written. Items
    // has a setter that takes ownership of a new list.
    static TTypeInfo DescribeType() {
        return TTypeBuilder<TAccount>::Class("TAccount")
            .Field("FName", &TAccount::FName, mvPrivate)
            .Field("FAge", &TAccount::FAge, mvProtected)
            .Field("FId", &TAccount::FId, mvPrivate)
            .Field("FTag", &TAccount::FTag, mvPrivate)
            .Field("FItems", &TAccount::FItems, mvPrivate)
            .Field("Extra", &TAccount::Extra)
            .Property("Name", &TAccount::Name, &TAccount::SetName)
            .Property("Age", &TAccount::Age, &TAccount::SetAge, mvPublished)
            .Property("Id", &TAccount::Id)
            .Property("Tag", &TAccount::Tag)
            .Property("Items", &TAccount::Items, &TAccount::SetItems)
            .Build();
    }

private:
    QString FName;
    qint32 FAge = 0;
    // This value never shows in the output, because neither the field nor the Id property is
    // written.
    QString FId = "constructor id";
    std::unique_ptr<TPair> FTag;
    std::unique_ptr<TRecordingList> FItems;
};

// A member object that is null unless the document has something for it.
struct THolder {
    QString Name;
    // Null by default; it is omitted when written and created only when the document gives it a
    // known member.
    std::unique_ptr<TPair> Child;
    // Empty by default, and then it is not written. Assigned, it makes writing fail with tkMethod.
    std::function<void()> OnChange;

    static TTypeInfo DescribeType() {
        return TTypeBuilder<THolder>::Class("THolder")
            .Field("Name", &THolder::Name)
            .Field("Child", &THolder::Child)
            .Field("OnChange", &THolder::OnChange)
            .Build();
    }
};

struct TPoint {
    qint32 X = 0;
    qint32 Y = 0;
    // The defaulted == lets EXPECT_EQ compare points and vectors of points.
    bool operator==(const TPoint&) const = default;
    static TTypeInfo DescribeType() {
        // Described as a Record, not a Class. When read, the record is replaced by a fresh value,
        // so members the document lacks become zero.
        return TTypeBuilder<TPoint>::Record("TPoint").Field("X", &TPoint::X).Field("Y", &TPoint::Y).Build();
    }
};

struct TNamed {
    QString Name;
    static TTypeInfo DescribeType() {
        return TTypeBuilder<TNamed>::Class("TNamed").Field("Name", &TNamed::Name).Build();
    }
};

// Records, dynamic arrays (also nested) and an inherited field.
struct TShape : TNamed {
    qint32 Sides = 0;
    // A default other than zero, so a test can tell that an Origin node resets Y to 0 while an
    // absent node keeps {1, 2}.
    TPoint Origin{1, 2};
    std::vector<qint32> Weights;
    std::vector<TPoint> Corners;
    std::vector<std::vector<QString>> Rows;

    static TTypeInfo DescribeType() {
        return TTypeBuilder<TShape>::Class("TShape")
            .Inherits<TNamed>()
            .Field("Sides", &TShape::Sides)
            .Field("Origin", &TShape::Origin)
            .Field("Weights", &TShape::Weights)
            .Field("Corners", &TShape::Corners)
            .Field("Rows", &TShape::Rows)
            .Build();
    }
};

struct TMade {
    QString Origin = "default constructor";
    static TTypeInfo DescribeType() {
        return TTypeBuilder<TMade>::Class("TMade")
            .Field("Origin", &TMade::Origin)
            .Constructor([] {
                auto* made = new TMade();
                made->Origin = "registered constructor";
                return made;
            })
            .Build();
    }
};

// ---------------------------------------------------------------- helpers

template <typename T> QByteArray Write(const T& value) {
    // Serialize returns a stream positioned at its start, so readAll returns the whole document.
    TJsonSerializer<T> serializer;
    return serializer.Serialize(value)->readAll();
}

template <typename T> std::unique_ptr<T> Read(const QByteArray& text) {
    // The buffer is opened read-only over a copy of the text before it is handed to Deserialize.
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    TJsonSerializer<T> serializer;
    return serializer.Deserialize(buffer);
}

// The message of the EXmlSerializationError that f raises ("" when none).
QString ErrorOf(const std::function<void()>& f) {
    // Only EXmlSerializationError is caught; any other exception escapes and fails the test.
    try {
        f();
    } catch (const EXmlSerializationError& e) {
        return e.Message();
    }
    return QString();
}

TScalars SampleScalars() {
    TScalars s;
    s.I32 = -5;
    s.I64 = 9007199254740993; // not exact as a double
    s.F = 1.5;
    s.S = "s";
    s.C = QChar('c');
    s.B = true;
    s.E = TColor::clBlue;
    s.Set = {TColor::clRed, TColor::clBlue};
    return s;
}

} // namespace

// ---------------------------------------------------------------- writing

TEST(Serial, ScalarKindsAreWrittenByKindAndReadBack) {
    // Integers are bare numbers, and I64 keeps every digit. Booleans, chars, enums and sets are
    // written as quoted strings, a set as "[a,b]" in declaration order.
    EXPECT_EQ(Write(SampleScalars()), R"({"I32":-5,"I64":9007199254740993,"F":1.5,"S":"s","C":"c","B":"True",)"
                                      R"("E":"clBlue","Set":"[clRed,clBlue]"})");
    // Zero numbers and empty texts are written, not left out.
    EXPECT_EQ(Write(TScalars()), R"({"I32":0,"I64":0,"F":0.0,"S":"","C":"\u0000","B":"False",)"
                                 R"("E":"clRed","Set":"[]"})");

    // Both a filled value and the all-default value must survive a round trip.
    for (const TScalars& original : {SampleScalars(), TScalars()}) {
        const auto copy = Read<TScalars>(Write(original));
        EXPECT_EQ(copy->I32, original.I32);
        EXPECT_EQ(copy->I64, original.I64);
        EXPECT_EQ(copy->F, original.F);
        EXPECT_EQ(copy->S, original.S);
        EXPECT_EQ(copy->C, original.C);
        EXPECT_EQ(copy->B, original.B);
        EXPECT_EQ(copy->E, original.E);
        EXPECT_TRUE(copy->Set == original.Set);
    }
}

TEST(Serial, OnlyPublicReadableMembersAreWritten) {
    TAccount account;
    account.SetName("n");
    account.SetAge(3);
    account.Tag()->Key = "k";
    // No private or protected field, no read-only scalar property ("Id"); the
    // read-only object property ("Tag") is written.
    EXPECT_EQ(Write(account), R"({"Name":"n","Age":3,"Tag":{"Key":"k","Value":""},"Items":[]})");

    // The member map shows what the writer visits. Its list holds the visible fields first, then
    // the visible properties.
    const TMemberMap& map = TTypeMapping::MapOfType(TypeOf<TAccount>());
    QStringList names;
    for (const TMemberMap& child : map.List)
        names.append(child.NodeName);
    EXPECT_EQ(names, QStringList({"Extra", "Name", "Age", "Tag", "Items"})); // fields, then properties
    EXPECT_EQ(map.NodeName, "TAccount");
    // Index 4 is Items, which is flagged as a list because its type has an adapter.
    EXPECT_TRUE(map.List.at(4).isList);
}

TEST(Serial, EscapesEveryCharacterOutsidePrintableAscii) {
    const struct {
        const char* text; // UTF-8
        const char* written;
    } cases[] = {
        {"plain ~ text/", R"(plain ~ text/)"},
        {"\xC3\xA9", R"(\u00e9)"},               // e acute
        {"\xE4\xB8\xAD", R"(\u4e2d)"},           // a CJK character
        {"\xF0\x9F\x98\x80", R"(\ud83d\ude00)"}, // outside the BMP: a surrogate pair
        {"\x7F", R"(\u007f)"},                   // DEL
        {"\xC2\x80\xC2\xA0", R"(\u0080\u00a0)"}, // C1 control, no-break space
        {"a\nb\tc\rd\be\ff", R"(a\u000ab\u0009c\u000dd\u0008e\u000cf)"},
        {"\x01\x1F", R"(\u0001\u001f)"},
        {"quote\" back\\", R"(quote\" back\\)"},
    };
    for (const auto& c : cases) {
        TText value;
        value.S = QString::fromUtf8(c.text);
        const QByteArray written = Write(value);
        EXPECT_EQ(written, QByteArray(R"({"S":")") + c.written + "\"}") << c.text;
        // Checks every byte of the output against the printable ASCII range.
        for (const char ch : written)
            EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << c.text;
        EXPECT_EQ(Read<TText>(written)->S, value.S) << c.text;
    }
    // Unescaped UTF-8 in a document reads as well.
    EXPECT_EQ(Read<TText>("{\"S\":\"\xE4\xB8\xAD\xC3\xA9\"}")->S, QString::fromUtf8("\xE4\xB8\xAD\xC3\xA9"));
}

TEST(Serial, RecordsDynamicArraysAndInheritedFields) {
    TShape shape;
    shape.Name = "tri";
    shape.Sides = 3;
    shape.Weights = {1, 2};
    shape.Corners = {{0, 0}, {5, 0}};
    shape.Rows = {{"a", "b"}, {}, {"c"}};
    // Own fields first, then inherited ones.
    const QByteArray written = Write(shape);
    // Records are nested objects, dynamic arrays are JSON arrays, and empty inner arrays are kept.
    EXPECT_EQ(written, R"({"Sides":3,"Origin":{"X":1,"Y":2},"Weights":[1,2],"Corners":[{"X":0,"Y":0},{"X":5,"Y":0}],)"
                       R"("Rows":[["a","b"],[],["c"]],"Name":"tri"})");
    const auto copy = Read<TShape>(written);
    EXPECT_EQ(copy->Name, "tri");
    EXPECT_EQ(copy->Sides, 3);
    EXPECT_EQ(copy->Origin, (TPoint{1, 2}));
    EXPECT_EQ(copy->Weights, shape.Weights);
    EXPECT_EQ(copy->Corners, shape.Corners);
    EXPECT_EQ(copy->Rows, shape.Rows);

    // Empty dynamic arrays are left out.
    EXPECT_EQ(Write(TShape()), R"({"Sides":0,"Origin":{"X":1,"Y":2},"Name":""})");
    // A record node replaces the record with a fresh value; without one it keeps the constructor's.
    EXPECT_EQ(Read<TShape>(R"({"Origin":{"X":7}})")->Origin, (TPoint{7, 0}));
    // The document has no Origin node, so the value set by the TShape constructor stays.
    EXPECT_EQ(Read<TShape>(R"({})")->Origin, (TPoint{1, 2}));
    // An array root.
    const std::vector<TPoint> points{{1, 2}, {3, 4}};
    // A vector at the root is written as a bare JSON array and read back the same way.
    EXPECT_EQ(Write(points), R"([{"X":1,"Y":2},{"X":3,"Y":4}])");
    EXPECT_EQ(*Read<std::vector<TPoint>>(Write(points)), points);
}

// Items are written as an array of objects. Reading calls Clear once, then Add once for each
// element in document order.
TEST(Serial, ListPropertyIsClearedThenAddedToItemByItem) {
    TAccount account;
    for (const char* key : {"k1", "k2"}) {
        auto pair = std::make_unique<TPair>();
        pair->Key = key;
        pair->Value = QString(key).toUpper();
        account.Items()->Add(std::move(pair));
    }
    const QByteArray written = Write(account);
    EXPECT_TRUE(written.contains(R"("Items":[{"Key":"k1","Value":"K1"},{"Key":"k2","Value":"K2"}])"))
        << written.constData();

    // The fresh account has an empty list, so its Calls record only what the read did.
    const auto copy = Read<TAccount>(written);
    EXPECT_EQ(copy->Items()->Calls, QStringList({"Clear", "Add k1", "Add k2"}));
    ASSERT_EQ(copy->Items()->Count(), 2);
    EXPECT_EQ(copy->Items()->Item(1).Value, "K2");
    // Without a node the list is left alone.
    EXPECT_TRUE(Read<TAccount>("{}")->Items()->Calls.isEmpty());
}

// Each case states whether Child gets created and which key it holds. The Live count also proves
// that a child dropped during reading is destroyed.
TEST(Serial, NullObjectMemberIsAbsentAndStaysNull) {
    THolder holder;
    holder.Name = "h";
    EXPECT_EQ(Write(holder), R"({"Name":"h"})");

    const struct {
        const char* document;
        bool childCreated;
        const char* key;
    } cases[] = {
        {R"({"Name":"h"})", false, ""},          {R"({"Child":{}})", false, ""}, // nothing read into it: dropped again
        {R"({"Child":{"Other":1}})", false, ""},                                 // no known member
        {R"({"Child":"text"})", false, ""},    // a node of another shape counts as absent
        {R"({"Child":{"Key":""}})", true, ""}, // an empty string is a value
        {R"({"Child":{"Key":"k"}})", true, "k"},
    };
    for (const auto& c : cases) {
        // Snapshot the count first; the inner scope destroys the read result before the count is
        // compared again.
        const int live = TPair::Live;
        {
            const auto read = Read<THolder>(c.document);
            ASSERT_EQ(read->Child != nullptr, c.childCreated) << c.document;
            if (read->Child) {
                EXPECT_EQ(read->Child->Key, c.key);
            }
        }
        EXPECT_EQ(TPair::Live, live) << c.document;
    }
}

// A "true" string in any case, or the JSON literal true, gives true, and "false" in the same forms
// gives false. Any other value leaves both members as they were: for "yes", Off stays false and On
// stays true.
TEST(Serial, BooleansReadByNameIgnoringCaseAndAsJsonLiterals) {
    const struct {
        const char* value; // for both members
        bool off;
        bool on;
    } cases[] = {
        {R"("True")", true, true},    {R"("true")", true, true},    {R"("tRUE")", true, true},
        {"true", true, true},         {R"("False")", false, false}, {"false", false, false},
        {R"("FALSE")", false, false}, {R"("yes")", false, true},    {"1", false, true},
        {"null", false, true},        {"{}", false, true},
    };
    for (const auto& c : cases) {
        const QByteArray document = QByteArray(R"({"Off":)") + c.value + R"(,"On":)" + c.value + "}";
        const auto read = Read<TSwitches>(document);
        EXPECT_EQ(read->Off, c.off) << document.constData();
        EXPECT_EQ(read->On, c.on) << document.constData();
    }
}

// A number must fit the target and have no fraction: 12.0 gives 12, while 12.5, 2^32 and 2^63 are
// ignored. Strings accept numbers and booleans as text but not null or arrays. A char takes the
// first character. Enum names ignore case, and set lists ignore spaces and brackets. Unknown
// members are skipped.
TEST(Serial, ScalarsOfAnotherTypeOrRangeKeepTheirValue) {
    // Starts from the constructor's values: what the document cannot give stays.
    const struct {
        const char* document;
        std::function<bool(const TScalars&)> check;
    } cases[] = {
        {R"({"I32":4294967296})", [](const TScalars& s) { return s.I32 == 0; }},
        {R"({"I32":"12"})", [](const TScalars& s) { return s.I32 == 0; }},
        {R"({"I32":12.0})", [](const TScalars& s) { return s.I32 == 12; }},
        {R"({"I32":12.5})", [](const TScalars& s) { return s.I32 == 0; }},
        {R"({"I32":-2147483648})", [](const TScalars& s) { return s.I32 == -2147483648; }},
        {R"({"I64":-9223372036854775808})", [](const TScalars& s) { return s.I64 == INT64_MIN; }},
        {R"({"I64":9223372036854775808})", [](const TScalars& s) { return s.I64 == 0; }},
        {R"({"F":3})", [](const TScalars& s) { return s.F == 3.0; }},
        {R"({"F":"3"})", [](const TScalars& s) { return s.F == 0.0; }},
        {R"({"S":12})", [](const TScalars& s) { return s.S == "12"; }},
        {R"({"S":true})", [](const TScalars& s) { return s.S == "true"; }},
        {R"({"S":null})", [](const TScalars& s) { return s.S.isNull(); }},
        {R"({"S":[1]})", [](const TScalars& s) { return s.S.isNull(); }},
        {R"({"C":"xy"})", [](const TScalars& s) { return s.C == QChar('x'); }},
        {R"({"C":""})", [](const TScalars& s) { return s.C.isNull(); }},
        {R"({"E":"CLGREEN"})", [](const TScalars& s) { return s.E == TColor::clGreen; }},
        {R"({"E":"clPurple"})", [](const TScalars& s) { return s.E == TColor::clRed; }},
        {R"({"E":1})", [](const TScalars& s) { return s.E == TColor::clRed; }},
        {R"({"Set":"[ clGreen , CLRED ]"})",
         [](const TScalars& s) {
             return s.Set == TSet<TColor>{TColor::clRed, TColor::clGreen};
         }},
        {R"({"Set":"clBlue"})", [](const TScalars& s) { return s.Set == TSet<TColor>{TColor::clBlue}; }},
        {R"({"Set":"[clPurple]"})", [](const TScalars& s) { return s.Set == TSet<TColor>(); }},
        {R"({"Unknown":1,"S":"x"})", [](const TScalars& s) { return s.S == "x"; }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.check(*Read<TScalars>(c.document))) << c.document;
}

// ---------------------------------------------------------------- failures

TEST(Serial, BrokenDocumentsRaiseAndLeaveNothingBehind) {
    // A 100000-deep array must be rejected by raising the error, like any other broken document.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']'); // a deep array, not an object
    const char* documents[] = {
        "",
        "not json",
        deep.c_str(),
        R"({"Name":"n","Items":[{"Key":"a"})", // truncated
        R"({'Name':'n'})",
        R"({"Name":"n"} trailing)",
        "[]", // not an object
        "5",
        "null",
        R"({"Name":"n","Items":[{"Key":"a"},{"Key":"b"}],"Extra":1})", // fails after the list was read
    };
    for (const char* document : documents) {
        // Asserting before each case stops the loop at the first leak instead of letting it spoil
        // the counts for every later case.
        ASSERT_EQ(TAccount::Live, 0);
        ASSERT_EQ(TPair::Live, 0);
        std::unique_ptr<TAccount> result;
        // When Read throws, the assignment never happens, so result must still be null.
        EXPECT_THROW(result = Read<TAccount>(document), EXmlSerializationError) << document;
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(TAccount::Live, 0) << document;
        EXPECT_EQ(TPair::Live, 0) << document;
    }
    EXPECT_EQ(ErrorOf([] { Read<TAccount>("not json"); }), "Document has no root element to Deserialize");
}

TEST(Serial, ErrorMessages) {
    const auto accountWith = [](QVariant extra) {
        TAccount account;
        account.Extra = std::move(extra);
        return Write(account);
    };
    const auto holderWith = [](std::function<void()> onChange) {
        THolder holder;
        holder.OnChange = std::move(onChange);
        return Write(holder);
    };
    // An unassigned method reference or variant is empty and not written.
    EXPECT_EQ(holderWith(nullptr), R"({"Name":""})");
    // An empty variant leaves no Extra key in the output.
    EXPECT_FALSE(accountWith(QVariant()).contains("Extra"));
    // A member that is absent is not read; one that is present cannot be.
    EXPECT_EQ(Read<THolder>(R"({"Name":"x"})")->Name, "x");

    const struct {
        std::function<void()> f;
        const char* message;
    } cases[] = {
        {[&] { accountWith(QVariant(1)); }, "Type not Supported, yet...tkVariant"},
        {[&] { holderWith([] {}); }, "Type not Supported, yet...tkMethod"},
        {[] { Read<TAccount>(R"({"Extra":1})"); }, "Type not Supported, yet..."},
        {[] { Read<THolder>(R"({"OnChange":null})"); }, "Type not Supported, yet..."},
        {[] { Read<qint32>("{}"); }, "Expecting a structured type to Deserialize"},
        {[] { Read<QString>("{}"); }, "Expecting a structured type to Deserialize"},
        {[] { Read<TColor>(R"("clRed")"); }, "Expecting a structured type to Deserialize"},
        {[] { Read<std::vector<TPoint>>("{}"); }, "Document has no root element to Deserialize"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.f), c.message);
}

TEST(Serial, HelperErrorMessages) {
    TShape shape;
    const TValue shapeValue = TValue::FromInstance(&shape);
    TTypeInfo noMoveNext = TypeOf<std::vector<qint32>>();
    // The first TEnumerator member is the MoveNext callable and the second is Current; here
    // MoveNext is null.
    noMoveNext.List->GetEnumerator = [](void*) { return TEnumerator{nullptr, [] { return TValue(); }}; };
    TTypeInfo noCurrent = TypeOf<std::vector<qint32>>();
    // Here Current is null while MoveNext is present.
    noCurrent.List->GetEnumerator = [](void*) { return TEnumerator{[] { return false; }, nullptr}; };
    TTypeInfo noAdd = TypeOf<TRecordingList>();
    noAdd.List->Add = nullptr;
    // Both the Add callable and its parameter list are removed, so no Add method is found at all.
    noAdd.List->AddParams.clear();
    TTypeInfo twoParameterAdd = TypeOf<TRecordingList>();
    // A second parameter makes Add take two arguments, which AddItem refuses and IsListType
    // rejects.
    twoParameterAdd.List->AddParams.push_back(&TypeOf<QString>());
    TMemberInfo method;
    method.Name = "Run";
    method.Kind = mkMethod;
    std::vector<qint32> numbers;
    const auto ignore = [](const TValue&) {};

    const struct {
        std::function<void()> f;
        const char* message;
    } cases[] = {
        {[&] { EnumerateItems(TValue(), TypeOf<std::vector<qint32>>(), ignore); },
         "Value Specified is Empty, DoGetEnumerator requires an assigned TValue"},
        {[&] { EnumerateItems(TValue::FromInteger(5), TypeOf<std::vector<qint32>>(), ignore); },
         "No Enumerator Adapter avalable for Value Specified: 5"},
        {[&] { EnumerateItems(shapeValue, TypeOf<TShape>(), ignore); },
         "No Enumerator Adapter avalable for Value Type Specified: TShape"},
        {[&] { EnumerateItems(TValue::FromInstance(&numbers), noMoveNext, ignore); },
         "GetEnumerator did not return a method named MoveNext"},
        {[&] { EnumerateItems(TValue::FromInstance(&numbers), noCurrent, ignore); },
         "GetEnumerator did not return a property named Current"},
        {[&] { AddItem(&shape, noAdd, TValue()); }, "Expected Add Method not found"},
        {[&] { AddItem(&shape, twoParameterAdd, TValue()); }, "Add Method with only one Parameter expected"},
        {[&] { AddItem(&shape, TypeOf<TPoint>(), TValue::FromInteger(1)); }, "Unsupported TValue type: TPoint"},
        {[&] { GetMemberValue(nullptr, &shape); }, "Expecting Property or Field"},
        {[&] { SetMemberValue(&method, &shape, TValue()); }, "Expecting Property or Field, found: Run"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.f), c.message);

    // A class whose Add does not take exactly one parameter is no list.
    EXPECT_TRUE(IsListType(TypeOf<TRecordingList>()));
    // The two-parameter Add and the missing Add both make the type count as no list.
    EXPECT_FALSE(IsListType(twoParameterAdd));
    EXPECT_FALSE(IsListType(noAdd));
}

// ---------------------------------------------------------------- odds and ends

TEST(Serial, StreamsCreationAndNames) {
    // Serialize gives a stream at its start; Deserialize reads from the start
    // whatever the position.
    TJsonSerializer<TScalars> serializer;
    // After readAll the stream is at its end, yet Deserialize still reads the whole document from
    // the start.
    const auto stream = serializer.Serialize(SampleScalars());
    EXPECT_EQ(stream->pos(), 0);
    EXPECT_FALSE(stream->readAll().isEmpty());
    EXPECT_EQ(serializer.Deserialize(*stream)->S, "s");

    // New instances come from the registered constructor.
    EXPECT_EQ(Read<TMade>("{}")->Origin, "registered constructor");

    // Both '<' and '>' become '.', so "TList<TPair>" becomes "TList.TPair.".
    EXPECT_EQ(TTypeMapping::XmlSafeName("TList<TPair>"), "TList.TPair.");
    EXPECT_EQ(TTypeMapping::MapOfType(TypeOf<TRecordingList>()).NodeName, "TList.TPair.");
    // Each list element uses the node name "item".
    EXPECT_EQ(TTypeMapping::MapOfType(TypeOf<TRecordingList>()).ItemNodeName, "item");
}
