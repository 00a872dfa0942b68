#include "support/Jobs.h"

namespace {

const Job volumeJobs[] = {
    {
        .name = "Create",
        .api = kVolume,
        .method = "create",
        .params = {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}},
        .steps = {{"fork", "sleep 5"},
                  {"ProgressBegin 1 14", "KOVASpaceLock 1", "KOVARAIDResyncSpeedMinimize",
                   "ProgressUpdate 1 0", "ActionLog::Create start", "ProgressEnd 0",
                   "KOVARAIDStripeCacheTune", "KOVARAIDResyncSpeedUpdate", "ActionLog::Create end true",
                   "KOVASpaceUnLock", "_exit 0"}},
        .locked = {{"fork", "sleep 5"},
                   {"ProgressBegin 1 14", "KOVASpaceLock 1", "ProgressEnd 0", "KOVARAIDStripeCacheTune",
                    "KOVARAIDResyncSpeedUpdate", "ActionLog::Create end false", "KOVASpaceUnLock",
                    "_exit 0"}},
    },
};

INSTANTIATE_TEST_SUITE_P(Volumes, Jobs, ValuesIn(volumeJobs), JobName);

} // namespace
