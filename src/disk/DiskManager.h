// Stopping a disk's performance test from outside its process.
#pragma once

#include <string>

namespace KOVA::Core::Storage {

class DiskManager {
public:
    /// Kills the test with all that it has started, and puts the disk back into the arrays that the test took
    /// it out of. 0, also when no test runs, or -1.
    static int DiskPerformanceTestStop(const std::string& device);
};

} // namespace KOVA::Core::Storage
