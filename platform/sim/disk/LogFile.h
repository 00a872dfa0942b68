// A log of records: a JSON object a line.
#pragma once

#include "core/Files.h"
#include "core/Lists.h"
#include "sim/model/Codec.h"

namespace sim {

template <typename Entry>
bool AppendEntries(const char* file, const std::vector<Entry>& entries)
{
    platform::Texts lines;
    lines.reserve(entries.size());
    for (const Entry& entry : entries) {
        lines.push_back(platform::JsonText(Encode(entry)));
    }
    return lines.empty() || platform::AppendLine(file, platform::Join(lines, "\n"));
}

/// Nothing when the file is damaged.
template <typename Entry>
std::optional<std::vector<Entry>> LoadEntries(const char* file)
{
    try {
        std::vector<Entry> entries;
        // Line by line, so that a long log is never in memory as one tree of JSON.
        for (const auto& line : platform::Split(platform::ReadFile(file).value_or(""), '\n')) {
            Decode(platform::ParseJson(line), entries.emplace_back());
        }
        return entries;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace sim
