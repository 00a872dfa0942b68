#include "common/FileClaim.h"

#include "common/RootSection.h"

#include <fcntl.h>
#include <sys/file.h>

namespace KOVA {

FileClaim::FileClaim(const char* path, bool wait)
{
    // As root, since such files lie beside what they hold.
    AsRoot([&] {
        descriptor_ = os::open(path, O_RDONLY | O_CREAT);
        if (descriptor_ < 0) {
            LogError("Failed to open [%s]: %m", path);
            return;
        }
        held_ = os::flock(descriptor_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
        if (!held_) {
            LogError("Failed to claim [%s], which another request may hold: %m", path);
        }
    });
}

FileClaim::~FileClaim()
{
    if (descriptor_ >= 0) {
        os::close(descriptor_);
    }
}

} // namespace KOVA
