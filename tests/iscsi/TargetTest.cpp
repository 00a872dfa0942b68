/*
 * Sends requests for targets, LUNs and the name server to the web API, then compares the answers
 * with the machine's state, files, log and started programs. Requests meant to succeed go through
 * `Do`, those meant to be refused through `Call`, whose answer is matched. Ids follow the order of
 * creation, so a test's first target and first LUN are both 1, and reordering its setup changes
 * what the later requests name. Where a refusal must leave nothing half done, the state is
 * captured before it and compared afterwards.
 */
#include "iscsi/IscsiTest.h"

#include <filesystem>

namespace {

using IscsiTargets = IscsiTest;

TEST_F(IscsiTargets, ATargetWithChapLivesItsLifeAndItsSecretsReachNoFile)
{
    const Object chap{{"chap", true},        {"username", "ann"},        {"password", "s3cret-one"},
                      {"mutual_chap", true}, {"mutual_username", "bob"}, {"mutual_password", "s3cret-two"}};
    EXPECT_EQ(machine.Do(kTargets, "create", Target("vm").With(chap)), Object());
    auto target = machine.Do(kTargets, "list", {{"offset", 0}, {"limit", -1}})["trgs"][0];
    EXPECT_EQ(target["username"], "ann");
    EXPECT_EQ(target["mutual_chap"], true);
    // Searches the whole serialized target, so a secret under any key would be found.
    EXPECT_THAT(Text(target), Not(HasSubstr("s3cret")));

    machine.Do(kTargets, "update",
               Target("db").With({{"tid", 1}, {"mutual_chap", false}, {"hdr_chksum", true}}));
    machine.Do(kTargets, "disable", {{"tid", "1"}});
    target = Targets()[0];
    EXPECT_EQ(target["iqn"], "iqn.2026-01.test:db");
    // One array compares four flags at once: mutual_chap and hdr_chksum come from the update,
    // enabled from the disable, and chap has to survive from the creation.
    EXPECT_EQ(Ids(target["chap"], target["mutual_chap"], target["hdr_chksum"], target["enabled"]),
              Ids(true, false, true, false));
    // The id is read as by `stoi`, which skips leading blanks and stops at the first character
    // that is no digit: " 1x" is 1.
    machine.Do(kTargets, "enable", {{"tid", " 1x"}});
    EXPECT_EQ(Targets()[0]["enabled"], true);

    // The error line prints the parameters too, and a secret may stand anywhere in them.
    EXPECT_THAT(machine.Call(kLun, "create", {{"create_target", Ids(chap)}}), Refused(101, Object()));
    // The user name must appear on the same log line: it proves that the parameters were printed,
    // so that the secrets' absence means something.
    EXPECT_THAT(machine.Log(), ContainsRegex("<3> .E. iSCSIWebAPI:iSCSILunApiV1.cpp:[0-9]+:iSCSILunCreate_v1 "
                                             "error code: 101 [^\n]*ann"));
    EXPECT_THAT(machine.Log(),
                ContainsRegex("<7> .D. iSCSIWebAPI:iSCSITrgApiV1.cpp:[0-9]+:iSCSITrgCreate_v1 [^\n]*ann"));
    // Directories count as empty text; each file's path is cut to start below the root, the form
    // that `ReadFile` is given here.
    for (const auto& file : std::filesystem::recursive_directory_iterator(machine.Root())) {
        const std::string path = file.path().string().substr(machine.Root().size());
        EXPECT_THAT(file.is_regular_file() ? machine.ReadFile(path) : "", Not(HasSubstr("s3cret"))) << path;
    }

    machine.Do(kTargets, "remove", {{"tid", 1}, {"lids", Ids()}});
    // Compares with null, which an empty object would not equal: nothing may remain under the key.
    EXPECT_EQ(machine.State()["iscsi"], Json::Value());
}

TEST_F(IscsiTargets, RefusalsSayWhyAndChangeNothing)
{
    machine.Do(kTargets, "create", Target("vm"));
    machine.Do(kLun, "create", FileLun("unmapped"));
    const auto before = machine.State();
    // Each row holds the method, its parameters and the extra part of the refusal. "x1" has no
    // leading digits and 4294967297, which is 2^32 + 1, exceeds an int, so both fail in the
    // conversion; "2" converts but names no target. LUN 1 exists but is not mapped to target 1, so
    // the last removal is refused.
    const std::tuple<const char*, Object, Json::Value> cases[] = {
        {"list", {{"offset", "0"}, {"limit", 1}}, {}},
        {"list", {{"offset", -1}, {"limit", 1}}, {}},
        {"disable", {}, {}},
        {"disable", {{"tid", "x1"}}, Described("stoi")},
        {"disable", {{"tid", "4294967297"}}, Described("stoi")},
        {"disable", {{"tid", "2"}}, Described("No such target")},
        {"create", {{"name", "db"}}, {}},
        {"create", Target("vm").With({{"name", "db"}}), Described("The name is already in use")},
        {"create", Target("db").With({{"chap", true}, {"username", "ann"}}),
         Described("Invalid parameter: password")},
        {"update", Target("db").With({{"tid", 1}, {"mapped_luns", Ids(1, 2)}}), Described("No such LUN")},
        {"remove", {{"tid", 1}}, {}},
        {"remove", {{"tid", 1}, {"lids", Ids(1)}}, Described("Invalid parameter: lids")},
    };
    for (const auto& [method, params, extra] : cases) {
        EXPECT_THAT(machine.Call(kTargets, method, params), Refused(101, extra)) << method << Text(params);
    }
    // One comparison covers all the rows, since none of them may change anything.
    EXPECT_EQ(machine.State(), before);
}

TEST_F(IscsiTargets, AFailedBackgroundTaskIsReportedToTheAdministrators)
{
    machine.Do(kLun, "create", FileLun("kept").With({{"create_target", true}}));
    machine.Do(kLun, "create", FileLun("gone").With({{"mapped_targets", Ids(1)}}));
    machine.Do(
        kLun, "create_block_lun_on_pool",
        Named("cached").With({{"pool_path", "pool_1"}, {"allocate_size", "1"}, {"mapped_targets", Ids(1)}}));
    AttachCache("cached");
    const auto before = machine.State();

    // LUN 2 could go, but LUN 3 has a cache attached: the request is refused whole, and LUN 2 and
    // the target stay.
    EXPECT_THAT(machine.Call(kTargets, "remove", {{"tid", 1}, {"lids", Ids(2, 3)}}), Refused(101, Object()));
    EXPECT_EQ(machine.Args("QLIBCExec"),
              Ids("/usr/kova/bin/kovapxmnotify", "-c KOVA.QRT.StorageManager.Instance -t err",
                  "@administrators", "volume:storage_manager", "The LUN is in use"));
    EXPECT_EQ(machine.State(), before);

    machine.Do(kTargets, "remove", {{"tid", 1}, {"lids", Ids(2)}});
    EXPECT_THAT(Luns(), ElementsAre("kept", "cached"));
    // A LUN that the removal does not list outlives its target and merely loses the mapping.
    EXPECT_EQ(Lun("kept")["mapped_targets"], Ids());
}

TEST_F(IscsiTargets, TheNameServerIsSetAndItsFailureIsAnInternalError)
{
    const Object isns{{"enabled", true}, {"address", "10.0.0.7"}};
    machine.Do(kIscsiUtils, "update_isns", isns);
    EXPECT_THAT(machine.Call(kIscsiUtils, "update_isns", isns.Without("address")), Refused(101, {}));
    EXPECT_THAT(machine.Call(kIscsiUtils, "update_isns", isns.With({{"enabled", Ids()}})), Refused(101, {}));
    // A malformed address gives 100, whereas a missing or wrongly typed member gives 101.
    EXPECT_THAT(machine.Call(kIscsiUtils, "update_isns", isns.With({{"address", "a;b"}})), Refused(100, {}));
    EXPECT_THAT(machine.Log(),
                HasSubstr("iSCSIUtilUpdateISNS_v1 exception caucht: Invalid parameter: address"));
    // Still the first setting, after three refused updates.
    EXPECT_EQ(machine.Overview()["env"]["isns"], isns);

    // An empty address is accepted when the service is being turned off.
    machine.Do(kIscsiUtils, "update_isns", {{"enabled", false}, {"address", ""}});
    EXPECT_EQ(machine.Overview()["env"]["isns"]["enabled"], false);
}

} // namespace
