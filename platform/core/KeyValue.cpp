#include "core/KeyValue.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Lists.h"
#include "kova/conf.h"

#include <algorithm>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>

using namespace platform;

namespace {

constexpr const char* kEditLock = "/run/lock/key-value.lock";

std::string_view Trim(std::string_view text)
{
    constexpr const char* kBlanks = " \t\r";
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

/// Empty for a line that sets nothing.
std::string_view KeyOf(std::string_view line)
{
    const size_t equals = line.find('=');
    return equals == std::string_view::npos || line.starts_with('#') ? "" : Trim(line.substr(0, equals));
}

std::string ValueOf(std::string_view line)
{
    return Unquote(line.substr(line.find('=') + 1));
}

bool FitsALine(const std::string& key, const std::string& value)
{
    return !key.empty() && key.find_first_of("=\n") == std::string::npos && !key.starts_with('[') &&
           value.find('\n') == std::string::npos;
}

std::string Line(const std::string& key, const std::string& value)
{
    return key + "=\"" + value + '"';
}

Texts ReadLines(std::string_view path)
{
    return Split(ReadFile(path).value_or(""), '\n');
}

bool WriteLines(std::string_view path, const Texts& lines)
{
    return WriteFile(path, lines.empty() ? "" : Join(lines, "\n") + '\n');
}

/// The section's heading and the end of its lines; both at the end when there is no such section.
std::pair<Texts::iterator, Texts::iterator> FindSection(Texts& lines, const std::string& section)
{
    const auto heading = std::find(lines.begin(), lines.end(), '[' + section + ']');
    const auto isHeading = [](const std::string& line) { return line.starts_with('['); };
    return {heading, heading == lines.end() ? heading : std::find_if(heading + 1, lines.end(), isHeading)};
}

} // namespace

std::string platform::Unquote(std::string_view value)
{
    value = Trim(value);
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return std::string(quoted ? value.substr(1, value.size() - 2) : value);
}

std::optional<std::string> platform::ReadKey(std::string_view path, std::string_view key)
{
    for (const auto& line : ReadLines(path)) {
        if (!key.empty() && KeyOf(line) == key) {
            return ValueOf(line);
        }
    }
    return std::nullopt;
}

namespace {

/// Only under the edit lock.
bool EditKey(std::string_view path, const std::string& key, const std::optional<std::string>& value)
{
    Texts lines = ReadLines(path);
    const auto removed = std::erase_if(lines, [&](const std::string& line) { return KeyOf(line) == key; });
    if (value) {
        lines.push_back(Line(key, *value));
    }
    return (!value && removed == 0) || WriteLines(path, lines);
}

} // namespace

bool platform::WriteKey(std::string_view path, const std::string& key,
                        const std::optional<std::string>& value)
{
    if (!FitsALine(key, value.value_or(""))) {
        return false;
    }
    const Descriptor lock = Lock(kEditLock, LOCK_EX);
    return EditKey(path, key, value);
}

std::optional<KeyValues> platform::ReadSection(std::string_view path, const std::string& section)
{
    Texts lines = ReadLines(path);
    const auto [heading, end] = FindSection(lines, section);
    if (heading == end) {
        return std::nullopt;
    }
    KeyValues values;
    for (auto line = heading + 1; line != end; ++line) {
        if (!KeyOf(*line).empty()) {
            values.emplace(KeyOf(*line), ValueOf(*line));
        }
    }
    return values;
}

bool platform::WriteSection(std::string_view path, const std::string& section, const KeyValues& values,
                            bool replace)
{
    const Descriptor lock = Lock(kEditLock, LOCK_EX);
    KeyValues merged = values;
    if (!replace) {
        merged.merge(ReadSection(path, section).value_or(KeyValues()));
    }
    Texts lines = ReadLines(path);
    const auto [heading, end] = FindSection(lines, section);
    lines.erase(heading, end);
    lines.push_back('[' + section + ']');
    for (const auto& [key, value] : merged) {
        if (!FitsALine(key, section + value)) {
            return false;
        }
        lines.push_back(Line(key, value));
    }
    return WriteLines(path, lines);
}

bool platform::Supports(std::string_view key)
{
    return strcasecmp(ReadKey(KOVA_CONF_DEFAULTS, key).value_or("").c_str(), "yes") == 0;
}

int QLIBCFileExist(const char* path)
{
    KOVA_GATE(0, path);
    return FileExists(OrEmpty(path)) ? 1 : 0;
}

int QLIBCFileTouch(const char* path)
{
    KOVA_GATE(-1, path);
    return Open(OrEmpty(path), O_WRONLY | O_CREAT) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int QLIBCFileGetKeyValue(const char* path, const char* key, char* value, int size, int flags)
{
    KOVA_GATE(-1, path, key, value, size, flags);
    const auto found = ReadKey(OrEmpty(path), OrEmpty(key));
    if (!found) {
        return FileExists(OrEmpty(path)) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
    }
    CopyOut(*found, value, std::max(size, 0));
    return 1;
}

int QLIBCFileCheckKeyValue(const char* path, const char* key, const char* value, int flags)
{
    KOVA_GATE(0, path, key, value, flags);
    const auto found = ReadKey(OrEmpty(path), OrEmpty(key));
    const std::string wanted = OrEmpty(value);
    return found && (flags != 0 ? *found == wanted : strcasecmp(found->c_str(), wanted.c_str()) == 0) ? 1 : 0;
}

int QLIBCFileSetKeyValue(const char* path, const char* key, const char* value, const char* format)
{
    KOVA_GATE(-1, path, key, value, format);
    return WriteKey(OrEmpty(path), OrEmpty(key), OrEmpty(value)) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int QLIBCFileSetKeyValueIf(const char* path, const char* key, const char* expected, const char* value,
                           const char* format)
{
    KOVA_GATE(-1, path, key, expected, value, format);
    if (!FitsALine(OrEmpty(key), OrEmpty(value))) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const Descriptor lock = Lock(kEditLock, LOCK_EX);
    const auto found = ReadKey(OrEmpty(path), OrEmpty(key));
    if (expected != nullptr ? found != expected : found.has_value()) {
        return 0;
    }
    return EditKey(OrEmpty(path), key, value) ? 1 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int QLIBCFileRemoveKey(const char* path, const char* key)
{
    KOVA_GATE(-1, path, key);
    if (!ReadKey(OrEmpty(path), OrEmpty(key))) {
        return 0;
    }
    return WriteKey(path, key, std::nullopt) ? 1 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int QLIBCFileGetSection(const char* path, const char* section, QLIBSZHASH** hash)
{
    KOVA_GATE(-1, path, section, hash);
    if (hash == nullptr || *hash == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const auto values = ReadSection(OrEmpty(path), OrEmpty(section));
    if (!values) {
        return Fail(QLIBC_ERR_OPEN_FAILED);
    }
    (*hash)->values.insert(values->begin(), values->end());
    return static_cast<int>(values->size());
}
