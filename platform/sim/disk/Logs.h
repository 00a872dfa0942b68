// The test log and the disk log. They grow without bound, so each is a file of its own and not state.
#pragma once

#include "sim/model/Field.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct TestLogEntry {
    std::string time;
    std::string device;
    std::string type = "smart"; ///< smart or ihm
    std::string testType;
    std::string result;
    std::string testCode;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"time", &TestLogEntry::time},     Field{"device", &TestLogEntry::device},
            Field{"type", &TestLogEntry::type},     Field{"test_type", &TestLogEntry::testType},
            Field{"result", &TestLogEntry::result}, Field{"test_code", &TestLogEntry::testCode},
        };
    }
};

struct DiskLogEntry {
    std::string time;
    std::string device;
    std::string model;
    std::string serial;
    std::string event;
    std::string unit;
    std::string count;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"time", &DiskLogEntry::time},   Field{"device", &DiskLogEntry::device},
            Field{"model", &DiskLogEntry::model}, Field{"serial", &DiskLogEntry::serial},
            Field{"event", &DiskLogEntry::event}, Field{"unit", &DiskLogEntry::unit},
            Field{"count", &DiskLogEntry::count},
        };
    }
};

/// Local time as the logs write it, for milliseconds since the epoch.
std::string LogTime(int64_t milliseconds);
bool AppendToLog(const std::vector<TestLogEntry>& entries);
bool AppendToLog(const std::vector<DiskLogEntry>& entries);

} // namespace sim
