// The two logs that the system keeps about its disks: their test results, and their events.
#pragma once

#include <string>

// The logs of an earlier installation, and the flags that exist while a tool imports them.
inline constexpr const char* PREVIOUS_SMART_TEST_LOG = "/var/log/disk_smart_test_log.xml";
inline constexpr const char* PREVIOUS_ADV_TEST_LOG = "/var/log/disk_adv_test_log.xml";
inline constexpr const char* PREVIOUS_DISK_LOG = "/var/log/disk_log.xml";
inline constexpr const char* TEST_LOG_IMPORTING_FLAG = "/tmp/.disk_test_log_importing";
inline constexpr const char* DISK_LOG_IMPORTING_FLAG = "/tmp/.disk_log_importing";

struct DISK_TEST_LOG {
    std::string time;
    std::string type;     ///< "smart", or "ihm" for the maker's own health test
    std::string testType; ///< "quick" or "extend" for a S.M.A.R.T. test
    std::string result;
    std::string testCode;
    DISK_TEST_LOG* next;
};

/// Lists a page of the disk's entries of that type (of any, for the empty one), newest first; a limit below
/// 0 means all. Returns their number on all pages; below 0 on failure. Freed with DiskTestLogFree.
int KOVADiskTestLogGet(const char* device, const char* type, int limit, int offset, DISK_TEST_LOG** entries);
void DiskTestLogFree(DISK_TEST_LOG* entries);

struct DISK_XML_LOG {
    std::string time;
    std::string model;
    std::string serial;
    std::string device;
    std::string unit; ///< the name of the expansion unit that held the disk; may be empty
    std::string event;
    std::string count;
    DISK_XML_LOG* next;
};

/// Lists the events in the order in which they were logged. 0 on success. Freed with KOVADiskXmlLogFree.
int KOVADiskXmlLogGet(DISK_XML_LOG** entries);
void KOVADiskXmlLogFree(DISK_XML_LOG* entries);
