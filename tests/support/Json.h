// JSON written briefly.
#pragma once

#include <json/json.h>
#include <string>
#include <vector>

namespace support {

/// Throws for a text that is not JSON.
Json::Value J(const std::string& text);
std::string Text(const Json::Value& value);

/// An object written as {{"key", value}, ...}.
struct Object : Json::Value {
    Object() : Json::Value(Json::objectValue) {}
    Object(const Json::Value& value) : Json::Value(value) {}
    Object(std::initializer_list<std::pair<const char*, Json::Value>> members);

    /// A copy with these members added or replaced.
    Object With(const Object& changes) const;
    Object Without(const char* key) const;
};

/// An array of the given values.
template <typename... Values>
Json::Value Ids(const Values&... values)
{
    Json::Value array(Json::arrayValue);
    (array.append(values), ...);
    return array;
}

/// The array's first entry with that value under `key`; null when there is none.
Json::Value Entry(const Json::Value& array, const char* key, const Json::Value& value);
/// What the array's entries have under `key`, as texts.
std::vector<std::string> Column(const Json::Value& array, const char* key);

} // namespace support

namespace Json {

void PrintTo(const Value& value, std::ostream* out);

} // namespace Json
