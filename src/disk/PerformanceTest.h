// The process that runs a performance test, and what a stop has to know of it.
#pragma once

#include "kova/performance.h"

#include <json/value.h>
#include <string>

namespace KOVA::Core::Storage {

struct DISK_PERF_TEST_RECORD {
    char device[16];
    int utilization;
    int type;
    PERF_TEST_RESULT read;
    PERF_TEST_RESULT write; ///< zero when no write test ran
};

// The keys of the status file: the process, and "yes" for what it has taken the disk out of.
inline constexpr const char* kTestProcessKey = "pid";
inline constexpr const char* kLeftSwapKey = "md1Remove";
inline constexpr const char* kLeftSystemKey = "diskRemove";

/// Exists while a test runs. The device is one that DiskName accepts.
std::string PerformanceStatusFile(const std::string& device);

/// Starts the test in a child, which sends its results to the event daemon. Below 0 when the fork failed.
/// The caller has claimed the disk for the test, and the child keeps the claim until it has given the disk
/// back. A test that was killed has left its status file: the child takes it over and first puts back what
/// that notes.
int DiskPerformanceTestRun(const DISK_PERF_TEST_RECORD& record, bool ssdAlone);

/// What a test has taken the disk out of, and has to give back.
struct TakenParts {
    /// Its member of the swap RAID.
    bool swap = false;
    /// Its members of the system and swap RAIDs, and with them the system's checks of those arrays.
    bool system = false;
};

/// Gives back each part, whatever befell the one before, and lets the system check its arrays again also when
/// the disk could not rejoin them. True when all went back.
bool PutBack(const char* device, const TakenParts& taken);
/// The same for what the status file of a test that no longer runs notes; false also when the file could not
/// be read. The file stays.
bool PutBackNoted(const std::string& device, const std::string& statusFile);
/// Logs why the disk could not leave the swap RAID just now. True when that is because it is in use.
bool LogSwapRefusal(const char* device);

/// Large figures get the next larger unit.
void PerfResultToJson(const PERF_TEST_RESULT& result, Json::Value& out);

} // namespace KOVA::Core::Storage
