// A job's closing steps: one that throws leaves the others to run, in the job's own order.
#include "support/Test.h"

#include <functional>

namespace {

// Declared ahead because Row holds pointers to members of Closing, while Closing in turn needs the
// complete Row for its WithParamInterface base.
class Closing;

// One job with the closing step that is made to throw. `prepare` runs on the fixture before the
// job, and `closing` is the exact tail expected from the throwing call on, that call included.
struct Row {
    const char* job;
    void (Closing::*prepare)();
    const char* api;
    const char* method;
    Object params;
    const char* throwing;
    int skip; ///< the calls of that name that the job makes before it
    Texts closing;
};

class Closing : public MachineTest, public WithParamInterface<Row> {
public:
    // For jobs that need no pool or volume beforehand; the test calls through `prepare` without a
    // null check, so a row has to name something.
    void Nothing() {}
    void NewPool()
    {
        machine.Do(kPool, "create", {{"device_type", "raid_5"}, {"disk_id", Ids("sda", "sdb", "sdc")}});
    }
    void NewPoolWithVolume()
    {
        NewVolume("raid_5", Ids("sda", "sdb", "sdc"), {{"is_pool_child", true}, {"allocate_size", "1000"}});
    }
    void NewBasicVolume() { NewVolume("basic", Ids("sda")); }

protected:
    /// The calls of the process that made `call` for the `skip`+1st time, from that call on; the log
    /// lines in between are left out.
    Texts From(const std::string& call, int skip)
    {
        Texts calls;
        int pid = 0;
        for (const auto& line : machine.Trace()) {
            const std::string name = line["call"].asString();
            // `skip` drops only on a call of the right name, because && stops at the first false
            // operand. With skip 1, the first match sees 1 and leaves 0, and the second sees 0 and
            // fixes the pid.
            if (pid == 0 && name == call && skip-- == 0) {
                pid = line["pid"].asInt();
            }
            // Runs in the same pass that fixes the pid, so the list starts with the throwing call
            // itself. Calls of other processes are passed over, and if the call was never made the
            // list stays empty.
            if (pid != 0 && line["pid"] == pid && name != "syslog") {
                calls.push_back(name);
            }
        }
        return calls;
    }
};

TEST_P(Closing, AStepThatThrowsLeavesTheRestToRun)
{
    const Row& row = GetParam();
    (this->*row.prepare)();
    // Preparation may make the very call that is to throw: creating a volume calls
    // KOVARAIDResyncSpeedUpdate, as the VolumeCreation row shows, and VolumeDeletion waits for
    // that name with skip 0. Its calls must not be counted as the job's.
    machine.Forget();
    // Once only, since some jobs make the call again while closing: BlockLunCreation reaches
    // StorageUtil::ProgressEnd a second time, and that one has to go through.
    machine.Fault(row.throwing, {{"throw", "bang"}, {"skip", row.skip}, {"times", 1}});
    // The request still succeeds, as the throw comes late in the job. The trace, log and state are
    // read only after the wait, when the job has come to its end.
    EXPECT_THAT(machine.Call(row.api, row.method, row.params), Succeeded());
    machine.Wait();
    EXPECT_EQ(From(row.throwing, row.skip), row.closing);
    EXPECT_THAT(machine.Log(), HasSubstr("std::exception caught: bang"));
    const Json::Value state = machine.State();
    // A progress end that throws has closed nothing; every other record has gone.
    EXPECT_LE(state["jobs"].size(), row.throwing == std::string("StorageUtil::ProgressEnd") ? 1U : 0U)
        << Text(state["jobs"]);
    // The space lock must be given up whichever step threw, or later jobs would find it held.
    EXPECT_THAT(state["lock_users"], IsEmpty());
}

// Has to stay above kRows: objects in one file are initialised from top to bottom, and the
// CacheCreation row copies this one. The size is 1 << 30, or 1073741824 bytes.
const Object kCacheCreation{{"cacheMode", "writeCache"},    {"skipSeqIO", false},
                            {"raidType", "raid_1"},         {"size", Bytes(uint64_t{1} << 30)},
                            {"disk_id", Ids("sdi", "sdj")}, {"reference_path", "/volume1"}};

// The order of closing steps is each job's own: PoolExpansion unlocks the space before it ends its
// progress, PoolDeletion after. Skip 1 in those two rows lets the first action log call pass and
// throws at the second.
const Row kRows[] = {
    {"PoolExpansion",
     &Closing::NewPool,
     kPool,
     "expand_by_add_disk",
     {{"space_id", "pool_1"}, {"disk_id", Ids("sdd")}},
     "ActionLog::ExpandByAddDisk",
     1,
     {"ActionLog::ExpandByAddDisk", "KOVASpaceUnLock", "StorageUtil::ProgressEnd", "KOVARAIDStripeCacheTune",
      "glob", "_exit"}},
    {"PoolDeletion",
     &Closing::NewPoolWithVolume,
     kPool,
     "delete",
     {{"space_id", "pool_1"}},
     "ActionLog::Delete",
     1,
     {"ActionLog::Delete", "StorageUtil::ProgressUpdate", "StorageUtil::StartAllServices", "unlink", "close",
      "StorageUtil::ProgressEnd", "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "KOVASpaceUnLock",
      "glob", "_exit"}},
    {"VolumeCreation",
     &Closing::Nothing,
     kVolume,
     "create",
     {{"device_type", "basic"}, {"disk_id", Ids("sda")}},
     "KOVARAIDStripeCacheTune",
     0,
     {"KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "ActionLog::Create", "KOVASpaceUnLock", "glob",
      "_exit"}},
    {"VolumeDeletion",
     &Closing::NewBasicVolume,
     kVolume,
     "delete",
     {{"space_id", "volume_1"}, {"delete_space", true}},
     "KOVARAIDResyncSpeedUpdate",
     0,
     {"KOVARAIDResyncSpeedUpdate", "StorageUtil::ProgressUpdate", "StorageUtil::StartAllServices", "unlink",
      "close", "KOVASpaceUnLock", "KOVASpaceMetaFree", "StorageUtil::ProgressEnd", "ActionLog::Delete",
      "glob", "_exit"}},
    {"BlockLunCreation",
     &Closing::Nothing,
     kLun,
     "create_block_lun",
     {{"iscsi_lun", Object{{"name", "db"}}},
      {"device_type", "raid_1"},
      {"disk_id", Ids("sda", "sdb")},
      {"create_target", true}},
     "StorageUtil::ProgressEnd",
     0,
     {"StorageUtil::ProgressEnd", "KOVARAIDStripeCacheTune", "ActionLog::Create", "KOVASpaceUnLock",
      "StorageUtil::ProgressEnd", "Task::finish", "glob", "_exit"}},
    {"CacheCreation",
     &Closing::NewBasicVolume,
     kCache,
     "create",
     kCacheCreation,
     "StorageUtil::ProgressEnd",
     0,
     {"StorageUtil::ProgressEnd", "StorageUtil::ProgressEnd", "ActionLog::MountFlashcache",
      "KOVAFlashCacheConfigFree", "KOVASpaceUnLock", "glob", "_exit"}},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.job;
}

// GoogleTest builds the test name from this, so each `job` must be unique and hold no spaces or
// punctuation.
std::string RowName(const TestParamInfo<Row>& row)
{
    return row.param.job;
}

INSTANTIATE_TEST_SUITE_P(Jobs, Closing, ValuesIn(kRows), RowName);

} // namespace
