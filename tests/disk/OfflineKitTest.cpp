/*
 * Checks the upload of an offline firmware kit, an archive holding a version, checksums and one
 * inner archive per model. An upload is unpacked in a working folder, checked, passed to the peer
 * node if there is one, and then installed, with the version recorded last. The tests feed it
 * good, damaged and hostile kits, break single steps, and run two uploads at once. After each
 * upload the folder must be gone, and after a refused one the installed version must be what it
 * was.
 */
#include "disk/DriveTest.h"
#include "support/Kit.h"

#include <filesystem>
#include <future>
#include <optional>

namespace {

constexpr const char* kFolder = "/var/lib/offlinekit";
constexpr const char* kImport = "KOVADriveBundleUpdateFirmwaresFromOfflineKit";

class OfflineKit : public DriveTest {
protected:
    OfflineKit()
    {
        // The installed version of 5 is what the kit numbers are chosen around: 4 is refused as
        // older, while 6, 7 and 8 are newer.
        machine.Describe(J(R"({"firmware": {"kit_version": 5}, "drive_database": {"online": false}})"));
    }

    // The changes replace or add parameters, so a case can spoil one of them and keep the rest
    // valid. The folder is checked here after success and refusal alike, so this helper cannot be
    // used while another upload still holds it.
    Answer Upload(const std::string& kit, const Object& changes = {})
    {
        machine.WriteFile("/tmp/upload", kit);
        const Object params{{"offline_kit_file", "kit.sa"}, {"offline_kit_file_tmp", "/tmp/upload"}};
        const Answer answer = machine.Call(kDisk, "upload_offlinekit", params.With(changes));
        EXPECT_FALSE(machine.Exists(kFolder));
        return answer;
    }

    Json::Value Version() { return machine.Call(kDisk, "get_offlinekit_ver").Data()["ver"]; }
    Json::Value Offers() { return machine.Call(kFirmware, "list_drive").Data()["drives"]; }

    void ExpectNothingInstalled()
    {
        EXPECT_EQ(Version(), 5);
        EXPECT_EQ(Offers(), Ids());
    }

    /// The bare names of the programs that were run.
    Texts Programs()
    {
        Texts names;
        for (const auto& line : machine.Trace()) {
            // Programs are started in two ways, and both count. Keeping just the file name makes
            // the expected lists independent of where a program is installed.
            if (line["call"] == "QLIBCExecl" || line["call"] == "QLIBCPopen") {
                names.push_back(std::filesystem::path(line["args"][0].asString()).filename());
            }
        }
        return names;
    }

    // The peer's state is replaced as a whole, so keys from an earlier peer do not linger. The
    // recorded calls are dropped afterwards, and Programs() then lists only what runs for this
    // peer.
    void SetPeer(const std::string& keys)
    {
        machine.EditState([&](Json::Value& state) { state["peer"] = J(keys); });
        machine.Forget();
    }
};

TEST_F(OfflineKit, AKitMadeWithTheUsualToolsUpgradesADriveWithoutTheServer)
{
    // The shell receives the scratch folder as $0, the first argument after the script. The loose
    // firmware files are removed once packed, and the checksums come last because they cover the
    // version and the finished archive. Packing "." gives member names that start with "./", which
    // the upload must accept.
    const std::string recipe =
        "cd $0 && mkdir kit && cd kit && echo 6 > version &&"
        "echo 'version=\"1.10\"' > KS480.fw && echo 'version=\"0.9\"' > KH4000.fw &&"
        "tar -cf kv1200.tar *.fw && rm *.fw && cksum version *.tar > checksums && tar -c .";
    const Answer answer = Upload(Process({"sh", "-c", recipe, machine.Scratch()}).Finish().out);
    ASSERT_THAT(answer, Succeeded());
    EXPECT_EQ(answer.Data()["update"], true);
    // The version is recorded after everything else, so a failure in an earlier step leaves the
    // old number in place.
    ExpectOrder({"KOVAFirmSAExtract", kImport, "DiskDbUpdate", "KOVADiskOfflineKitVerUpdate"});
    EXPECT_EQ(Version(), 6);
    EXPECT_THAT(Column(Offers(), "id"), ElementsAre("sdi", "sdj", "sdk", "sdl"));

    machine.Do(kFirmware, "prepare", J(R"({"drives": [{"id": "sdj", "serial": "B2", "ui_json": {}}]})"));
    machine.Do(kFirmware, "start_upgrade");
    EXPECT_THAT(Column(Offers(), "id"), ElementsAre("sdi", "sdk", "sdl"));
    // Index 9 is sdj, counting from sda at 0. It has left the list of offers because it now runs
    // the kit's 1.10.
    EXPECT_EQ(machine.State()["disks"][9]["drive"]["firmware"], "1.10");
    // A kit with the same version as the installed one is accepted again; only an older one is
    // refused.
    EXPECT_THAT(Upload(Kit(6)), Succeeded());
}

TEST_F(OfflineKit, ARefusedKitChangesNothingAndNoLeftoverHelpsIt)
{
    std::string flipped = Kit(6);
    // Changing one digit keeps the sizes and the layout of the archive intact, so nothing but the
    // checksum can reveal it. This relies on the kit containing the text 2.0.
    flipped[flipped.find("2.0")] = '3';
    // The codes tell the reasons apart: 9062 for a version that is older or absent, 9063 for a kit
    // without this model, 9060 for a damaged or misnamed archive, and 114 for a path that is
    // relative or null. The cut at 2048 bytes falls on a tar block boundary, as blocks are 512
    // bytes long.
    const std::tuple<std::string, Object, int> cases[] = {
        {Kit(4), {}, 9062},
        {KitOf({{"kv1200.tar", Tar({})}}), {}, 9062},
        {Kit(6, "kv800"), {}, 9063},
        {flipped, {}, 9060},
        {Kit(6).substr(0, 2048), {}, 9060},
        {Tar({{"version", "6"}, {"kv1200.tar", Tar({})}}), {}, 9060},
        {"no archive", {}, 9060},
        {Kit(6), {{"offline_kit_file", "kit.tar"}}, 9060},
        {Kit(6), {{"offline_kit_file_tmp", "tmp/upload"}}, 114},
        {Kit(6), {{"offline_kit_file_tmp", Json::nullValue}}, 114},
    };
    for (const auto& [kit, changes, code] : cases) {
        // A leftover archive for this very model is planted before each upload. It must neither
        // make up for what the kit lacks nor survive the refusal.
        machine.WriteFile(kFolder + std::string("/kv1200.tar"), Tar({}));
        EXPECT_THAT(Upload(kit, changes), Refused(code)) << kit.size() << Text(changes);
    }
    ExpectNothingInstalled();
}

TEST_F(OfflineKit, NoMemberLeavesTheWorkingFolder)
{
    const std::string outside = machine.Scratch() + "/outside";
    for (const std::string extension : {".tar", ".fw"}) {
        const std::string contents = Tar({});
        // The third field is the tar type flag: 2 is a symbolic link, 1 a hard link, 3 a character
        // device, 6 a pipe and x an extended header that renames the next member. The 22 in that
        // header is the length of its whole record, including the number itself and the line
        // break.
        const TarMember hostile[] = {
            {"../escape" + extension, contents},
            {"a/../../escape" + extension, contents},
            {outside + extension, contents},
            {"link" + extension, "", '2', outside},
            {"hard" + extension, "", '1', "version"},
            {"node" + extension, "", '3'},
            {"pipe" + extension, "", '6'},
            {"renames" + extension, "22 path=../escape.tar\n", 'x'},
            {"version", "7"},
        };
        for (const TarMember& member : hostile) {
            // The same members are tried at both levels: archives sit directly in the kit,
            // firmware files inside the model's archive.
            const std::string kit = extension == ".tar"
                                        ? KitOf({{"version", "6"}, {"kv1200.tar", contents}, member})
                                        : KitOf({{"version", "6"}, {"kv1200.tar", Tar({member})}});
            EXPECT_THAT(Upload(kit), Refused(9060)) << member.name;
        }
    }
    // Nothing has cleared the record during the loops, so this covers all the uploads: each was
    // refused before any program, tar included, was started.
    EXPECT_THAT(Programs(), IsEmpty());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.Scratch())) {
        // The stem drops the extension, so one check finds both the .tar and the .fw form of a
        // file that got out.
        EXPECT_THAT(entry.path().stem().string(), Not(AnyOf("escape", "outside")));
    }
}

TEST_F(OfflineKit, EveryFailureIsAnsweredAndLeavesTheVersion)
{
    SetPeer("{}");
    const Object fail{{"fail", true}};
    // Limiting a fault to one call lets the later rm succeed, which the folder check in Upload
    // depends on. Skipping one call moves the fault from the first program started this way to the
    // second. The same import failure is answered with 9061 or 117 depending on the error code
    // that comes with it.
    const std::tuple<const char*, Object, int> cases[] = {
        {"KOVAFirmSAExtract", {{"return", -2}}, 9061},
        {"KOVAFirmSAExtract", {{"return", -3}}, 117},
        {"KOVAHAGetConf", fail, 117},
        {"QLIBCExecl", fail.With({{"times", 1}}), 117},
        {"QLIBCPopen", fail, 117},
        {"fread", fail, 117},
        {"QLIBCExecl", fail.With({{"skip", 1}, {"times", 1}}), 117},
        {kImport, fail.With({{"error", 0x2900}}), 9061},
        {kImport, fail, 117},
        {kImport, {{"throw", "broken"}}, 117},
        {"DiskDbUpdate", fail, 117},
    };
    for (const auto& [call, fault, code] : cases) {
        machine.ClearFaults();
        machine.Fault(call, fault);
        EXPECT_THAT(Upload(Kit(6)), Refused(code)) << call << Text(fault);
    }
    // Only the version is checked, because the DiskDbUpdate case fails after the import has
    // already run.
    EXPECT_EQ(Version(), 5);
}

TEST_F(OfflineKit, ThePeerInstallsFirstAndItsRefusalStopsThisNode)
{
    SetPeer(R"({"kit_error": 9062})");
    // The peer's own code is passed on unchanged. No tar runs on this node in that case, but the
    // folder is still removed.
    EXPECT_THAT(Upload(Kit(6)), Refused(9062));
    EXPECT_THAT(Programs(), ElementsAre("rsync", "kovaha", "rm"));
    ExpectNothingInstalled();

    SetPeer("{}");
    EXPECT_THAT(Upload(Kit(6)), Succeeded());
    EXPECT_THAT(Programs(), ElementsAre("rsync", "kovaha", "tar", "rm"));
    EXPECT_EQ(Version(), 6);

    // A peer that is active or offline is left out: nothing is copied to it and this node installs
    // alone.
    for (const char* peer : {R"({"active": true})", R"({"online": false})"}) {
        SetPeer(peer);
        EXPECT_THAT(Upload(Kit(6)), Succeeded());
        EXPECT_THAT(Programs(), ElementsAre("tar", "rm")) << peer;
    }
}

TEST_F(OfflineKit, ThePeersModelPicksAnArchiveOfTheKitAndNoOther)
{
    // From the working folder, the model "../other" would lead to exactly this file,
    // /var/lib/other.tar, so the refusal below shows that the model's name cannot reach outside
    // the kit.
    machine.WriteFile("/var/lib/other.tar", Tar({}));
    for (const char* peer : {R"({"model": "../other"})", R"({"model": "KV800", "online": false})"}) {
        SetPeer(peer);
        EXPECT_THAT(Upload(Kit(6, "kv800")), Refused(9063)) << peer;
    }
    // Now the peer is online and its model is in the kit, which is enough for acceptance although
    // the kit has no archive for this node's own model.
    SetPeer(R"({"model": "KV800"})");
    EXPECT_THAT(Upload(Kit(6, "kv800")), Succeeded());
    EXPECT_EQ(Offers()[0]["available_fw"], "2.0");
}

TEST_F(OfflineKit, TwoUploadsAtOnceTakeTheFolderInTurnAndTheOtherIsRefusedUntouched)
{
    struct Hold {
        const char* call;
        std::optional<unsigned>
            skip[2];  ///< for the kit for this model, and the other; none where it never calls
        bool claimed; ///< whether the held upload holds the folder there
    };
    // The upload holds the folder from the extraction on, but not yet at open. A kit for another
    // model never gets as far as tar, so its first program is rm; for the right kit rm is the
    // second, hence the skips of 1 and 0 in the last row.
    const Hold holds[] = {
        {"open", {0, 0}, false},
        {"KOVAFirmSAExtract", {0, 0}, true},
        {"KOVADiskUploadOfflineKitVersionGet", {0, 0}, true},
        {"QLIBCFileExist", {0, 0}, true},
        {"QLIBCExecl", {0, std::nullopt}, true}, // tar
        {kImport, {0, std::nullopt}, true},
        {"KOVADiskOfflineKitVerUpdate", {0, std::nullopt}, true},
        {"stat", {0, 0}, true},
        {"QLIBCExecl", {1, 0}, true}, // rm
    };
    // A kit for this model, and one for another, each held while the other comes, both ways round.
    const std::pair<std::string, int> kits[] = {{Kit(7), 0}, {Kit(8, "kv800"), 9063}};
    const auto Params = [](const char* path) {
        return Object{{"offline_kit_file", "kit.sa"}, {"offline_kit_file_tmp", path}};
    };
    const auto ExpectAnswer = [](const Answer& answer, int code) {
        if (code == 0) {
            EXPECT_THAT(answer, Succeeded());
        } else {
            EXPECT_THAT(answer, Refused(code));
        }
    };
    for (const auto& [call, skips, claimed] : holds) {
        for (const bool goodFirst : {true, false}) {
            if (!skips[goodFirst ? 0 : 1]) {
                continue;
            }
            const unsigned skip = *skips[goodFirst ? 0 : 1];
            const auto& [heldKit, heldCode] = kits[goodFirst ? 0 : 1];
            const auto& [otherKit, otherCode] = kits[goodFirst ? 1 : 0];
            SCOPED_TRACE(std::string("held at ") + call + " " + std::to_string(skip) +
                         (goodFirst ? ", the kit for this model held" : ", the other kit held"));
            // An earlier round may have left version 7 behind, which would hide whether this round
            // installed anything.
            machine.EditState([](Json::Value& state) { state["firmware"]["kit_version"] = 5; });
            machine.WriteFile("/tmp/held", heldKit);
            machine.WriteFile("/tmp/other", otherKit);
            machine.Forget();
            machine.Hold(call, skip);
            // The launch policy forces a real thread. A deferred call would not start until
            // held.get(), and the wait for it to reach the held call would not end.
            auto held = std::async(std::launch::async, [&] {
                return machine.Call(kDisk, "upload_offlinekit", Params("/tmp/held"));
            });
            // The number is the calls let through plus the one that is held. Only after this wait
            // is it certain that the first upload stands where the case wants it.
            machine.Reached(call, skip + 1);
            // Without this the second upload would be held at the same call. Forgetting the record
            // then leaves only the second upload's calls for the checks below.
            machine.ClearFaults();
            machine.Forget();
            // The second is answered while the first waits.
            ExpectAnswer(machine.Call(kDisk, "upload_offlinekit", Params("/tmp/other")),
                         claimed ? 117 : otherCode);
            // The refused upload must not even start to unpack, since that would write into the
            // folder the first one is using.
            if (claimed) {
                EXPECT_THAT(machine.Trace("KOVAFirmSAExtract"), IsEmpty());
                EXPECT_THAT(Programs(), IsEmpty());
            }
            machine.Release(call);
            ExpectAnswer(held.get(), heldCode);
            EXPECT_FALSE(machine.Exists(kFolder));
            // The good kit gets through if it was held, or if the folder was still free when it
            // came second. It is turned away only when the other kit held the folder, and the
            // version then stays 5.
            EXPECT_EQ(Version(), !claimed || goodFirst ? 7 : 5);
        }
    }
}

} // namespace
