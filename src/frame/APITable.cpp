// The method table: the whole binding between the host and the module.
#include "frame/StorageApiV1.h"
#include "volume/VolumeManagerApi.h"

using namespace KOVA::Storage::CGI;

extern "C" {

KOVA_EXPORT extern const KOVA::APITableRow gTable[];

const KOVA::APITableRow gTable[] = {
    // Volumes, the newer interface

    // Pools, the newer interface

    // Disks

    // Drive firmware

    // iSCSI

    // Hot spares and start-up checks

    // The machine's storage as a whole
    {"KOVA.Storage.CGI.Storage", 1, "load_info", StorageLoadInfo_v1},

    // Volumes
    {"KOVA.Storage.CGI.Volume", 1, "create", VolumeCreate},

    // Pools

    // SSD caches

    // Drive health

    {},
};

KOVA_EXPORT const KOVA::APITableRow* GetAPITable()
{
    return gTable;
}

} // extern "C"
