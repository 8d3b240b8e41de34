/*
 * Implements the serialiser's node interface over an nlohmann ordered_json tree kept in FRootJson.
 * Writing starts with NewDocument; the Create*Node and Put* calls then attach children to their
 * parent through AddNode, and SaveDocument renders the tree with AppendValue and AppendString into
 * a read-only buffer. Reading starts with LoadDocument, which parses without exceptions and
 * records in FHasRoot whether parsing worked. GetRoot, GetChild and GetItem then walk the tree,
 * and the Take* methods return an empty TValue for a missing node or a node of another type.
 * CheckPrecondition guards every call that needs an object or array node.
 */
#include "Korvel/Serial/Json.h"

#include <QBuffer>
#include <cmath>
#include <limits>

namespace Korvel {

namespace {

using TJson = nlohmann::ordered_json;

void AppendString(const std::string& utf8, QByteArray& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : QString::fromStdString(utf8)) {
        const char16_t unit = ch.unicode();
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += char(unit);
        } else if (unit < 0x20 || unit > 0x7E) {
            out += "\\u";
            // The four nibbles are written from high to low: U+00E9 gives 0, 0, e, 9.
            out += hex[(unit >> 12) & 0xF];
            out += hex[(unit >> 8) & 0xF];
            out += hex[(unit >> 4) & 0xF];
            out += hex[unit & 0xF];
        } else {
            out += char(unit);
        }
    }
    out += '"';
}

// Writes the value recursively with no whitespace: a comma goes before every item except the
// first, and object members come out in the tree's insertion order.
void AppendValue(const TJson& value, QByteArray& out) {
    switch (value.type()) {
    case TJson::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            AppendString(it.key(), out);
            out += ':';
            AppendValue(it.value(), out);
        }
        out += '}';
        break;
    }
    case TJson::value_t::array: {
        out += '[';
        bool first = true;
        for (const TJson& item : value) {
            if (!first)
                out += ',';
            first = false;
            AppendValue(item, out);
        }
        out += ']';
        break;
    }
    case TJson::value_t::string:
        AppendString(value.get_ref<const std::string&>(), out);
        break;
    default: // numbers, true, false, null (not finite floats become null)
        // Scalars use the library's own dump, so numbers keep nlohmann's formatting.
        out += QByteArray::fromStdString(value.dump());
        break;
    }
}

} // namespace

TJsonSerializerBase::TJsonSerializerBase(const TTypeInfo& rootType) : TAbstractSerializer(rootType) {}

QByteArray TJsonSerializerBase::JsonText(const TJson& value) {
    QByteArray out;
    AppendValue(value, out);
    return out;
}

// Replaces any earlier tree, including one left by a failed parse, and marks the root as present.
void TJsonSerializerBase::NewDocument(bool asArray) {
    FRootJson = asArray ? TJson::array() : TJson::object();
    FHasRoot = true;
}

// The name is ignored; after text that did not parse there is no root, and callers get nullptr.
TJsonSerializerBase::TJson* TJsonSerializerBase::GetRoot(const QString&) {
    return FHasRoot ? &FRootJson : nullptr;
}

int TJsonSerializerBase::GetCount(TJson* arrayNode) {
    CheckPrecondition(arrayNode && arrayNode->is_array(), "GetCount of an array node");
    // Clamped to the int maximum so that a larger array cannot overflow the int count.
    return int(std::min<size_t>(arrayNode->size(), size_t(std::numeric_limits<int>::max())));
}

TJsonSerializerBase::TJson* TJsonSerializerBase::GetItem(TJson* arrayNode, int index) {
    CheckPrecondition(arrayNode && arrayNode->is_array(), "GetItem of an array node");
    CheckPrecondition(index >= 0 && size_t(index) < arrayNode->size(), "GetItem within the array");
    return &(*arrayNode)[size_t(index)];
}

TJsonSerializerBase::TJson* TJsonSerializerBase::GetChild(TJson* node, const QString& name) {
    CheckPrecondition(node && node->is_object(), "GetChild of an object node");
    // Members are looked up by the name's UTF-8 bytes; a missing member gives nullptr rather than
    // a failed precondition.
    const auto it = node->find(name.toStdString());
    return it == node->end() ? nullptr : &*it;
}

bool TJsonSerializerBase::IsObjectNode(TJson* node) {
    return node && node->is_object();
}

bool TJsonSerializerBase::IsArrayNode(TJson* node) {
    return node && node->is_array();
}

// In an array parent the name is ignored. In an object parent, operator[] creates the member or
// reuses one with the same name, so a repeated name overwrites the value and keeps the member's
// first position.
TJsonSerializerBase::TJson* TJsonSerializerBase::AddNode(TJson* parent, const QString& name, TJson value) {
    CheckPrecondition(parent && (parent->is_object() || parent->is_array()), "a parent node");
    if (parent->is_array()) {
        parent->push_back(std::move(value));
        return &parent->back();
    }
    TJson& member = (*parent)[name.toStdString()];
    member = std::move(value);
    return &member;
}

TJsonSerializerBase::TJson* TJsonSerializerBase::CreateObjectNode(TJson* parent, const QString& name) {
    return AddNode(parent, name, TJson::object());
}

TJsonSerializerBase::TJson* TJsonSerializerBase::CreateArrayNode(TJson* parent, const QString& name) {
    return AddNode(parent, name, TJson::array());
}

void TJsonSerializerBase::PutInteger(TJson* parent, const QString& name, qint64 value) {
    AddNode(parent, name, TJson(std::int64_t(value)));
}

void TJsonSerializerBase::PutFloat(TJson* parent, const QString& name, double value) {
    AddNode(parent, name, TJson(value));
}

void TJsonSerializerBase::PutString(TJson* parent, const QString& name, const QString& value) {
    AddNode(parent, name, TJson(value.toStdString()));
}

// A non-negative index selects an array item, and one past the end gives nullptr instead of the
// failed check that GetItem makes; a negative index selects the member by name.
const TJson* TJsonSerializerBase::Value(TJson* node, const QString& name, int index) {
    if (index >= 0) {
        CheckPrecondition(node && node->is_array(), "an array node");
        return size_t(index) < node->size() ? &(*node)[size_t(index)] : nullptr;
    }
    return GetChild(node, name);
}

TValue TJsonSerializerBase::TakeInteger(TJson* node, const QString& name, int index) {
    const TJson* value = Value(node, name, index);
    if (!value)
        return TValue();
    // Unsigned numbers above the qint64 maximum give an empty value instead of wrapping round.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number <= std::uint64_t(std::numeric_limits<qint64>::max()) ? TValue::FromInteger(qint64(number))
                                                                           : TValue();
    }
    if (value->is_number_integer())
        return TValue::FromInteger(value->get<std::int64_t>());
    if (value->is_number_float()) {
        // A whole number written with a fraction or an exponent.
        const double number = value->get<double>();
        // Only whole numbers in [-2^63, 2^63) are taken, for example 3.0 gives 3 and 1e3 gives
        // 1000, while 2.5 is empty. The upper bound is exclusive because 2^63 is an exact double
        // but does not fit in qint64.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return TValue::FromInteger(qint64(number));
    }
    return TValue();
}

TValue TJsonSerializerBase::TakeFloat(TJson* node, const QString& name, int index) {
    const TJson* value = Value(node, name, index);
    // Any JSON number is accepted; integers are converted to double.
    return value && value->is_number() ? TValue::FromFloat(value->get<double>()) : TValue();
}

TValue TJsonSerializerBase::TakeString(TJson* node, const QString& name, int index) {
    const TJson* value = Value(node, name, index);
    if (!value)
        return TValue();
    if (value->is_string())
        return TValue::FromString(QString::fromStdString(value->get_ref<const std::string&>()));
    // Numbers and booleans become their JSON text, so true gives "true" and 12 gives "12"; null,
    // objects and arrays give an empty value.
    if (value->is_number() || value->is_boolean())
        return TValue::FromString(QString::fromStdString(value->dump()));
    return TValue();
}

void TJsonSerializerBase::LoadDocument(QIODevice& stream) {
    // A stream that is not open is opened for reading, and a seekable one is rewound, so the whole
    // document is read even when the stream was written or read before.
    if (!stream.isOpen())
        stream.open(QIODevice::ReadOnly);
    if (!stream.isSequential())
        stream.seek(0);
    // Decoding first turns malformed UTF-8 into replacement characters.
    const std::string text = QString::fromUtf8(stream.readAll()).toStdString();
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, and
    // that is what clears FHasRoot.
    FRootJson = TJson::parse(text, nullptr, /*allow_exceptions*/ false);
    FHasRoot = !FRootJson.is_discarded();
}

std::unique_ptr<QIODevice> TJsonSerializerBase::SaveDocument() {
    auto stream = std::make_unique<QBuffer>();
    stream->setData(JsonText(FRootJson));
    // Opened read-only, so the caller reads from the start of the rendered text.
    stream->open(QIODevice::ReadOnly);
    return stream;
}

} // namespace Korvel
