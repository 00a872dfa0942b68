// A drive's attributes, and the verdicts on its health. They are worked out when asked for, so the calls
// that refresh a cache have only to find the drive.
#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "kova/disklog.h"
#include "kova/drive.h"
#include "kova/notify.h"
#include "kova/webutils.h"
#include "sim/disk/Drives.h"
#include "sim/disk/Marks.h"

using namespace platform;
using namespace sim;

namespace {

/// The worse, the higher. A running test is news only about the tests.
enum Verdict {
    Normal,
    Warning,
    Failing,
    Testing
};
// Indexed by Verdict, so the order here must follow the enum's. Calls outside also get the numbers
// as codes.
constexpr const char* kVerdicts[] = {"normal", "warning", "failing", "testing"};

// The four status calls share this, so a code means the same word in each of them. The range check
// keeps a failed call's -1 from being used as an index.
int VerdictText(int code, char* text, int size)
{
    return code >= 0 && code < std::ssize(kVerdicts) ? FillText(kVerdicts[code], text, size)
                                                     : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

// Starts from the attributes that a healthy drive shows and lays the drive's own descriptions over
// them, by id. Both the table shown to the user and the verdicts are built from this one list.
std::vector<SmartAttribute> AttributesOf(const Disk& disk)
{
    if (disk.kind == "sas") {
        return {};
    }
    const Drive& drive = DriveOf(disk);
    const auto counted = [](int id, const char* name, int count) {
        return SmartAttribute{.id = id, .name = name, .raw = std::to_string(count)};
    };
    std::vector<SmartAttribute> attributes = {
        {.id = 1, .name = "Read_Error_Rate", .threshold = 16},
        {.id = 5, .name = "Reallocated_Sectors", .threshold = 10},
        counted(9, "Power_On_Hours", 1200),
        counted(194, "Temperature", disk.temperature),
        counted(198, "Uncorrectable_Sectors", drive.counters.unc),
        counted(199, "Transfer_Errors", drive.counters.retry),
    };
    // Fixed before the list grows, to tell the built-in attributes from those appended in the
    // loop.
    const size_t standard = attributes.size();
    for (const SmartAttribute& described : drive.attributes) {
        SmartAttribute* known = Find(attributes, &SmartAttribute::id, described.id);
        // Only a built-in attribute is overlaid. If a drive describes an id that is not built in
        // twice, the second finds the first at place 6 or later and is appended as well. The
        // address is worked out anew each time, as appending may move the list.
        if (known == nullptr || known >= attributes.data() + standard) {
            attributes.push_back(described);
            continue;
        }
        // The whole entry is replaced, then the gaps are filled from the old one. A description of
        // id 5 with no name and threshold 0 keeps "Reallocated_Sectors" and 10, while its other
        // values stand as described.
        const SmartAttribute healthy = std::exchange(*known, described);
        known->name = described.name.empty() ? healthy.name : described.name;
        known->threshold = described.threshold == 0 ? healthy.threshold : described.threshold;
    }
    for (SmartAttribute& attribute : attributes) {
        // The worst value cannot be better than the present one: a current of 8 with a worst of
        // 100 becomes 8 and 8. StatusOf relies on this, as it looks at the worst value first.
        attribute.worst = std::min(attribute.worst, attribute.current);
    }
    return attributes;
}

// Values fall as a drive gets worse. With a threshold of 10, a worst of 11 is fine, a worst of 9
// with a current of 50 failed in the past, and a current of 10 is failing now. A threshold of 0
// never fails.
int StatusOf(const SmartAttribute& attribute)
{
    if (attribute.threshold == 0 || attribute.worst > attribute.threshold) {
        return SMART_ATTR_OK;
    }
    return attribute.current > attribute.threshold ? SMART_ATTR_FAILED_IN_THE_PAST : SMART_ATTR_FAILING_NOW;
}

Verdict AttributeVerdict(const Disk& disk)
{
    Verdict worst = Normal;
    for (const SmartAttribute& attribute : AttributesOf(disk)) {
        const int status = StatusOf(attribute);
        // Warnings are silenced one attribute at a time, by id, so silencing one does not hide
        // another.
        if (status != SMART_ATTR_OK &&
            !IsSilenced(DriveOf(disk), SMART_WARNING_ATTRIBUTE, std::to_string(attribute.id))) {
            worst = std::max(worst, status == SMART_ATTR_FAILING_NOW ? Failing : Warning);
        }
    }
    return worst;
}

// The last result of each kind of test counts, so damage found by one kind stands until that kind
// is run again or the warning is silenced. Aborted and interrupted tests do not count.
Verdict SelfTestVerdict(const Drive& drive)
{
    const auto failed = [](const auto& last) { return last.second.result == "damage"; };
    return std::any_of(drive.selfTestResults.begin(), drive.selfTestResults.end(), failed) &&
                   !IsSilenced(drive, SMART_WARNING_SELF_TEST)
               ? Failing
               : Normal;
}

// Ranges from Normal to Failing. A running test does not show here, so callers that want to report
// one have to check for it themselves.
Verdict SmartVerdict(const Disk& disk)
{
    return std::max(AttributeVerdict(disk), SelfTestVerdict(DriveOf(disk)));
}

std::string Progress(const Drive& drive)
{
    // An empty text means that no test runs, and SmartStatusGet relies on it. A test that has just
    // begun gives "0%", which is not empty.
    return drive.selfTest.empty() ? "" : std::to_string(drive.selfTestRun.Percent()) + '%';
}

/// What the newest entry of the test log says about the advanced test.
struct AdvResult {
    explicit AdvResult(const Disk& disk)
    {
        DISK_TEST_LOG* last = nullptr;
        KOVADiskTestLogGet(disk.Device().c_str(), "ihm", 1, 0, &last);
        // Without an entry the fields keep their defaults, which gives the weight Normal and the
        // status "not_tested".
        if (last != nullptr) {
            result = last->result;
            code = last->testCode;
            warns = result != "ihm_000" && result != "ihm_81" && result != "ihm_unknown";
            // The silence is tied to the test code, so a result with another code warns again.
            silenced = warns && IsSilenced(DriveOf(disk), SMART_WARNING_ADV, code);
        }
        // Freed only now, after the texts have been copied into the fields.
        DiskTestLogFree(last);
    }

    // An advanced test can warn at most. It does not make a drive count as failing.
    Verdict Weight() const { return warns && !silenced ? Warning : Normal; }
    const char* Status() const { return result.empty() ? "not_tested" : kVerdicts[Weight()]; }

    std::string result;
    std::string code;
    bool warns = false;
    bool silenced = false;
};

// 0 means that the drive was found, in the manner of the calls that return it, so this is not to
// be read as a yes or no.
int Exists(const std::string& device)
{
    return AskDrive(device.c_str(), [](const Disk&) { return 0; });
}

} // namespace

int SmartFirmAndSerialRead(const char* device, char* firmware, int firmwareSize, char* serial, int serialSize)
{
    KOVA_GATE(-1, device, firmware, firmwareSize, serial, serialSize);
    return AskDrive(device, [&](const Disk& disk) {
        FillText(DriveOf(disk).firmware, firmware, firmwareSize);
        return FillText(disk.serial, serial, serialSize);
    });
}

int KOVADiskAtaSmartInfoParse(const char* device, SMART_ATTR** attributes)
{
    KOVA_GATE(-1, device, attributes);
    return AskDrive(device, [&](const Disk& disk) {
        ChainBuilder chain(attributes);
        for (const SmartAttribute& attribute : AttributesOf(disk)) {
            chain.Append({attribute.name, std::to_string(attribute.id), std::to_string(attribute.current),
                          std::to_string(attribute.worst), std::to_string(attribute.threshold), attribute.raw,
                          StatusOf(attribute)});
        }
        // A SAS drive has no attributes in this list, so it ends in an error here and not in an
        // empty table.
        return chain.Count() > 0 ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
    });
}

void KOVADiskSmartInfoFree(SMART_ATTR* attributes)
{
    KOVA_GATE_SURE(void, attributes);
    FreeChain(attributes);
}

int KOVADiskIsSupportHealthMonitor(const char* device)
{
    KOVA_GATE_SURE(int, device);
    // An unknown drive and a deactivated one both give 0, since only a positive answer counts as
    // support.
    return AskDrive(device, [](const Disk& disk) { return !disk.deactivated; }) > 0 ? 1 : 0;
}

int SmartTotalStatusCacheUpdate(const char* device)
{
    KOVA_GATE(-1, device);
    return Exists(OrEmpty(device));
}

int SmartNVMeCritialWarnCacheUpdateIfSupport(const char* name)
{
    KOVA_GATE(-1, name);
    return Exists("/dev/" + OrEmpty(name));
}

int KOVADiskAdvStatusInit(const char* name)
{
    KOVA_GATE(-1, name);
    return Exists("/dev/" + OrEmpty(name));
}

int SmartTotalStatusGet(const char* device, int* testStatus, char* progress, int progressSize,
                        int* infoStatus, SMART_FAIL_INFO** failures, int* failureCount, int* suppressed,
                        int* disabled, int* testSuppressed, int* testDisabled, int flags)
{
    KOVA_GATE(-1, device, testStatus, progress, progressSize, infoStatus, failures, failureCount, suppressed,
              disabled, testSuppressed, testDisabled, flags);
    return AskDrive(device, [&](const Disk& disk) {
        const Drive& drive = DriveOf(disk);
        *testStatus = drive.selfTest.empty() ? SelfTestVerdict(drive) : Testing;
        FillText(Progress(drive), progress, progressSize);
        *infoStatus = AttributeVerdict(disk);
        ChainBuilder chain(failures);
        // Silenced attributes are listed as well, although AttributeVerdict leaves them out. The
        // status can therefore be normal while the failure count is 1, and the marks reported
        // below tell the caller why.
        for (const SmartAttribute& attribute : AttributesOf(disk)) {
            if (const int status = StatusOf(attribute); status != SMART_ATTR_OK) {
                chain.Append({attribute.id, attribute.name,
                              status == SMART_ATTR_FAILING_NOW ? SMART_FAIL_CRITICAL : SMART_FAIL_PAST});
            }
        }
        *failureCount = chain.Count();
        ReportMarks(drive, SMART_WARNING_ATTRIBUTE, suppressed, disabled);
        ReportMarks(drive, SMART_WARNING_SELF_TEST, testSuppressed, testDisabled);
        // The result leaves a running test out: the test status may be Testing, which is 3, while
        // this stays between 0 and 2.
        return SmartVerdict(disk);
    });
}

void SmartInfoFailListFree(SMART_FAIL_INFO* failures)
{
    KOVA_GATE_SURE(void, failures);
    FreeChain(failures);
}

int SmartOverviewStatusGet(const char* device, const int* totalStatus, const char* advStatus, int* weight)
{
    KOVA_GATE(-1, device, totalStatus, advStatus, weight);
    return AskDrive(device, [&](const Disk& disk) {
        const Drive& drive = DriveOf(disk);
        // The threshold calls need somewhere to put their marks. These are not used, as IsSilenced
        // is asked directly.
        int mark = 0;
        // Several warnings weigh no more than one. The advanced test is recognised by the word
        // that AdvResult gives as its status.
        const bool warns =
            OrEmpty(advStatus) == kVerdicts[Warning] ||
            (KOVADiskExceedUncThr(device, &mark, &mark) == 1 && !IsSilenced(drive, SMART_WARNING_UNC)) ||
            (KOVADiskIsBelowLifeThr(device, &mark, &mark) == 1 && !IsSilenced(drive, SMART_WARNING_LIFE));
        // Wear is not subject to silencing: a read-only drive or a dangerously low remaining life
        // makes the overview Failing whatever else was silenced.
        const bool wornOut =
            drive.readOnly || KOVADiskIsLifeDangerWithValue(device, drive.counters.remainLife) == 1;
        // A status that could not be read is asked for again, so that it never passes for a good one.
        const int smart = *totalStatus >= 0 ? *totalStatus : SmartVerdict(disk);
        *weight = std::max<int>({smart, warns ? Warning : Normal, wornOut ? Failing : Normal});
        return *weight;
    });
}

int SmartTestStatusStringTransfer(int code, char* text, int size)
{
    KOVA_GATE(-1, code, text, size);
    return VerdictText(code, text, size);
}

int SmartInfoStatusStringTransfer(int code, char* text, int size)
{
    KOVA_GATE(-1, code, text, size);
    return VerdictText(code, text, size);
}

int SmartTotalStatusStringTransfer(int code, char* text, int size)
{
    KOVA_GATE(-1, code, text, size);
    return VerdictText(code, text, size);
}

int SmartOverviewStatusStringTransfer(int code, char* text, int size)
{
    KOVA_GATE(-1, code, text, size);
    return VerdictText(code, text, size);
}

int KOVADiskIsIronWolfCache(const char* device)
{
    KOVA_GATE(-1, device);
    return AskDrive(device, [](const Disk& disk) { return DriveOf(disk).advTest; });
}

int KOVADiskAdvStatusCacheGet(const char* device, char* status, char* progress, int* damageWeight)
{
    KOVA_GATE(-1, device, status, progress, damageWeight);
    return AskDrive(device, [&](const Disk& disk) {
        const AdvResult last(disk);
        // The file is read only while the test runs, so progress left over from an earlier one is
        // not reported.
        const std::string lines =
            KOVADiskIsIhmTesting(device) == 1 ? ReadFile(StateFile(disk, "adv_progress")).value_or("") : "";
        // Takes the first line alone: "40%" followed by a line break gives "40%". Without a line
        // break the whole text is taken, and an empty text stays empty.
        FillText(lines.substr(0, lines.find('\n')), progress, SMART_TEXT_SIZE);
        *damageWeight = last.Weight();
        return FillText(last.Status(), status, SMART_TEXT_SIZE);
    });
}

int KOVADiskAdvStatusGet(const char* device, char* status, int statusSize, int* damageWeight, int* modifiable,
                         int* modified, char* testCode, int testCodeSize, char* section, int sectionSize,
                         char* key, int keySize)
{
    KOVA_GATE(-1, device, status, statusSize, damageWeight, modifiable, modified, testCode, testCodeSize,
              section, sectionSize, key, keySize);
    return AskDrive(device, [&](const Disk& disk) {
        // One look at the log serves all the answers below, so they agree with each other. Only a
        // result that warns is modifiable, as there is nothing to silence in a good one.
        const AdvResult last(disk);
        *damageWeight = last.Weight();
        *modifiable = static_cast<int>(last.warns);
        *modified = static_cast<int>(last.silenced);
        FillText(last.code, testCode, testCodeSize);
        FillText(last.result.empty() ? "" : "disk_info", section, sectionSize);
        FillText(last.result, key, keySize);
        return FillText(last.Status(), status, statusSize);
    });
}

/// Sends the administrators the S.M.A.R.T. status of every disk.
int sim::HealthRecordTool(const Texts&, std::string&)
{
    // A test whose time is up has to be recorded before the state is read, or its damage would be
    // missing from the report.
    SettleSelfTests();
    const auto machine = Read();
    QLIBSZHASH statuses;
    for (const Disk& disk : machine->disks) {
        // SmartVerdict stays within the table, so it can be used as an index without a check.
        statuses.values[disk.Device()] = kVerdicts[SmartVerdict(disk)];
    }
    return KOVASysNotifySendNotifiction("DriveHealthReport", &statuses) < 0 ? 1 : 0;
}

namespace KOVA::QRT::STORAGE_WEBUTILS {

std::string Disk::ToUIDiskID(const _tag_disk_id_& id)
{
    KOVA_GATE_SURE(std::string, id);
    // The unit is put in front only for a disk in an expansion box: number 5 in unit 2 gives
    // "2-5", and elsewhere it gives "5".
    return (id.container == DISK_CONTAINER_EBOX ? std::to_string(id.unit) + '-' : "") +
           std::to_string(id.number);
}

bool Disk::SmartStatusGet(const char* device, std::string& status, std::string& progress)
{
    KOVA_GATE(false, device, status, progress);
    const auto ask = [&](const sim::Disk& disk) {
        progress = Progress(DriveOf(disk));
        // Here a running test takes the place of the verdict, and the progress text just worked
        // out tells whether there is one.
        status = kVerdicts[progress.empty() ? SmartVerdict(disk) : Testing];
        return 0;
    };
    return AskDrive(device, ask) == 0;
}

} // namespace KOVA::QRT::STORAGE_WEBUTILS
