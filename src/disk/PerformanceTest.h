// The process that runs a performance test, and what a stop has to know of it.
#pragma once

#include "kova/performance.h"

#include <json/value.h>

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
int DiskPerformanceTestRun(const DISK_PERF_TEST_RECORD& record, bool ssdAlone);
/// Brings a disk back into the system RAID and swap after an extended test, and lets the system check those
/// arrays again, also when the disk could not rejoin them.
bool RejoinSystem(const char* device);
/// Logs why the disk could not leave the swap RAID just now. True when that is because it is in use.
bool LogSwapRefusal(const char* device);

/// Large figures get the next larger unit.
void PerfResultToJson(const PERF_TEST_RESULT& result, Json::Value& out);

} // namespace KOVA::Core::Storage
