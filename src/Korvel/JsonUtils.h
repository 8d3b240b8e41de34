#pragma once
// Reading the service's JSON: a key that is absent, or holds a value of
// another type, reads as the empty value of the type asked for.

#include <QString>
#include <nlohmann/json.hpp>

namespace Korvel {

using TJson = nlohmann::ordered_json;

QString JsonString(const TJson& object, const char* key);
qint64 JsonInt64(const TJson& object, const char* key); // also a number written as text
bool JsonBool(const TJson& object, const char* key);
const TJson& JsonArray(const TJson& object, const char* key);
const TJson& JsonObject(const TJson& object, const char* key);

} // namespace Korvel
