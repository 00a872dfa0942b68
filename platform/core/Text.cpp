#include "core/Text.h"

#include <algorithm>
#include <json/json.h>
#include <memory>
#include <stdexcept>
#include <sys/random.h>

namespace platform {

std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator)
{
    std::string joined;
    for (const auto& item : items) {
        joined.append(&item == items.data() ? "" : separator).append(item);
    }
    return joined;
}

bool IsName(std::string_view text, std::string_view also)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return std::isalnum(c) != 0 || also.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string Cut(std::string_view text, size_t bytes)
{
    while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xc0U) == 0x80U) {
        --bytes;
    }
    return std::string(text.substr(0, bytes));
}

bool CopyOut(std::string_view text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[Cut(text, size - 1).copy(buffer, size - 1)] = '\0';
    return text.size() < size;
}

std::string RandomHex(size_t digits)
{
    std::string text(digits, '\0');
    if (getrandom(text.data(), digits, 0) != static_cast<ssize_t>(digits)) {
        throw std::runtime_error("no random numbers to be had");
    }
    for (char& digit : text) {
        digit = "0123456789abcdef"[static_cast<unsigned char>(digit) % 16];
    }
    return text;
}

std::string RandomUuid()
{
    return Join({RandomHex(8), RandomHex(4), RandomHex(4), RandomHex(4), RandomHex(12)}, "-");
}

std::string JsonText(const Json::Value& value, bool indented)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indented ? "  " : "";
    builder["commentStyle"] = "None";
    builder["enableYAMLCompatibility"] = indented;
    builder["precision"] = 15;
    return Json::writeString(builder, value);
}

Json::Value ParseJson(std::string_view text)
{
    static const std::unique_ptr<Json::CharReader> reader([] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder["strictRoot"] = false;
        builder["rejectDupKeys"] = false;
        builder["stackLimit"] = kMaxJsonDepth;
        return builder.newCharReader();
    }());
    Json::Value value;
    std::string errors;
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            return value;
        }
    } catch (const Json::Exception&) {
        throw std::runtime_error("JSON nested too deeply");
    }
    // The reader reports "* Line 1, Column 2" and, indented on the next line, what is wrong there.
    auto lines = Split(errors, '\n');
    lines.resize(2, "  ");
    throw std::runtime_error("broken JSON at " + lines[0].substr(2) + ":" + lines[1].substr(1));
}

const Json::Value& Member(const Json::Value& object, std::string_view key)
{
    const Json::Value* member =
        object.isObject() ? object.find(key.data(), key.data() + key.size()) : nullptr;
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

std::optional<std::string> AsText(const Json::Value& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    std::string text = value.asString();
    return text.find('\0') == std::string::npos ? std::optional(std::move(text)) : std::nullopt;
}

} // namespace platform
