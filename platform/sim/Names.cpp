#include "sim/Names.h"

#include "core/Process.h"
#include "core/Text.h"
#include "sim/Jobs.h"

#include <set>

namespace sim {
namespace {

/// md0 and md1 are the system's.
constexpr int kFirstDataRaid = 2;
constexpr int kLargestNumber = 1000000;

int NumberAfter(std::string_view prefix, std::string_view text)
{
    if (!text.starts_with(prefix) || text.substr(prefix.size()).starts_with('0')) {
        return 0;
    }
    const int number = platform::ToNumber<int>(text.substr(prefix.size())).value_or(0);
    return number > 0 && number <= kLargestNumber ? number : 0;
}

int SsdNumber(std::string_view id)
{
    return NumberAfter("ssd_", id);
}

/// A series of numbered names.
struct Series {
    const char* name;
    int (*numberIn)(std::string_view);
    int own = 0;

    bool Exists(int number) const
    {
        const auto machine = Read();
        return std::any_of(machine->spaces.begin(), machine->spaces.end(), [&](const Space& space) {
            return numberIn(space.path) == number || numberIn(space.id) == number ||
                   numberIn(space.reference) == number;
        });
    }

    std::string Claimed(int number) const { return name + std::to_string(number); }

    /// The claim comes before the test: whoever held it before has by then made the space, or never will.
    bool Take(int number) const { return platform::Claim(Claimed(number)) && !Exists(number); }

    int Next()
    {
        // A request and the job that it forks are given the same number, as long as they hold it.
        if (own != 0 && platform::Holds(Claimed(own)) && !Exists(own)) {
            return own;
        }
        // A job may still be closing, or waiting its turn, on a space that has gone.
        const auto machine = Read();
        std::set<int> inUse;
        for (const Job* job : LiveJobs(*machine)) {
            inUse.insert({numberIn(job->path), numberIn(job->id)});
        }
        for (const Space& space : machine->spaces) {
            inUse.insert({numberIn(space.path), numberIn(space.id), numberIn(space.reference)});
        }
        for (own = 1; own <= kLargestNumber; ++own) {
            if (!inUse.contains(own) && Take(own)) {
                return own;
            }
        }
        throw std::runtime_error("no name can be claimed");
    }
};

Series gSpaces{"space-", SpaceNumber};
Series gSsds{"ssd-", SsdNumber};
Series gVolumes{"volume-", VolumeNumber};

bool IsReferenceKind(_space_reference_type_ kind)
{
    return kind == SPACE_REF_VOLUME || kind == SPACE_REF_ISCSI_LUN;
}

bool Names(const std::string& id, _space_reference_type_ kind, const std::string& reference)
{
    return IsReferenceKind(kind) && (id == reference || id == ReferenceId(kind, reference));
}

} // namespace

int ClaimSpaceNumber()
{
    return gSpaces.Next();
}

void KeepSpaceNumber(int number)
{
    gSpaces.Take(number);
}

std::string SpaceId(int number)
{
    return "pool_" + std::to_string(number);
}

std::string RaidPath(int number)
{
    return "/dev/md" + std::to_string(number - 1 + kFirstDataRaid);
}

std::string PoolPath(int number)
{
    return "/dev/vg" + std::to_string(number);
}

int SpaceNumber(std::string_view name)
{
    return std::max({NumberAfter("pool_", name), NumberAfter("/dev/vg", name),
                     NumberAfter("/dev/md", name) + 1 - kFirstDataRaid});
}

int SpaceNumber(const Space& space)
{
    return SpaceNumber(space.path) != 0 ? SpaceNumber(space.path) : SpaceNumber(space.id);
}

std::string ClaimSsdId()
{
    return "ssd_" + std::to_string(gSsds.Next());
}

std::string ClaimVolumePath()
{
    return "/volume" + std::to_string(gVolumes.Next());
}

bool ClaimVolumePath(const std::string& path)
{
    return VolumeNumber(path) != 0 && gVolumes.Take(VolumeNumber(path));
}

int VolumeNumber(std::string_view path)
{
    return NumberAfter("/volume", path);
}

std::string ReferenceId(_space_reference_type_ kind, const std::string& reference)
{
    return kind == SPACE_REF_VOLUME ? "volume_" + std::to_string(VolumeNumber(reference))
                                    : "iscsilun_" + reference;
}

std::optional<Resolved> ResolveId(const Machine& machine, const std::string& id)
{
    if (id.empty()) {
        return std::nullopt;
    }
    // Ids come first, so that a LUN named like a pool's id cannot stand in for that pool.
    for (const Space& space : machine.spaces) {
        if (IsReferenceKind(space.kind) && id == ReferenceId(space.kind, space.reference)) {
            return Resolved{space.reference, space.kind};
        }
        if (id == space.id || id == space.path) {
            return Resolved{space.path, space.kind};
        }
    }
    for (const Job* job : LiveJobs(machine)) {
        if (job->IsCreation() &&
            (Names(id, job->kind, job->path) || (job->kind == SPACE_REF_POOL && id == job->id))) {
            return Resolved{job->path, job->kind};
        }
    }
    for (const Lun& lun : machine.iscsi.luns) {
        if (Names(id, SPACE_REF_ISCSI_LUN, lun.name)) {
            return Resolved{lun.name, SPACE_REF_ISCSI_LUN};
        }
    }
    const Space* space = FindSpace(machine, id);
    return space != nullptr ? std::optional(Resolved{id, space->kind}) : std::nullopt;
}

} // namespace sim
