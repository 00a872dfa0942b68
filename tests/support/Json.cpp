/*
 * Parses and prints JSON for the tests, and builds or searches values without changing the ones
 * passed in.
 */
#include "support/Json.h"

#include <memory>

namespace support {

Json::Value J(const std::string& text)
{
    // A reader keeps its state between texts, so each thread has its own.
    static thread_local const std::unique_ptr<Json::CharReader> reader(
        Json::CharReaderBuilder().newCharReader());
    Json::Value value;
    if (std::string errors; !reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        throw std::runtime_error(errors);
    }
    return value;
}

std::string Text(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // No indentation puts the whole value on one line.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Delegating to the default constructor makes an empty list an empty object, not null.
Object::Object(std::initializer_list<std::pair<const char*, Json::Value>> members) : Object()
{
    for (const auto& [key, value] : members) {
        (*this)[key] = value;
    }
}

// Replaces top-level members whole: {"a":{"x":1}} with {"a":{"y":2}} gives {"a":{"y":2}}.
Object Object::With(const Object& changes) const
{
    Object changed = *this;
    for (const auto& key : changes.getMemberNames()) {
        changed[key] = changes[key];
    }
    return changed;
}

Object Object::Without(const char* key) const
{
    Object changed = *this;
    changed.removeMember(key);
    return changed;
}

// Equality includes the JSON type, so 1 does not match "1". An entry without the key reads as null
// there.
Json::Value Entry(const Json::Value& array, const char* key, const Json::Value& value)
{
    for (const auto& entry : array) {
        if (entry[key] == value) {
            return entry;
        }
    }
    return {};
}

// Keeps the array's order. Numbers become text, a missing member becomes "", and a nested array or
// object makes `asString` throw.
std::vector<std::string> Column(const Json::Value& array, const char* key)
{
    std::vector<std::string> column;
    for (const auto& entry : array) {
        column.push_back(entry[key].asString());
    }
    return column;
}

} // namespace support

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// `Value`.
void Json::PrintTo(const Value& value, std::ostream* out)
{
    *out << support::Text(value);
}
