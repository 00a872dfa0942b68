#pragma once

#include "kova/space.h"
#include "sim/model/Timed.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ArrayMember {
    std::string disk; ///< a disk's name; empty once the disk is lost
    uint64_t size = 0;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"disk", &ArrayMember::disk}, Field{"size", &ArrayMember::size}};
    }
};

struct FileSystem {
    std::string type = "ext4";
    uint64_t size = 0;
    uint64_t used = 0; ///< by files; file LUNs come on top
    bool mounted = true;
    bool coldStorage = false;
    bool damaged = false;
    int extentSize = 0; ///< of its file LUNs; 0 until it is set
    Timed scrubbing;
    Timed defrag;
    bool usedByGluster = false;
    std::string atime = "relatime";
    bool atimeChecked = false;

    bool IsBusy() const { return scrubbing.Running() || defrag.Running(); }

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"type", &FileSystem::type},
            Field{"size", &FileSystem::size},
            Field{"used", &FileSystem::used},
            Field{"mounted", &FileSystem::mounted},
            Field{"cold_storage", &FileSystem::coldStorage},
            Field{"damaged", &FileSystem::damaged},
            Field{"extent_size", &FileSystem::extentSize},
            Field{"scrubbing", &FileSystem::scrubbing},
            Field{"defrag", &FileSystem::defrag},
            Field{"used_by_gluster", &FileSystem::usedByGluster},
            Field{"atime", &FileSystem::atime},
            Field{"atime_checked", &FileSystem::atimeChecked},
        };
    }
};

/// Either an array over disks of its own (`members`), or a child carved out of a pool (`pool`).
struct Space {
    std::string path; ///< /dev/md2, a pool's /dev/vg1, a child's /dev/vg1/volume_1
    std::string id;   ///< pool_1, ssd_1; a child has the id of its volume or LUN
    _space_reference_type_ kind = SPACE_REF_UNUSED;
    std::string reference; ///< a volume's path or a LUN's name
    std::string pool;
    std::string layout; ///< a name of Layouts.h
    std::vector<ArrayMember> members;
    uint64_t size = 0; ///< what the members give beyond this is unallocated
    std::string desc;
    std::string uuid;
    int stripeCacheSize = 0; ///< 0: the default
    std::optional<FileSystem> fs;
    Timed scrubbing;
    bool scrubbingPaused = false;
    bool scrubbingScheduled = false;

    bool IsChild() const { return !pool.empty(); }
    const std::string& ReferenceOrPath() const { return reference.empty() ? path : reference; }

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"path", &Space::path},
            Field{"id", &Space::id},
            Field{"kind", &Space::kind},
            Field{"reference", &Space::reference},
            Field{"pool", &Space::pool},
            Field{"layout", &Space::layout},
            Field{"members", &Space::members},
            Field{"size", &Space::size},
            Field{"desc", &Space::desc},
            Field{"uuid", &Space::uuid},
            Field{"stripe_cache_size", &Space::stripeCacheSize},
            Field{"fs", &Space::fs},
            Field{"scrubbing", &Space::scrubbing},
            Field{"scrubbing_paused", &Space::scrubbingPaused},
            Field{"scrubbing_scheduled", &Space::scrubbingScheduled},
        };
    }
};

/// An open progress record. It counts only while its process lives.
struct Job {
    int pid = 0;
    int index = 0;
    _space_building_task_ task = BUILD_TASK_NONE;
    _space_building_step_ step = BUILD_STEP_NONE;
    int percent = 0;
    _space_reference_type_ kind = SPACE_REF_NONE;
    std::string path; ///< what is worked on: a device path or a reference path
    std::string host; ///< a creation's pool or unused space; a cache's target
    std::string id;
    std::vector<std::string> disks; ///< devices
    bool cancelled = false;

    bool IsCreation() const
    {
        return task == BUILD_TASK_CREATE || task == BUILD_TASK_CREATE_ON_POOL ||
               task == BUILD_TASK_DEPLOY_UNUSED;
    }

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"pid", &Job::pid},     Field{"index", &Job::index},         Field{"task", &Job::task},
            Field{"step", &Job::step},   Field{"percent", &Job::percent},     Field{"kind", &Job::kind},
            Field{"path", &Job::path},   Field{"host", &Job::host},           Field{"id", &Job::id},
            Field{"disks", &Job::disks}, Field{"cancelled", &Job::cancelled},
        };
    }
};

/// A process that holds the space lock or waits for it.
struct LockUser {
    int pid = 0;
    int kind = 0;
    bool holds = false;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"pid", &LockUser::pid}, Field{"kind", &LockUser::kind},
                          Field{"holds", &LockUser::holds}};
    }
};

} // namespace sim
