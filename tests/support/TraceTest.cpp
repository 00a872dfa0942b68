/*
 * Checks that ChangesOfClaimedDisks picks out of a trace the entries whose call is
 * ClaimedDiskChanged, as whole lines and in their order, and passes over a syslog entry that
 * merely carries that name among its arguments.
 */
#include "support/Test.h"

namespace {

TEST(ChangesOfClaimedDisks, AreTheLinesThatRecordThemWholeAndNothingElse)
{
    const Entries trace{
        J(R"({"pid": 41, "euid": 0, "call": "KOVAStgRaidRemoveDiskFromSystem", "args": ["sdb"]})"),
        J(R"({"pid": 41, "euid": 0, "call": "ClaimedDiskChanged", "args": ["sdb", 40, "KOVADiskMd1Recover"]})"),
        J(R"({"pid": 42, "euid": 0, "call": "syslog", "args": [3, "ClaimedDiskChanged"]})"),
        J(R"({"pid": 42, "euid": 0, "call": "ClaimedDiskChanged", "args": ["sdc", 41, "SecureErase"]})"),
    };
    EXPECT_THAT(ChangesOfClaimedDisks(trace), ElementsAre(Text(trace[1]), Text(trace[3])));
    EXPECT_THAT(ChangesOfClaimedDisks({trace[0], trace[2]}), IsEmpty());
}

} // namespace
