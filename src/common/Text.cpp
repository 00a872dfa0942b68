#include "common/Text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <json/json.h>

namespace KOVA {

std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text(std::max(std::vsnprintf(nullptr, 0, format, arguments), 0), '\0');
    va_end(arguments);
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

std::string JsonText(const Json::Value& value)
{
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

std::optional<Json::Value> ParseJson(const std::string& text)
{
    try {
        Json::Value value;
        return Json::Reader().parse(text, value, false) ? std::optional(value) : std::nullopt;
    } catch (const Json::Exception&) {
        return std::nullopt; // nested too deeply
    }
}

int LeadingInt(const char* text)
{
    constexpr int kDecimal = 10;
    return static_cast<int>(std::clamp<long>(std::strtol(text, nullptr, kDecimal), INT_MIN, INT_MAX));
}

std::string_view Cut(std::string_view text, size_t bytes)
{
    const auto continuesACharacter = [](unsigned char byte) { return (byte & 0xc0U) == 0x80U; };
    while (bytes > 0 && bytes < text.size() && continuesACharacter(text[bytes])) {
        --bytes;
    }
    return text.substr(0, bytes);
}

bool IsPlainName(std::string_view text, std::string_view also)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               also.find(c) != std::string_view::npos;
    });
}

std::optional<std::string> DiskName(std::string_view device)
{
    constexpr std::string_view kPrefix = "/dev/";
    if (!device.starts_with(kPrefix) || !IsPlainName(device.substr(kPrefix.size()))) {
        return std::nullopt;
    }
    return std::string(device.substr(kPrefix.size()));
}

} // namespace KOVA
