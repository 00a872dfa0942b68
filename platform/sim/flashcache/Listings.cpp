// SSD caches as the user interface lists them.
#include "core/Gate.h"
#include "kova/manager/Disk.h"
#include "kova/manager/Flashcache.h"
#include "sim/Spaces.h"
#include "sim/flashcache/Caches.h"
#include "sim/manager/Entries.h"

namespace KOVA::QRT::STORAGE_MANAGER {

// Lists the RAIDs that exist first and then those that a running job is still going to create.
bool Flashcache::DumpFlashcaches(const Space& scope, Json::Value& out)
{
    KOVA_GATE(false, scope, out);
    const sim::Entries entries;
    const sim::Machine& machine = entries.State();
    const auto add = [&](Json::Value array) {
        const std::string path = array["space_path"].asString();
        const sim::Job* job = JobAt(entries.Jobs(), path);
        // The array is moved from here, which is why its path was read beforehand. The reference
        // points into out, so the fields below land in the listed entry.
        Json::Value& entry = out.append(std::move(array));
        entry["ssd_path"] = path;
        entry["path"] = job != nullptr ? job->host : "";
        // The target in the cache's record overrides the host of the job set above. An array
        // without a record yet has no mode or size in use.
        if (const sim::Cache* cache = Find(machine.caches, &sim::Cache::path, path)) {
            entry["path"] = cache->target;
            entry["cacheMode"] = IsWriteBack(cache->mode) ? "writeCache" : "readCache";
            entry["skipSeqIO"] = cache->skipSeqIO;
            entry["size"]["used"] = std::to_string(SizeOf(machine, *cache));
        }
    };
    for (const sim::Space& space : machine.spaces) {
        if (space.kind == SPACE_REF_SSD_CACHE) {
            add(entries.OfArray(space));
        }
    }
    for (const sim::Job* job : entries.Jobs()) {
        // Once the job has made its space, the loop above lists it, so this check keeps it from
        // appearing twice.
        if (job->IsCreation() && job->kind == SPACE_REF_SSD_CACHE &&
            FindSpace(machine, job->path) == nullptr) {
            add(entries.OfComingArray(*job));
        }
    }
    return true;
}

void Flashcache::FillSSDSupportInfo(Json::Value& disks)
{
    KOVA_GATE_SURE(void, disks);
    for (auto& disk : disks) {
        disk["support"] = disk["isSsd"];
    }
}

// The uuid is that of the cache's RAID, not of its target. Without a cache, out still becomes an
// empty array and the result is false.
bool Flashcache::GetHistoryReadHitRate(const std::string& uuid, Json::Value& out)
{
    KOVA_GATE(false, uuid, out);
    const auto machine = sim::Read();
    const sim::Space* raid = Find(machine->spaces, &sim::Space::uuid, uuid);
    const sim::Cache* cache =
        raid != nullptr ? Find(machine->caches, &sim::Cache::path, raid->path) : nullptr;
    out = platform::JsonArray(cache != nullptr ? cache->hitRates : std::vector<int>());
    return cache != nullptr;
}

bool Disk::DumpCacheDevices(const Space& scope, Json::Value& out) const
{
    KOVA_GATE(false, scope, out);
    const auto machine = sim::Read();
    Json::Value disks;
    // The disks go into a local value first, so that just the free SSDs among them reach out. The
    // result tells whether the listing worked, not whether a disk qualified.
    const bool listed = DumpDisks(scope, disks);
    for (const auto& entry : disks) {
        const sim::Disk* disk = FindDisk(*machine, entry["device"].asString());
        if (disk != nullptr && disk->IsSsd() && IsFree(*machine, *disk)) {
            out.append(entry);
        }
    }
    return listed;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
