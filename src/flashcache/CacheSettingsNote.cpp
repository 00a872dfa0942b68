/*
 * Carries the settings of a cache past the death of the job that changed them. The job writes them
 * into a note as four keys. A later call goes through the notes of that kind, and for one whose
 * owner is gone it reads the keys, holds the RAID now at the noted device against the noted uuid,
 * and either puts the values back or finds that nothing is left to do. The note is unlinked only
 * after that, so it outlives an attempt that fails.
 */
#include "flashcache/CacheSettingsNote.h"

#include "common/Log.h"
#include "common/Records.h"
#include "common/SpaceIdentity.h"

#include <charconv>
#include <cstring>

namespace KOVA::Storage::CGI {
namespace {

// These names are the format on disk, used by both Note and ReadNote: after a change of one, notes
// that an earlier build left can no longer be read and stay.
constexpr const char* kCacheKey = "cache";
constexpr const char* kTargetKey = "target";
constexpr const char* kUuidKey = "uuid";
constexpr const char* kSettingsKey = "settings";
// Key refuses a text that fills the buffer, so the longest value that can be read back has 510
// characters.
constexpr int kValueSize = 512;

/// "item=value" pairs joined with commas, in the order of the changes.
std::string Written(const CacheSettings& settings)
{
    std::string text;
    for (const auto& [item, value] : settings.values) {
        // The comma comes before each pair but the first: item 3 with value 0, then item 5 with
        // value 100, give "3=0,5=100".
        text += (text.empty() ? "" : ",") + std::to_string(item) + '=' + std::to_string(value);
    }
    return text;
}

// The reverse of Written: "3=0,5=100" gives (3,0) and (5,100), and an empty text gives an empty
// list. A pair without '=' or with stray characters, such as "3=5x", makes the whole text
// unreadable, so that settings are not put back by halves.
std::optional<std::vector<std::pair<FlashCacheSysctl, int>>> Read(std::string_view text)
{
    std::vector<std::pair<FlashCacheSysctl, int>> values;
    while (!text.empty()) {
        const std::string_view pair = text.substr(0, text.find(','));
        // The last pair has no comma after it: for "5=100" the pair is 5 long and 6 would be
        // removed, which is undefined for a view of 5, so the count is held to what is left.
        text.remove_prefix(std::min(text.size(), pair.size() + 1));
        const size_t equals = pair.find('=');
        int item = 0;
        int value = 0;
        if (equals == std::string_view::npos ||
            std::from_chars(pair.data(), pair.data() + equals, item).ptr != pair.data() + equals ||
            std::from_chars(pair.data() + equals + 1, pair.data() + pair.size(), value).ptr !=
                pair.data() + pair.size()) {
            return std::nullopt;
        }
        values.emplace_back(static_cast<FlashCacheSysctl>(item), value);
    }
    return values;
}

// A text that fills the buffer may have been cut, and a cut list could still parse with a wrong
// last number; it counts as no value.
std::optional<std::string> Key(const std::string& path, const char* key)
{
    char value[kValueSize] = {};
    if (QLIBCFileGetKeyValue(path.c_str(), key, value, sizeof value, 0) != 1 ||
        std::strlen(value) + 1 >= sizeof value) {
        return std::nullopt;
    }
    return value;
}

std::optional<CacheSettings> ReadNote(const std::string& path)
{
    const auto cache = Key(path, kCacheKey);
    const auto target = Key(path, kTargetKey);
    const auto uuid = Key(path, kUuidKey);
    const auto settings = Key(path, kSettingsKey);
    const auto values = settings ? Read(*settings) : std::nullopt;
    // An empty uuid is refused because PutBackNoted tells the cache by it.
    if (!cache || !target || !uuid || uuid->empty() || !values) {
        return std::nullopt;
    }
    return CacheSettings{.cache = *cache, .target = *target, .raidUuid = *uuid, .values = *values};
}

/// Whether the noted settings are done with: put back on the cache that they were read from, or that cache
/// has gone from its device.
bool PutBackNoted(const std::string& path)
{
    const auto noted = ReadNote(path);
    if (!noted) {
        LogLibraryError("Failed to read the note of cache settings [%s], which stays ", path.c_str());
        return false;
    }
    const auto now = SpaceUuidAt(noted->cache);
    SpaceInfo raid;
    const int found = KOVASpaceInfoGet(noted->cache.c_str(), raid.Out());
    // Either is proof enough: another uuid at the device, or a lookup that finds no space there.
    // True lets the caller drop the note.
    if ((now && *now != noted->raidUuid) || found == 0) {
        LogError("[Info] The cache whose settings a repair left changed has gone from [%s]; its note goes",
                 noted->cache.c_str());
        return true;
    }
    // What is left here is doubt, not proof, so the note is kept for a later call.
    if (!now || found < 0 || !raid) {
        LogError("Cannot tell whether [%s] is the cache whose settings a repair left changed",
                 noted->cache.c_str());
        return false;
    }
    // A repair that was killed once its SSD had been added has done its work, and leaves the cache as a
    // finished repair does.
    if (raid->status != RAID_STATUS_DEGRADED) {
        LogError("[Info] The repair of cache [%s] was done before it was killed; its note goes",
                 noted->cache.c_str());
        return true;
    }
    if (!PutBackSettings(*noted)) {
        return false;
    }
    LogError("[Info] Put back the settings of cache (%s+%s) that a repair changed and left",
             noted->cache.c_str(), noted->target.c_str());
    return true;
}

} // namespace

bool PutBackSettings(const CacheSettings& before)
{
    bool back = true;
    // The reverse order counts when an item was changed twice: from (7,1) and (7,2) it sets 2 and
    // then 1, the value before the first change.
    for (auto setting = before.values.rbegin(); setting != before.values.rend(); ++setting) {
        if (KOVAFlashCacheDoSysctlSet(setting->first, setting->second, before.cache.c_str(),
                                      before.target.c_str()) < 0) {
            LogError("Failed to put back setting %d of cache (%s+%s)", setting->first, before.cache.c_str(),
                     before.target.c_str());
            // The loop goes on, so that one refused setting does not keep the others from going
            // back.
            back = false;
        }
    }
    return back;
}

bool CacheSettingsNote::Note(const CacheSettings& before)
{
    return note_.Leave({{kCacheKey, before.cache},
                        {kTargetKey, before.target},
                        {kUuidKey, before.raidUuid},
                        {kSettingsKey, Written(before)}});
}

bool PutBackSettingsLeft()
{
    bool done = true;
    for (const auto& path : NotesOf(CacheSettingsNote::kKind)) {
        const NoteOwner owner = OwnerOfNote(path);
        // Only an owner known to be gone frees its note. An unknown owner turns the result false;
        // any other still needs its note, which does not count against the result.
        if (owner != NoteOwner::Gone) {
            done = done && owner != NoteOwner::Unknown;
            continue;
        }
        // The unlink comes second: a process killed between the two leaves the note, and the next
        // call goes through it again.
        if (!PutBackNoted(path) || os::unlink(path.c_str()) != 0) {
            LogError("The note of cache settings stays: [%s]", path.c_str());
            done = false;
        }
    }
    return done;
}

} // namespace KOVA::Storage::CGI
