/*
 * Sets and reads the extent size of the file system mounted at a volume path. The size is kept in
 * the machine's state, and the shift is worked out from it on each read.
 */
#include "kova/iscsi_extents.h"

#include "core/Gate.h"
#include "sim/Volumes.h"

#include <bit>
#include <climits>

using namespace platform;
using namespace sim;

// The shift is the base-2 logarithm of the size, rounded down: 4096 halves to 2048, which is 12
// bits wide, so the shift is 12. A size of 0 or 1 gives 0.
int KOVAiSCSIEpExtentSizeAndShiftGet(const char* volumePath, int* size, int* shift)
{
    KOVA_GATE(-1, volumePath, size, shift);
    const auto machine = Read();
    const FileSystem* fs = MountedAt(*machine, OrEmpty(volumePath));
    if (fs == nullptr || size == nullptr || shift == nullptr) {
        return ISCSI_ERR_NO_SUCH_VOLUME;
    }
    *size = fs->extentSize;
    *shift = static_cast<int>(std::bit_width(static_cast<unsigned>(fs->extentSize) / 2));
    return ISCSI_OK;
}

int KOVAiSCSIEpMetaFilesCreate(const char* volumePath, const unsigned* size)
{
    KOVA_GATE(-1, volumePath, size);
    // The file system keeps the size as an int, so a larger one can't be stored.
    if (size == nullptr || *size > INT_MAX) {
        return ISCSI_ERR_UNKNOWN;
    }
    const auto set = [&](Machine& machine) {
        FileSystem* fs = MountedAt(machine, OrEmpty(volumePath));
        if (fs != nullptr) {
            fs->extentSize = static_cast<int>(*size);
        }
        return fs != nullptr;
    };
    return Change(set) ? ISCSI_OK : ISCSI_ERR_NO_SUCH_VOLUME;
}
