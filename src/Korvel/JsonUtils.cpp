/*
 * Reads typed values out of a JSON object by key: each reader finds the key through Member and,
 * when the input is not an object, the key is absent or the value has another type, returns its
 * type's empty value instead of throwing.
 */
#include "Korvel/JsonUtils.h"

namespace Korvel {

namespace {

const TJson* Member(const TJson& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

QString JsonString(const TJson& object, const char* key) {
    const TJson* value = Member(object, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

qint64 JsonInt64(const TJson& object, const char* key) {
    const TJson* value = Member(object, key);
    if (!value)
        return 0;
    if (value->is_number_integer())
        return value->get<qint64>();
    // A float is truncated toward zero, so 2.9 reads as 2 and -2.9 as -2.
    if (value->is_number_float()) {
        // Converting a number outside qint64 is undefined; it reads as 0.
        const double number = value->get<double>();
        return number >= -9223372036854775808.0 && number < 9223372036854775808.0 ? qint64(number) : 0;
    }
    if (value->is_string()) {
        bool ok = false;
        // Surrounding spaces are ignored, so " 42 " reads as 42, while "4.5" or "12abc" fails and
        // reads as 0.
        const qint64 number = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

bool JsonBool(const TJson& object, const char* key) {
    const TJson* value = Member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

const TJson& JsonArray(const TJson& object, const char* key) {
    // The fallback is returned by reference, so it must outlive every call, as a function-local
    // static does.
    static const TJson empty = TJson::array();
    const TJson* value = Member(object, key);
    return value && value->is_array() ? *value : empty;
}

const TJson& JsonObject(const TJson& object, const char* key) {
    static const TJson empty = TJson::object();
    const TJson* value = Member(object, key);
    return value && value->is_object() ? *value : empty;
}

} // namespace Korvel
