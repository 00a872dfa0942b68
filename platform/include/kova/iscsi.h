// The iSCSI library. Its functions return 0, or an error code that KOVAiSCSIStrError explains.
#pragma once

enum ISCSI_ERROR : int {
    ISCSI_OK = 0,
    ISCSI_ERR_UNKNOWN = 18990500,
    ISCSI_ERR_NO_SUCH_VOLUME = 18990501,
};

constexpr int ISCSI_LUN_TYPE_BLOCK = 1;
constexpr int ISCSI_LUN_TYPE_FILE = 3; ///< both bits are set in every kind of file LUN

struct _tag_iscsi_lun_ {
    int lid;
    int type;
    char spacePath[128]; ///< a block LUN's space; the volume of a file LUN
    char name[128];
    char uuid[64];
};

const char* KOVAiSCSIStrError(int code);
/// Moves the journal of the file LUNs to a volume.
int KOVAiSCSIEpJournalRootPathChange(const char* volumePath);
