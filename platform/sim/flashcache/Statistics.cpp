// The run that finds out how recently a volume's files were used.
#include "core/Files.h"
#include "core/Gate.h"
#include "core/KeyValue.h"
#include "core/Process.h"
#include "sim/Spaces.h"
#include "sim/Volumes.h"
#include "sim/flashcache/Caches.h"

#include <ctime>
#include <unistd.h>

using namespace platform;
using namespace sim;

namespace {

/// Seconds of machine time.
constexpr int kStatisticsTime = 8;
// Report counts files as though each were 4 MiB, rounding up.
constexpr uint64_t kFileSize = uint64_t{4} << 20;
/// Days since the last use, and the percentage of a volume's data that is as old; the hottest first.
constexpr std::pair<int, int> kAges[] = {{1, 5}, {7, 15}, {30, 30}, {365, 50}};
constexpr size_t kHitRatesKept = 100;

// A pid left by a run that died doesn't block the next one: the pid must be non-zero and its
// process still alive.
bool IsRunning(const Machine& machine)
{
    return machine.cacheSystem.statisticsPid != 0 && IsAlive(machine.cacheSystem.statisticsPid);
}

// Gives each age two entries, one under its days and one under its level. With 1,000,000,000 bytes
// used, the first age has 50,000,000 bytes in 12 files, so "1" holds "12,50000000" and "Level_1"
// holds "12".
KeyValues Report(uint64_t used)
{
    const time_t now = std::time(nullptr);
    tm local{};
    char text[sizeof "2026/01/31 08:05:09"] = "";
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", localtime_r(&now, &local));
    KeyValues report{{"Time", text}};
    int level = 0;
    for (const auto& [days, percent] : kAges) {
        // Dividing first keeps the product from overflowing. The remainder is lost, so fewer than
        // 100 used bytes count as none.
        const uint64_t bytes = used / 100 * percent;
        const std::string files = std::to_string((bytes + kFileSize - 1) / kFileSize);
        report[std::to_string(days)] = files + ',' + std::to_string(bytes);
        report["Level_" + std::to_string(++level)] = files;
    }
    return report;
}

/// A cache hits as often as it holds of the volume's data.
void NoteHitRate(const Machine& machine, Cache& cache, uint64_t used)
{
    // The 1 added to the divisor keeps an empty volume from dividing by zero, and the cap holds
    // the rate at 100. A cache of 20,000,000,000 bytes over 100,000,000,000 used gives 19.
    cache.hitRates.push_back(
        static_cast<int>(std::min<uint64_t>(SizeOf(machine, cache) / (used / 100 + 1), 100)));
    if (cache.hitRates.size() > kHitRatesKept) {
        cache.hitRates.erase(cache.hitRates.begin());
    }
}

} // namespace

// Works in two changes with a pause between them, so that the machine shows the run in progress
// meanwhile. The first change claims the run for this process; the second notes the hit rate,
// gives up the claim and writes the report.
int KOVAFlashcacheDoStatistics(const char* volumeId, const char* spacePath)
{
    KOVA_GATE(-1, volumeId, spacePath);
    const auto begin = [&](Machine& machine) {
        const Space* volume = FindSpace(machine, OrEmpty(spacePath));
        // Only one run at a time: a live one, even for another volume, refuses this one.
        if (volume == nullptr || !IsMounted(*volume) || IsRunning(machine)) {
            return false;
        }
        SignIn();
        machine.cacheSystem.statisticsPid = getpid();
        machine.cacheSystem.statisticsVolume = OrEmpty(volumeId);
        return true;
    };
    const auto finish = [&](Machine& machine) {
        // Looked up again, because the volume may have gone during the pause.
        const Space* volume = FindSpace(machine, spacePath);
        if (volume == nullptr) {
            return false;
        }
        const uint64_t used = FileSystemUsedOf(machine, *volume);
        if (Cache* cache = StackedOn(machine, spacePath)) {
            NoteHitRate(machine, *cache, used);
        }
        machine.cacheSystem.statisticsPid = 0;
        machine.cacheSystem.statisticsVolume.clear();
        return WriteSection(FLASHCACHE_STATISTICS_FILE, OrEmpty(volumeId), Report(used), true);
    };
    if (Apply(begin) < 0) {
        return -1;
    }
    Pause(kStatisticsTime);
    return Apply(finish);
}

int FlashcacheCheckFileStatisticsProgressFile(char* volumeId, int size)
{
    KOVA_GATE(0, volumeId, size);
    const auto machine = Read();
    // Nothing is copied unless a run is alive. A negative size is passed on as 0.
    return IsRunning(*machine) && CopyOut(machine->cacheSystem.statisticsVolume, volumeId, std::max(size, 0));
}

int FlashcacheFileStatisticsDataIsExist()
{
    KOVA_GATE(0);
    return FileExists(FLASHCACHE_STATISTICS_FILE);
}
