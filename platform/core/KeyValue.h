// Files of key="value" lines, which "[name]" lines may group into sections.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using KeyValues = std::map<std::string, std::string>;

/// Takes the blanks, then a pair of double quotes, off a value.
std::string Unquote(std::string_view value);
/// The first value of the key, in whatever section.
std::optional<std::string> ReadKey(std::string_view path, std::string_view key);
/// Sets the key, or removes it when there is no value. False for what a line cannot hold.
bool WriteKey(std::string_view path, const std::string& key, const std::optional<std::string>& value);
std::optional<KeyValues> ReadSection(std::string_view path, const std::string& section);
/// Sets the given keys of a section and leaves its other keys alone, unless `replace` drops them.
bool WriteSection(std::string_view path, const std::string& section, const KeyValues& values,
                  bool replace = false);
/// Whether the model's configuration says "yes" to the key.
bool Supports(std::string_view key);

} // namespace platform
