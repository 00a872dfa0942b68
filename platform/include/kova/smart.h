// The health of drives: S.M.A.R.T. attributes and self-tests, error counters, and the warnings drawn from
// them. A device is a node's path, such as /dev/sda; a name is what follows "/dev/".
#pragma once

#include <string>

inline constexpr const char* SMART_TEST_TOOL = "/usr/kova/bin/kova_smart_test";
/// The tool for the health test of a drive's own maker, the "advanced" test.
inline constexpr const char* ADV_TEST_TOOL = "/usr/kova/bin/kova_adv_test";
// Key-value files: when a drive's last test of each kind ended, under its serial followed by "_TIME".
inline constexpr const char* SMART_QUICK_LOG = "/var/log/smart_quick_log";
inline constexpr const char* SMART_EXTEND_LOG = "/var/log/smart_extend_log";

/// Enough for every status, progress and time text of this library.
constexpr int SMART_TEXT_SIZE = 32;

/// -1 on failure.
int SmartFirmAndSerialRead(const char* device, char* firmware, int firmwareSize, char* serial,
                           int serialSize);

// Attributes.

enum {
    SMART_ATTR_OK = 0,
    SMART_ATTR_FAILED_IN_THE_PAST = 1,
    SMART_ATTR_FAILING_NOW = 2,
};

struct SMART_ATTR {
    std::string name;
    std::string id;
    std::string current;
    std::string worst;
    std::string threshold;
    std::string raw;
    int status;
    SMART_ATTR* next;
};

/// -1 on failure, as for a SAS drive. Freed with KOVADiskSmartInfoFree.
int KOVADiskAtaSmartInfoParse(const char* device, SMART_ATTR** attributes);
void KOVADiskSmartInfoFree(SMART_ATTR* attributes);

// Self-tests.

/// The state in which the drive itself tells how much of its test remains.
constexpr int SMART_SELF_TEST_IN_PROGRESS = 5;

struct SMART_SELF_TEST_LOG {
    int quickErrorBefore;
    int extendErrorBefore;
    char quickTime[SMART_TEXT_SIZE];
    char extendTime[SMART_TEXT_SIZE];
    char remaining[SMART_TEXT_SIZE];
    int quickResult;
    int extendResult;
    int state;
};

/// -1 on failure.
int SMARTSelfTestLogRead(const char* device, SMART_SELF_TEST_LOG* log);
/// 0 on success, also when no test runs.
int KOVADiskSmartTestStop(const char* device);
/// 1 when the drive is too hot to be tested, else 0.
int SmartTestLimitExceed(const char* device);

// Counters.

struct DISK_HEALTH_ATTR {
    int unc;        ///< uncorrectable sectors
    int idnf;       ///< sectors not found
    int retry;      ///< repeated transfers
    int remainLife; ///< percent; -1 for a drive that does not wear out
    char remainLifeAttr[64];
};

enum {
    HEALTH_HISTORY_SINGLE = 0,      ///< the counters as each month left them
    HEALTH_HISTORY_INCREMENTAL = 1, ///< what each month added
};

/// -1 on failure.
int KOVADiskCurHealthAttrGet(const char* device, DISK_HEALTH_ATTR* counters);
/// Fills a record for each of the last `months` months, the present one last. -1 on failure.
int KOVADiskHealthHistoryGet(const char* device, DISK_HEALTH_ATTR* records, int months, int mode);
/// The present month as the number YYYYMM; 0 on failure.
int KOVAGetYearMonth();

// Thresholds. Each has a switch and a value in the system's configuration.

/// Nonzero when the switch is on.
int KOVADiskWarningEnableGet(const char* key);
/// 0 on success.
int KOVADiskWarningThresGet(const char* key, int* value);
/// Warns of the bundled SSDs that a change of the threshold, in months, brings below it; `previous` is -1
/// when the warning was off. 0 on success.
int KOVASSDBundleCheckLifeWarnThres(int previous, int months);
/// `daysLeft` is -1 while the drive is too new for an estimate. Below 0 on failure.
int KOVASSDBundleUIInfoGet(const char* device, int* isBundle, int* daysLeft, int* warning, int* critical);

// These answer 1 for yes, 0 for no, and below 0 when they cannot tell. `suppressed` and `disabled` get the
// user's marks on the warning.

int KOVADiskExceedUncThr(const char* device, int* suppressed, int* disabled);
int KOVADiskIsBelowLifeThr(const char* device, int* suppressed, int* disabled);
int KOVADiskIsLifeDangerWithValue(const char* device, int remainLife);
int KOVADiskIsBelowLifeShowThrWithValue(int remainLife);
int KOVADiskIsBelowLifeMailNotifyThrWithValue(int remainLife);

// Verdicts.

enum {
    SMART_FAIL_NORMAL = 0,
    SMART_FAIL_CRITICAL = 1,
    SMART_FAIL_REPEAT = 2,
    SMART_FAIL_PAST = 3,
};

struct SMART_FAIL_INFO {
    int id;
    std::string name;
    int type;
    SMART_FAIL_INFO* next;
};

/// Nonzero for a drive that has a status to keep up to date.
int KOVADiskIsSupportHealthMonitor(const char* device);
/// Asks the drive again. 0 on success, below 0 on failure.
int SmartTotalStatusCacheUpdate(const char* device);
/// Below 0 on failure; a drive that is not NVMe is none.
int SmartNVMeCritialWarnCacheUpdateIfSupport(const char* name);
/// The code of the drive's S.M.A.R.T. status, with those of its self-tests and its attributes; below 0 on
/// failure. The list of failing attributes is freed with SmartInfoFailListFree.
int SmartTotalStatusGet(const char* device, int* testStatus, char* progress, int progressSize,
                        int* infoStatus, SMART_FAIL_INFO** failures, int* failureCount, int* suppressed,
                        int* disabled, int* testSuppressed, int* testDisabled, int flags);
void SmartInfoFailListFree(SMART_FAIL_INFO* failures);
/// The code of the worst of all that is known about the drive; `weight` grows with its gravity.
/// Below 0 on failure.
int SmartOverviewStatusGet(const char* device, const int* totalStatus, const char* advStatus, int* weight);

// These write a code's text; below 0 for a code that has none.

int SmartTestResultStringTransfer(int code, char* text, int size);
int SmartTestStatusStringTransfer(int code, char* text, int size);
int SmartInfoStatusStringTransfer(int code, char* text, int size);
int SmartTotalStatusStringTransfer(int code, char* text, int size);
int SmartOverviewStatusStringTransfer(int code, char* text, int size);

// The advanced test.

enum {
    ADV_TEST_NONE = 0,
    ADV_TEST_STANDARD = 1,
    ADV_TEST_PRO = 2,
};

/// Which ADV_TEST_ the drive has; below 0 on failure.
int KOVADiskIsIronWolfCache(const char* device);
/// Both buffers hold SMART_TEXT_SIZE bytes; the progress is empty while no test runs. Below 0 on failure.
int KOVADiskAdvStatusCacheGet(const char* device, char* status, char* progress, int* damageWeight);
/// The last result, whether the user may mark it and has done so, and the interface text that explains it.
/// Below 0 on failure.
int KOVADiskAdvStatusGet(const char* device, char* status, int statusSize, int* damageWeight, int* modifiable,
                         int* modified, char* testCode, int testCodeSize, char* section, int sectionSize,
                         char* key, int keySize);
/// Works the status out anew. Below 0 on failure.
int KOVADiskAdvStatusInit(const char* name);

// The user's marks on warnings.

enum SMART_ACTION : int {
    SMART_ACTION_SUPPRESS = 1,
    SMART_ACTION_DISABLE = 2,
    SMART_ACTION_REMOVE = 3,
    SMART_ACTION_ENABLE = 4,
};

enum SMART_WARNING : int {
    SMART_WARNING_ATTRIBUTE = 1,
    SMART_WARNING_UNC = 2,
    SMART_WARNING_LIFE = 3,
    SMART_WARNING_ADV = 4,
    SMART_WARNING_SELF_TEST = 5,
};

struct SMART_ACTION_LOG {
    std::string smartId;
    std::string advId;
    SMART_ACTION action;
    SMART_WARNING warning;
    SMART_ACTION_LOG* next;
};

/// Asks for the latest action on each warning.
constexpr int SMART_ACTION_LOG_LATEST = 8;

/// `id` names the attribute or the advanced test's result; the empty one stands for all. Below 0 on failure.
int SmartInfoActionRecord(const char* device, SMART_ACTION action, SMART_WARNING warning, const char* id);
/// Below 0 on failure. Freed with SmartInfoActionLogFree.
int SmartInfoActionLogGet(const char* device, SMART_ACTION_LOG** actions, int flags);
void SmartInfoActionLogFree(SMART_ACTION_LOG* actions);
