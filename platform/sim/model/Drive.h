// What a drive knows about itself. Most drives have nothing to tell, and then have no such record.
#pragma once

#include "kova/smart.h"
#include "sim/model/Timed.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SmartAttribute {
    int id = 0;
    std::string name;
    int current = 100;
    int worst = 100;
    int threshold = 0; ///< the attribute fails at this value and below; 0 for one that never does
    std::string raw = "0";

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"id", &SmartAttribute::id},
            Field{"name", &SmartAttribute::name},
            Field{"current", &SmartAttribute::current},
            Field{"worst", &SmartAttribute::worst},
            Field{"threshold", &SmartAttribute::threshold},
            Field{"raw", &SmartAttribute::raw},
        };
    }
};

struct Counters {
    int unc = 0;
    int idnf = 0;
    int retry = 0;
    int remainLife = 100; ///< only an SSD's counts

    static constexpr auto Fields()
    {
        return std::tuple{Field{"unc", &Counters::unc}, Field{"idnf", &Counters::idnf},
                          Field{"retry", &Counters::retry}, Field{"remain_life", &Counters::remainLife}};
    }
};

struct SelfTestResult {
    std::string time;
    std::string result;
    bool errorBefore = false;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"time", &SelfTestResult::time}, Field{"result", &SelfTestResult::result},
                          Field{"error_before", &SelfTestResult::errorBefore}};
    }
};

/// The user's latest action on a warning.
struct WarningMark {
    SMART_WARNING warning = SMART_WARNING_ATTRIBUTE;
    std::string id;
    SMART_ACTION action = SMART_ACTION_SUPPRESS;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"warning", &WarningMark::warning}, Field{"id", &WarningMark::id},
                          Field{"action", &WarningMark::action}};
    }
};

/// What a performance test reports.
struct Speed {
    int iops = 0;
    int bandwidth = 0;  ///< KB/s
    double latency = 0; ///< microseconds

    static constexpr auto Fields()
    {
        return std::tuple{Field{"iops", &Speed::iops}, Field{"bandwidth", &Speed::bandwidth},
                          Field{"latency", &Speed::latency}};
    }
};

struct Drive {
    std::vector<SmartAttribute> attributes; ///< in place of the healthy ones of the same id, or after them
    Counters counters;
    std::vector<Counters> history; ///< the months before this one, the latest last
    std::optional<int> daysLeft;   ///< only a bundled SSD has an estimate
    bool damaged = false;          ///< its self-tests fail
    bool readOnly = false;
    bool ownBrand = false;
    int advTest = ADV_TEST_NONE;
    int cacheSlot = 0; ///< from 1, for a drive in a slot that is kept for SSD caches
    bool maskedSerial = false;
    bool writeCache = true;
    bool writeCacheBlacklisted = false;
    std::string firmware = "1.0";
    std::string newFirmware;
    bool newFirmwareRequired = false;
    bool newFirmwareAtHand = false; ///< it came with a kit, so no server is needed
    bool newFirmwareAnnounced = false;
    Timed firmwareUpgrade;
    int ledSeconds = 0;
    Timed led;
    std::string selfTest; ///< quick or extend, until the test's result is recorded
    Timed selfTestRun;
    std::map<std::string, SelfTestResult> selfTestResults; ///< the last of each kind
    std::vector<WarningMark> marks;
    std::optional<Speed> readSpeed; ///< in place of what is usual for its kind
    std::optional<Speed> writeSpeed;
    int keptBy = 0; ///< the process that took it out of the system RAID

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"attributes", &Drive::attributes},
            Field{"counters", &Drive::counters},
            Field{"history", &Drive::history},
            Field{"days_left", &Drive::daysLeft},
            Field{"damaged", &Drive::damaged},
            Field{"read_only", &Drive::readOnly},
            Field{"own_brand", &Drive::ownBrand},
            Field{"adv_test", &Drive::advTest},
            Field{"cache_slot", &Drive::cacheSlot},
            Field{"masked_serial", &Drive::maskedSerial},
            Field{"write_cache", &Drive::writeCache},
            Field{"write_cache_blacklisted", &Drive::writeCacheBlacklisted},
            Field{"firmware", &Drive::firmware},
            Field{"new_firmware", &Drive::newFirmware},
            Field{"new_firmware_required", &Drive::newFirmwareRequired},
            Field{"new_firmware_at_hand", &Drive::newFirmwareAtHand},
            Field{"new_firmware_announced", &Drive::newFirmwareAnnounced},
            Field{"firmware_upgrade", &Drive::firmwareUpgrade},
            Field{"led_seconds", &Drive::ledSeconds},
            Field{"led", &Drive::led},
            Field{"self_test", &Drive::selfTest},
            Field{"self_test_run", &Drive::selfTestRun},
            Field{"self_test_results", &Drive::selfTestResults},
            Field{"marks", &Drive::marks},
            Field{"read_speed", &Drive::readSpeed},
            Field{"write_speed", &Drive::writeSpeed},
            Field{"kept_by", &Drive::keptBy},
        };
    }
};

/// The database that tells the S.M.A.R.T. tools about drive models.
struct DriveDatabase {
    int64_t updated = 0; ///< seconds since the epoch
    bool online = true;  ///< the update server can be reached
    bool outdated = true;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"updated", &DriveDatabase::updated}, Field{"online", &DriveDatabase::online},
                          Field{"outdated", &DriveDatabase::outdated}};
    }
};

} // namespace sim
