// Small helpers for texts, JSON texts among them.
#pragma once

#include <charconv>
#include <json/value.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A C string that may be null.
inline std::string OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

/// The pieces between the separators, without the empty ones.
std::vector<std::string> Split(std::string_view text, char separator);
std::string Join(const std::vector<std::string>& items, std::string_view separator);
/// Not empty, and nothing but ASCII letters, digits and the characters of `also`.
bool IsName(std::string_view text, std::string_view also = {});
/// At most `bytes` bytes of UTF-8, cut between characters.
std::string Cut(std::string_view text, size_t bytes);
/// Fills a caller's buffer. False when the text had to be cut.
bool CopyOut(std::string_view text, char* buffer, size_t size);
std::string RandomHex(size_t digits);
std::string RandomUuid();

/// The number, when the whole text is a decimal number that fits the type.
template <typename Number>
std::optional<Number> ToNumber(std::string_view text)
{
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
}

/// ParseJson refuses what is nested deeper.
constexpr int kMaxJsonDepth = 200;

/// One line unless `indented`.
std::string JsonText(const Json::Value& value, bool indented = false);
/// Throws std::runtime_error with a reason of one line.
Json::Value ParseJson(std::string_view text);
/// A member of what may not be an object at all; null when there is none.
const Json::Value& Member(const Json::Value& object, std::string_view key);
/// The value, when it is a text that holds no NUL.
std::optional<std::string> AsText(const Json::Value& value);

template <typename Range>
Json::Value JsonArray(const Range& items)
{
    Json::Value array(Json::arrayValue);
    for (const auto& item : items) {
        array.append(item);
    }
    return array;
}

} // namespace platform
