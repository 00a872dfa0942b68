// The model's records to and from JSON. A member that has its default value is not written.
#pragma once

#include "core/Text.h"
#include "sim/model/Field.h"

#include <stdexcept>
#include <utility>

namespace sim {

/// A value that does not fit the model; what() says where it stands.
class BadValue : public std::runtime_error {
public:
    explicit BadValue(const std::string& problem) : BadValue("", problem) {}

    BadValue Under(const std::string& key) const
    {
        return {key + (where_.empty() || where_.starts_with('[') ? "" : ".") + where_, problem_};
    }

private:
    BadValue(const std::string& where, const std::string& problem)
        : runtime_error(where.empty() ? problem : where + ": " + problem), where_(where), problem_(problem)
    {}

    std::string where_;
    std::string problem_;
};

template <typename T>
concept IsRecord = requires
{
    T::Fields();
};
template <typename T>
concept IsMap = requires
{
    typename T::mapped_type;
};
template <typename T>
concept IsOptional = std::is_same_v<T, std::optional<typename T::value_type>>;
template <typename T>
concept IsPlain = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, Json::Value>;

template <typename T>
Json::Value Encode(const T& value)
{
    if constexpr (IsPlain<T>) {
        return value;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<int>(value);
    } else if constexpr (IsOptional<T>) {
        return value ? Encode(*value) : Json::Value();
    } else if constexpr (IsRecord<T>) {
        static const T blank{};
        Json::Value object(Json::objectValue);
        const auto write = [&](const auto& field) {
            Json::Value member = Encode(value.*field.member);
            if (member != Encode(blank.*field.member)) {
                object[field.key] = std::move(member);
            }
        };
        std::apply([&](const auto&... fields) { (write(fields), ...); }, T::Fields());
        return object;
    } else if constexpr (IsMap<T>) {
        Json::Value object(Json::objectValue);
        for (const auto& [key, item] : value) {
            object[key] = Encode(item);
        }
        return object;
    } else {
        Json::Value array(Json::arrayValue);
        for (const auto& item : value) {
            array.append(Encode(item));
        }
        return array;
    }
}

inline void Require(bool condition, const char* problem)
{
    if (!condition) {
        throw BadValue(problem);
    }
}

template <typename T>
void Decode(const Json::Value& json, T& value);

template <typename T>
void DecodeMember(const std::string& key, const Json::Value& json, T& owner)
{
    try {
        if constexpr (IsMap<T>) {
            Decode(json, owner[key]);
        } else {
            const auto read = [&](const auto& field) {
                return key == field.key && (Decode(json, owner.*field.member), true);
            };
            Require(std::apply([&](const auto&... fields) { return (read(fields) || ...); }, T::Fields()),
                    "no such key");
        }
    } catch (const BadValue& error) {
        throw error.Under(key);
    }
}

/// Throws BadValue.
template <typename T>
void Decode(const Json::Value& json, T& value)
{
    if constexpr (std::is_same_v<T, Json::Value>) {
        value = json;
    } else if constexpr (std::is_same_v<T, std::string>) {
        Require(json.isString(), "must be a text");
        value = json.asString();
    } else if constexpr (std::is_same_v<T, bool>) {
        Require(json.isBool(), "must be true or false");
        value = json.asBool();
    } else if constexpr (std::is_arithmetic_v<T>) {
        Require(json.is<T>(), "must be a number in range");
        value = json.as<T>();
    } else if constexpr (std::is_enum_v<T>) {
        Require(json.isInt(), "must be a number in range");
        value = static_cast<T>(json.asInt());
    } else if constexpr (IsOptional<T>) {
        json.isNull() ? value.reset() : Decode(json, value.emplace());
    } else if constexpr (IsRecord<T> || IsMap<T>) {
        Require(json.isObject(), "must be an object");
        for (auto member = json.begin(); member != json.end(); ++member) {
            DecodeMember(member.name(), *member, value);
        }
    } else {
        Require(json.isArray(), "must be an array");
        value.clear();
        value.reserve(json.size());
        for (const auto& item : json) {
            try {
                Decode(item, value.emplace_back());
            } catch (const BadValue& error) {
                throw error.Under('[' + std::to_string(value.size() - 1) + ']');
            }
        }
    }
}

} // namespace sim
