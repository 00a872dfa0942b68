// The iSCSI library. Its functions return 0, or an error code that KOVAiSCSIStrError explains.
#pragma once

enum ISCSI_ERROR : int {
    ISCSI_OK = 0,
    ISCSI_ERR_UNKNOWN = 18990500,
    ISCSI_ERR_NO_SUCH_VOLUME = 18990501,
    ISCSI_ERR_NO_SUCH_LUN = 18990510,
    ISCSI_ERR_NO_SUCH_TARGET = 18990511,
    ISCSI_ERR_NO_SUCH_SNAPSHOT = 18990512,
    ISCSI_ERR_NAME_TAKEN = 18990513,
    ISCSI_ERR_NO_ROOM = 18990514,
    ISCSI_ERR_TOO_MANY = 18990515,
    ISCSI_ERR_BUSY = 18990516,
    ISCSI_ERR_LOCKED = 18990517,
    ISCSI_ERR_NOT_A_FILE_LUN = 18990518,
    ISCSI_ERR_INFEASIBLE_HARD = 18990605,
    ISCSI_ERR_INFEASIBLE_SOFT = 18990606,
};

constexpr int ISCSI_LUN_TYPE_BLOCK = 1;
constexpr int ISCSI_LUN_TYPE_FILE = 3; ///< both bits are set in every kind of file LUN

/// The ids of LUNs and of targets run from 1 to this.
constexpr int ISCSI_MAX_ID = 1024;

struct _tag_iscsi_lun_ {
    int lid;
    int type;
    char spacePath[128]; ///< a block LUN's space; the volume of a file LUN
    char name[128];
    char uuid[64];

    bool IsFile() const { return (type & ISCSI_LUN_TYPE_FILE) == ISCSI_LUN_TYPE_FILE; }
};

struct _tag_iscsi_target_ {
    int tid;
    char iqn[224]; ///< what tells the target from one that was given its id after it went
};

/// What a look-up found: each member is its first record of that sort, or null.
struct _tag_iscsi_config_ {
    _tag_iscsi_lun_* luns;
    _tag_iscsi_target_* targets;
};

/// The phase of a file LUN's creation in which it is no more than its configuration.
constexpr int ISCSI_LUN_PHASE_CONFIGURED = 12;

struct _tag_iscsi_lun_progress_ {
    int pid; ///< the process that writes the LUN
    int phase;
};

/// Frees the records and leaves the configuration empty.
void KOVAiSCSIConfFree(_tag_iscsi_config_* config);

/// Tells whether a LUN has the name.
int KOVAiSCSILunIsNameExist(const char* name, bool* exists);
/// Puts a block LUN whose space is ready into service; refuses one that has no space, as after a cancel.
int KOVAiSCSILunUpdate(const _tag_iscsi_lun_* lun);
/// Deletes a LUN with its data.
int KOVAiSCSILunDelete(const _tag_iscsi_lun_* lun);
/// Removes the configuration of a LUN that has no data yet.
int KOVAiSCSILunConfRemove(const _tag_iscsi_lun_* lun);
/// Unlike the others: 1, with the record, while the LUN is being created; 0 when not, or when the LUN of the
/// record's name is no longer the one that the record was read from; below 0 on failure.
int KOVAiSCSILunProgressGet(const _tag_iscsi_lun_* lun, _tag_iscsi_lun_progress_* progress);

/// Lets initiators connect to the target.
int KOVAiSCSITargetEnable(const _tag_iscsi_target_* target);
/// Removes the target and its mappings; the LUNs stay.
int KOVAiSCSITargetRemove(const _tag_iscsi_target_* target);

const char* KOVAiSCSIStrError(int code);
/// Moves the journal of the file LUNs to a volume.
int KOVAiSCSIEpJournalRootPathChange(const char* volumePath);
