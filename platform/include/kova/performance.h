// Measuring a drive, making room on it for the write test, and the log of the results.
#pragma once

#include "kova/core.h"

#include <cstddef>
#include <string>

enum {
    PERF_TEST_READ = 1,
    PERF_TEST_WRITE = 2,
};

enum {
    PERF_TEST_EXTENDED = 1, ///< writes anywhere on the drive
    PERF_TEST_QUICK = 2,    ///< writes to the swap partition at most
};

constexpr size_t PERF_UNIT_SIZE = 8;
/// How much of a model or a serial number the log keeps.
constexpr size_t PERF_LOG_NAME_SIZE = 32;

struct PERF_TEST_RESULT {
    int iops;
    int bandwidth;
    double latency;
    char bandwidthUnit[PERF_UNIT_SIZE]; ///< padded with NULs, as the next is; a full one has none
    char latencyUnit[PERF_UNIT_SIZE];
};

/// Returns when the test is over. Below 0 on failure, and for an extended write test of a space's member.
int KOVADiskPerformanceTest(const char* device, int direction, int type, PERF_TEST_RESULT* result);
/// The number of drives under test; below 0 on failure.
int KOVADiskPerformanceTestNumGet();

/// 0 when KOVADiskMd1Remove would work; else below 0, with QLIBC_ERR_IN_USE for a disk that is needed.
int KOVADiskMd1AbleToRemove(const char* device);
/// Takes a disk out of the swap RAID, and keeps it for the calling process while that lives: 1 when it was a
/// member, 0 when not, below 0 as above.
int KOVADiskMd1Remove(const char* device);
/// Puts it back; a disk that is a member already stays as it is. Below 0 on failure.
int KOVADiskMd1Recover(const char* device);
/// Deletes the partitions up to that number. Below 0 on failure, and for a space's member.
int PartitionClean(const char* device, int lastPartition);
/// Gives the disks their system partitions and adds those to the system RAID and swap; a disk that is a
/// member of them already stays as it is. Below 0 on failure.
int KOVASpaceDiskSysPartitionCreateAndJoin(const QLIBSZLIST* devices, int layoutVersion);
/// While the file says 1, the event daemon does not take a missing member for a failure. Below 0 on failure.
int KOVADiskUpdateCheckFile(const char* path, int value);

struct DISK_PERF_LOG {
    std::string time;
    std::string model;
    std::string serial;
    int type;
    PERF_TEST_RESULT read;
    PERF_TEST_RESULT write;
    DISK_PERF_LOG* next;
};

/// Lists the results in the order in which they were logged. Below 0 on failure. Freed with
/// KOVADiskXmlPerfLogFree.
int KOVADiskXmlPerfLogGet(DISK_PERF_LOG** entries);
void KOVADiskXmlPerfLogFree(DISK_PERF_LOG* entries);
