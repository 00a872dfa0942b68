#pragma once

#include "sim/model/Field.h"

#include <cstdint>
#include <json/value.h>
#include <string>
#include <vector>

namespace sim {

struct LunSnapshot {
    int sid = 0;
    std::string name;
    std::string desc;
    int64_t time = 0;  ///< seconds since the epoch
    uint64_t size = 0; ///< the LUN's at that time
    bool locked = false;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"sid", &LunSnapshot::sid},   Field{"name", &LunSnapshot::name},
            Field{"desc", &LunSnapshot::desc}, Field{"time", &LunSnapshot::time},
            Field{"size", &LunSnapshot::size}, Field{"locked", &LunSnapshot::locked},
        };
    }
};

/// All that belongs to a LUN is in here, so that nothing is left behind when it is erased.
struct Lun {
    int lid = 0;
    std::string name; ///< a block LUN's space has it as its reference
    std::string uuid;
    uint64_t size = 0;
    std::string location; ///< a file LUN's volume; empty for a block LUN
    bool ready = true;    ///< false until a block LUN is put into service, or a thick file LUN written
    bool thin = false;
    bool extentBased = false;
    uint64_t extentSize = 0;
    bool sink = false; ///< it receives another machine's backups
    std::vector<int> targets;
    std::vector<LunSnapshot> snapshots;
    int lastSid = 0;
    Json::Value snapshotTask; ///< "general" and "schedule"
    std::vector<std::string> backupTasks;

    bool IsBlock() const { return location.empty(); }

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"lid", &Lun::lid},
            Field{"name", &Lun::name},
            Field{"uuid", &Lun::uuid},
            Field{"size", &Lun::size},
            Field{"location", &Lun::location},
            Field{"ready", &Lun::ready},
            Field{"thin", &Lun::thin},
            Field{"extent_based", &Lun::extentBased},
            Field{"extent_size", &Lun::extentSize},
            Field{"sink", &Lun::sink},
            Field{"targets", &Lun::targets},
            Field{"snapshots", &Lun::snapshots},
            Field{"last_sid", &Lun::lastSid},
            Field{"snapshot_task", &Lun::snapshotTask},
            Field{"backup_tasks", &Lun::backupTasks},
        };
    }
};

/// What one initiator may do on a target.
struct InitiatorMask {
    std::string iqn;
    std::string permission;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"iqn", &InitiatorMask::iqn}, Field{"permission", &InitiatorMask::permission}};
    }
};

struct Target {
    int tid = 0;
    std::string name;
    std::string iqn;
    bool enabled = true;
    bool headerChecksum = false;
    bool dataChecksum = false;
    bool multiSessions = false;
    uint64_t receiveSegment = 262144;
    uint64_t sendSegment = 262144;
    std::string chapUser; ///< empty without CHAP; the secrets are not kept
    std::string mutualChapUser;
    std::vector<InitiatorMask> masking;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"tid", &Target::tid},
            Field{"name", &Target::name},
            Field{"iqn", &Target::iqn},
            Field{"enabled", &Target::enabled},
            Field{"hdr_chksum", &Target::headerChecksum},
            Field{"data_chksum", &Target::dataChecksum},
            Field{"multi_sessions", &Target::multiSessions},
            Field{"recv_seg_bytes", &Target::receiveSegment},
            Field{"send_seg_bytes", &Target::sendSegment},
            Field{"username", &Target::chapUser},
            Field{"mutual_username", &Target::mutualChapUser},
            Field{"masking", &Target::masking},
        };
    }
};

/// A record of the task manager. It outlives a process that is killed, as does what that process had made.
struct SystemTask {
    std::string id;
    Json::Value properties;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"id", &SystemTask::id}, Field{"properties", &SystemTask::properties}};
    }
};

struct Iscsi {
    std::vector<Lun> luns;
    std::vector<Target> targets;
    std::vector<SystemTask> tasks;
    std::vector<std::string> plugins;
    bool isnsEnabled = false;
    std::string isnsAddress;
    std::string journalVolume;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"luns", &Iscsi::luns},
            Field{"targets", &Iscsi::targets},
            Field{"tasks", &Iscsi::tasks},
            Field{"plugins", &Iscsi::plugins},
            Field{"isns_enabled", &Iscsi::isnsEnabled},
            Field{"isns_address", &Iscsi::isnsAddress},
            Field{"journal_volume", &Iscsi::journalVolume},
        };
    }
};

} // namespace sim
