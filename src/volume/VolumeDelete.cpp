// The deletion of volumes, and the checks that come before it.
#include "frame/include/Utils.h"
#include "volume/VolumeManager.h"

namespace KOVA::Storage::CGI {

bool VolumeManager::UnmountFeasibilityCheck(bool force, const char* path, Json::Value& out)
{
    if (path == nullptr) {
        LogLibraryError("Bad Parameters. ");
        return false;
    }
    return FeasibilityCheck(FEAS_VOLUME_UNMOUNT, force, out, path);
}

} // namespace KOVA::Storage::CGI
