// The settings that a repair changes on a cache while it adds the SSD, noted before the first change, so that
// a repair that never gets to put them back leaves them to the next job.
#pragma once

#include "kova/flashcache.h"
#include "volume/StoppedServices.h"

#include <string>
#include <utility>
#include <vector>

namespace KOVA::Storage::CGI {

/// Cache settings as they were before a job changed them, in the order of the changes, and what tells the
/// cache from one that is given its device later: the uuid of its RAID.
struct CacheSettings {
    std::string cache;
    std::string target;
    std::string raidUuid;
    std::vector<std::pair<FlashCacheSysctl, int>> values;
};

/// Puts them back in the reverse order. False, after a log line for each, when one could not be.
bool PutBackSettings(const CacheSettings& before);

/// The note of a running job's changed settings.
class CacheSettingsNote {
public:
    CacheSettingsNote() : note_(kKind) {}

    /// Only under the space lock. False, after a log line, when no note could be left: the settings must then
    /// not be changed.
    bool Note(const CacheSettings& before);
    /// Once they are back, or a finished job has left them to the cache.
    void Clear() { note_.Clear(); }

    static constexpr const char* kKind = "settings";

private:
    OwnNote note_;
};

/// Puts back the settings that the notes of gone processes name, on caches that are still the noted ones, and
/// clears those notes; a note whose cache has gone is dropped, one that cannot be read or put back stays.
/// Only under the space lock, which the jobs that change the settings hold. False when a note stays.
bool PutBackSettingsLeft();

} // namespace KOVA::Storage::CGI
