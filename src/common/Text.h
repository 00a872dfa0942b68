// Texts on their way into fixed fields, paths and logs.
#pragma once

#include <json/value.h>
#include <optional>
#include <string>
#include <string_view>

namespace KOVA {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Compact JSON on one line.
std::string JsonText(const Json::Value& value);
/// Nothing for a text that is not JSON.
std::optional<Json::Value> ParseJson(const std::string& text);

/// The decimal number that the text starts with, or 0. One beyond an int stays beyond every id, where a cast
/// would make it another object's.
int LeadingInt(const char* text);

/// At most `bytes` bytes of UTF-8, cut between characters.
std::string_view Cut(std::string_view text, size_t bytes);

/// Free text: what does not fit is cut.
template <size_t Size>
void CopyText(char (&field)[Size], std::string_view text)
{
    field[Cut(text, Size - 1).copy(field, Size - 1)] = '\0';
}

/// A device, path or id: a cut name is another object's name, so one that does not fit is refused.
template <size_t Size>
[[nodiscard]] bool CopyName(char (&field)[Size], std::string_view name)
{
    CopyText(field, name.size() < Size ? name : "");
    return name.size() < Size;
}

/// Not empty, and nothing but ASCII letters, digits and the characters of `also`.
bool IsPlainName(std::string_view text, std::string_view also = {});
/// "sda" for "/dev/sda". Nothing unless the device is "/dev/" and a name of letters and digits, which is what
/// makes it safe in a path, a pattern or a program's arguments.
std::optional<std::string> DiskName(std::string_view device);

} // namespace KOVA
