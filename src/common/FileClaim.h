// A claim of something that requests share, through a lock on a file of its own.
#pragma once

namespace KOVA {

/// Holds the lock file for this process while the object lives; the kernel lets go of it when the process
/// ends, however it ends. The file is opened, made if need be, and locked as root.
class FileClaim {
public:
    /// With `wait`, waits while another process holds it; without, fails at once.
    FileClaim(const char* path, bool wait);
    ~FileClaim();
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

    bool Held() const { return held_; }

private:
    int descriptor_ = -1;
    bool held_ = false;
};

} // namespace KOVA
