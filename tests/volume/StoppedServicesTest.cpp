// The services that a deletion stops come back however the deletion ends: from its own closing steps, from
// the next job that ends, or from the host as it starts. Never while the one that stopped them still runs. So
// does the services' turn on a new first volume, which its creation owes them once it has its file system.
#include "support/Test.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* kNotes = "/run/kovastorage/services";

/// A request whose worker stops the services, on a machine of its own.
struct Stopping {
    const char* name;
    std::function<void(Machine&)> prepare;
    std::function<Outcome(Machine&)> start; ///< returns once the worker is under way
};

void OneVolume(Machine& machine)
{
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
}

void PoolWithVolume(Machine& machine)
{
    machine.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
    machine.Do(kVolume, "create_on_existing_pool", {{"pool_path", "pool_1"}, {"allocate_size", "1000"}});
}

/// The second virtual disk has grown beside a share, so that its partition is made again only once the
/// services are stopped and the volume is unmounted.
void GrownVirtualDisk(Machine& machine)
{
    machine.Describe({{"conf", Object{{"edition", "virtual"}}},
                      {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100}])")}});
    machine.Run("kova-autovolume", {"bootup"});
    machine.Wait();
    machine.EditState([](Json::Value& state) {
        state["services"]["shares"] = J(R"([{"name": "a", "volume": "/volume1"}])");
        state["disks"][1]["size"] = 150;
    });
}

Outcome Call(Machine& machine, const char* api, const char* method, const Object& params)
{
    return machine.Run("kova-webapi", {"call", api, method, "-"}, Text(params));
}

const Stopping kStopping[] = {
    {"VolumeDeletion", OneVolume,
     [](Machine& machine) {
         return Call(machine, kVolume, "delete", {{"space_id", "volume_1"}});
     }},
    {"VolumeDeletionWithTheSpace", OneVolume,
     [](Machine& machine) {
         return Call(machine, kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}});
     }},
    {"PoolDeletion", PoolWithVolume,
     [](Machine& machine) {
         return Call(machine, kPool, "delete", {{"space_id", "pool_1"}});
     }},
};

bool Stopped(Machine& machine)
{
    return machine.State()["services"]["stopped"].asBool();
}

Texts Notes(Machine& machine)
{
    Texts notes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(machine.Root() + kNotes, error)) {
        notes.push_back(entry.path().filename());
    }
    return notes;
}

/// A volume on another disk: a job that ends.
void Create(Machine& machine, const char* disk = "sdh")
{
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids(disk)}});
}

/// A job of the system's own, which the host polls, on another disk.
void PolledCreate(Machine& machine)
{
    EXPECT_THAT(machine.Call(kCorePool, "create",
                             {{"allocate_size", "0"},
                              {"disk_id", Ids("sdg")},
                              {"device_type", "basic"},
                              {"is_pool_child", false},
                              {"is_disk_check", false},
                              {"spare_disk_count", "0"}}),
                Succeeded());
    machine.Wait();
    EXPECT_THAT(machine.Actions("Create").back(), Ended(true));
}

/// The host as the machine boots, which on this edition has nothing else to do.
Outcome BootUp(Machine& machine)
{
    return machine.Run("kova-autovolume", {"bootup"});
}

/// The process that stops the services, and the calls that it makes after that, each as its name and the
/// number of such calls before it.
std::pair<int, std::vector<std::pair<std::string, unsigned>>> CallsAfterTheStop(Machine& machine)
{
    const Entries trace = machine.Trace();
    const auto stop = std::find_if(trace.begin(), trace.end(), [](const Json::Value& line) {
        return line["call"] == "StorageUtil::StopAllServices";
    });
    if (stop == trace.end()) {
        return {};
    }
    const int worker = (*stop)["pid"].asInt();
    std::vector<std::pair<std::string, unsigned>> calls;
    std::map<std::string, unsigned> made;
    for (auto line = trace.begin(); line != trace.end(); ++line) {
        if ((*line)["pid"].asInt() == worker) {
            const std::string call = (*line)["call"].asString();
            const unsigned before = made[call]++;
            if (line > stop) {
                calls.emplace_back(call, before);
            }
        }
    }
    return {worker, calls};
}

/// Waits until the worker has reached the call, where it is held, and kills it there.
void KillAt(Machine& machine, const std::string& call, unsigned before)
{
    int worker = 0;
    Await(call, [&] {
        const auto [pid, calls] = CallsAfterTheStop(machine);
        worker = pid;
        return std::find(calls.begin(), calls.end(), std::pair(call, before)) != calls.end();
    });
    machine.Kill(worker);
    machine.Release(call);
    machine.ClearFaults();
}

/// A note left by a process that has gone, with the services stopped.
void Fixture(Machine& machine, const std::string& name, const std::string& text)
{
    machine.WriteFile(kNotes + ("/" + name), text);
    machine.EditState([](Json::Value& state) { state["services"]["stopped"] = true; });
    machine.Forget();
}

using StoppedServices = MachineTest;

TEST_F(StoppedServices, AKilledDeletionsServicesComeBackWithTheNextJobOfTheModuleOrTheSystemOrTheHostsStart)
{
    for (const auto& request : kStopping) {
        Machine good;
        request.prepare(good);
        good.Forget();
        request.start(good);
        good.Wait();
        std::set<std::string> requests;
        for (const auto& line : good.Trace()) {
            if (line["pid"] == good.Trace("QLIBCProcFork")[0]["pid"]) {
                requests.insert(line["call"].asString());
            }
        }
        auto calls = CallsAfterTheStop(good).second;
        // A hold there would hold the request too, which must answer before its worker is killed.
        std::erase_if(calls, [&](const auto& call) { return requests.contains(call.first); });
        ASSERT_THAT(calls, Contains(std::pair<std::string, unsigned>("StorageUtil::StartAllServices", 0)));
        for (size_t index = 0; index < calls.size(); ++index) {
            const auto& [call, before] = calls[index];
            if (call == "_exit") {
                continue;
            }
            SCOPED_TRACE(std::string(request.name) + " killed at " + call + " #" + std::to_string(before));
            Machine own;
            request.prepare(own);
            own.Forget();
            own.Hold(call, before);
            request.start(own);
            KillAt(own, call, before);
            EXPECT_TRUE(!Stopped(own) || !Notes(own).empty());
            // Each road back in turn: a creation, the host as the machine boots, a job of the system's own.
            const std::function<void(Machine&)> roadsBack[] = {
                [](Machine& back) { Create(back); }, [](Machine& back) { BootUp(back); }, PolledCreate};
            roadsBack[index % std::size(roadsBack)](own);
            EXPECT_FALSE(Stopped(own));
            EXPECT_THAT(Notes(own), IsEmpty());
        }
    }
}

TEST_F(StoppedServices,
       APolledPoolDeletionKilledWithThemStoppedLeavesThemToTheNextJobOfTheModuleOrTheSystemOrTheHostsStart)
{
    // The system's own deletion runs where the gate does not see it, so it is slowed down to be killed.
    const std::function<void(Machine&)> roadsBack[] = {[](Machine& own) { Create(own); },
                                                       [](Machine& own) { BootUp(own); }, PolledCreate};
    for (const auto& back : roadsBack) {
        Machine own;
        PoolWithVolume(own);
        own.SetTimeScale(1000);
        // The task polls while the deletion runs, and gives up soon once it is killed.
        own.Fault("sleep", {{"return", 0}});
        EXPECT_THAT(own.Call(kCorePool, "delete", {{"space_id", "pool_1"}}), Succeeded());
        Await("the services' stop", [&] { return Stopped(own); });
        const Json::Value jobs = own.State()["jobs"];
        ASSERT_THAT(jobs, SizeIs(1));
        own.Kill(jobs[0]["pid"].asInt());
        EXPECT_THAT(Notes(own), SizeIs(1));
        own.ClearFaults();
        own.SetTimeScale(0);
        own.Wait();
        EXPECT_TRUE(Stopped(own));

        back(own);
        EXPECT_FALSE(Stopped(own));
        EXPECT_THAT(Notes(own), IsEmpty());
    }
}

TEST_F(StoppedServices, AResizeKilledWithItsServicesStoppedLeavesThemToTheNextJob)
{
    GrownVirtualDisk(machine);
    machine.Forget();
    machine.Hold("VolumeMount");
    Process resize(OurProgram("kova-autovolume", {"resize", "sdb"}), machine.Variables());
    KillAt(machine, "VolumeMount", 0);
    ASSERT_TRUE(Stopped(machine));
    EXPECT_THAT(Notes(machine), SizeIs(1));
    resize.Finish();
    machine.Do(kPool, "remove_lun", {{"lid", Ids(9)}});
    EXPECT_FALSE(Stopped(machine));
    EXPECT_THAT(Notes(machine), IsEmpty());
}

TEST_F(StoppedServices, AResizeKilledOnceItsVolumeIsAwayIsMendedByTheNextResizeOrBoot)
{
    GrownVirtualDisk(machine);
    machine.Forget();
    machine.Run("kova-autovolume", {"resize", "sdb"});
    // Each call of the resize from its unmount on, as its name and the number of such calls before it.
    std::vector<std::pair<std::string, unsigned>> calls;
    std::map<std::string, unsigned> made;
    bool away = false;
    for (const auto& line : machine.Trace()) {
        const std::string call = line["call"].asString();
        away = away || call == "VolumeUnmount";
        const unsigned before = made[call]++;
        if (away && call != "_exit" && call != "exit") {
            calls.emplace_back(call, before);
        }
    }
    ASSERT_THAT(calls, Contains(std::pair<std::string, unsigned>("VolumeMount", 0)));
    for (const auto& [call, before] : calls) {
        for (const Texts& back : {Texts{"resize", "sdb"}, Texts{"bootup"}}) {
            SCOPED_TRACE(call + " #" + std::to_string(before) + ", then " + back[0]);
            Machine own;
            GrownVirtualDisk(own);
            own.Forget();
            own.Hold(call, before);
            Process resize(OurProgram("kova-autovolume", {"resize", "sdb"}), own.Variables());
            own.Kill(own.Reached(call, before + 1));
            own.Release(call);
            own.ClearFaults();
            resize.Finish();
            EXPECT_EQ(own.Run("kova-autovolume", back).status, 0);
            EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
            EXPECT_EQ(own.Volume("volume_1")["size"]["total"], "150");
            EXPECT_FALSE(Stopped(own));
            EXPECT_THAT(Notes(own), IsEmpty());
        }
    }
}

TEST_F(StoppedServices, AVolumeThatAKilledResizeTookAwayKeepsTheHardReasonsAgainstItsDeletion)
{
    GrownVirtualDisk(machine);
    machine.EditState([](Json::Value& state) {
        state["feasibility"] =
            J(R"([{"type": 4, "level": "hard", "reason": "in_use", "argument": "/volume1"}])");
    });
    const Object deletion{{"space_id", "volume_1"}, {"force", true}};
    const Matcher<Answer> refused = Refused(117, J(R"({"feasibility": {"hard": ["in_use"]}})"));
    machine.Hold("VolumeMount");
    Process resize(OurProgram("kova-autovolume", {"resize", "sdb"}), machine.Variables());
    KillAt(machine, "VolumeMount", 0);
    resize.Finish();
    ASSERT_EQ(machine.Trace("VolumeUnmount").size(), 1);
    EXPECT_THAT(machine.Call(kVolume, "delete", deletion), refused);
    EXPECT_EQ(machine.Run("kova-autovolume", {"bootup"}).status, 0);
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
    EXPECT_THAT(machine.Call(kVolume, "delete", deletion), refused);
}

TEST_F(StoppedServices, AJobThatEndsWhileTheDeletionRunsLeavesThemStopped)
{
    /// Makes a request and waits until its job has ended; nobody can wait for all jobs while one is held.
    const auto ended = [](Machine& other, const char* api, const char* method, const Object& params) {
        EXPECT_THAT(AnswerIn(Call(other, api, method, params)), Succeeded());
        Await("the end of the job", [&] { return !other.Trace("_exit").empty(); });
    };
    const std::tuple<const char*, std::function<void(Machine&)>> cases[] = {
        // Under the lock, where a removal of an unknown LUN ends without it.
        {"Volume::Delete",
         [&](Machine& other) {
             ended(other, kPool, "remove_lun", {{"lid", Ids(9)}});
         }},
        {"Volume::Delete", [](Machine& other) { BootUp(other); }},
    };
    for (const auto& [held, meanwhile] : cases) {
        SCOPED_TRACE(held);
        Machine own;
        OneVolume(own);
        own.Hold(held);
        Call(own, kVolume, "delete", {{"space_id", "volume_1"}});
        own.Reached(held);
        own.ClearFaults(); // the deletion stays held, and what runs meanwhile is not
        own.Forget();
        meanwhile(own);
        EXPECT_TRUE(Stopped(own));
        EXPECT_THAT(Notes(own), SizeIs(1));
        EXPECT_THAT(own.Trace("StorageUtil::StartAllServices"), IsEmpty());
        own.Release(held);
        own.Wait();
        EXPECT_FALSE(Stopped(own));
        EXPECT_THAT(Notes(own), IsEmpty());
    }
}

TEST_F(StoppedServices, AJobOfAnyKindThatHeldTheLockAsTheHostStartedStartsThemAsItLetsGo)
{
    /// The job's request, made on a machine whose deletion of /volume1 was killed with the services stopped.
    struct Case {
        const char* held;
        std::function<void(Machine&)> start;
    };
    const Case cases[] = {
        {"KOVASpaceSSDCacheCreate",
         [](Machine& own) {
             own.Call(kCache, "create",
                      {{"cacheMode", "readOnly"},
                       {"skipSeqIO", false},
                       {"raidType", "raid_1"},
                       {"size", "0"},
                       {"disk_id", Ids("sdi", "sdj")},
                       {"reference_path", "/volume1"}});
         }},
        {"Space::Create",
         [](Machine& own) {
             own.Call(kLun, "create_block_lun",
                      {{"iscsi_lun", Object{{"name", "db"}}},
                       {"device_type", "raid_1"},
                       {"disk_id", Ids("sdb", "sdc")},
                       {"allocate_size", "0"}});
         }},
        {"iSCSIUtil::RemoveLun",
         [](Machine& own) {
             const std::string body = R"({"lid": [9]})";
             own.Run("kova-iscsi.cgi", {}, body,
                     {{"REQUEST_METHOD", "POST"},
                      {"QUERY_STRING", "action=remove_lun"},
                      {"CONTENT_LENGTH", std::to_string(body.size())},
                      {"HTTP_AUTHORIZATION", "Bearer " + own.ReadFile("/etc/kova/token").substr(0, 64)}});
         }},
    };
    for (const auto& [held, start] : cases) {
        SCOPED_TRACE(held);
        Machine own;
        OneVolume(own);
        own.Hold("Volume::Delete", 0, Machine::kForkedOnly);
        Call(own, kVolume, "delete", {{"space_id", "volume_1"}});
        own.Kill(own.Reached("Volume::Delete"));
        own.Release("Volume::Delete");
        own.ClearFaults();
        own.Forget(); // the volume's creation called Space::Create too
        own.Hold(held, 0, Machine::kForkedOnly);
        start(own);
        own.Reached(held);
        own.ClearFaults();
        BootUp(own);
        EXPECT_TRUE(Stopped(own));
        own.Release(held);
        own.Wait();
        EXPECT_FALSE(Stopped(own));
        EXPECT_THAT(Notes(own), IsEmpty());
    }
}

TEST_F(StoppedServices, ADeletionStartsThemBeforeALaterOneCanStopThem)
{
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdb")}});
    // The first has started the services and let go of the lock, when the second stops them.
    machine.Hold("KOVASpaceMetaFree", 0, Machine::kForkedOnly);
    Call(machine, kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}});
    const int first = machine.Reached("KOVASpaceMetaFree");
    machine.Hold("Volume::Delete", 0, Machine::kForkedOnly);
    Call(machine, kVolume, "delete", {{"space_id", "volume_2"}, {"delete_space", true}});
    machine.Reached("Volume::Delete", 2);
    machine.Release("KOVASpaceMetaFree");
    Await("the end of the first deletion", [&] {
        const Entries exits = machine.Trace("_exit");
        return std::any_of(exits.begin(), exits.end(),
                           [&](const Json::Value& exit) { return exit["pid"] == first; });
    });
    EXPECT_TRUE(Stopped(machine));
    EXPECT_THAT(Notes(machine), SizeIs(1));
    machine.Release("Volume::Delete");
    machine.Wait();
    EXPECT_FALSE(Stopped(machine));
    EXPECT_THAT(Notes(machine), IsEmpty());
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Began(), Ended(true), Ended(true)));
    EXPECT_THAT(machine.Order({"StorageUtil::StopAllServices", "StorageUtil::StartAllServices"}),
                ElementsAre("StorageUtil::StopAllServices", "StorageUtil::StartAllServices",
                            "StorageUtil::StopAllServices", "StorageUtil::StartAllServices"));
}

TEST_F(StoppedServices, ANoteThatCannotBeLeftStopsNothing)
{
    for (const char* call : {"QLIBCFileSetKeyValue", "open", "flock", "rename"}) {
        SCOPED_TRACE(call);
        Machine own;
        OneVolume(own);
        own.Forget();
        own.Fail(call);
        own.Do(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}});
        EXPECT_THAT(own.Trace("StorageUtil::StopAllServices"), IsEmpty());
        EXPECT_THAT(own.Actions("Delete"), ElementsAre(Began(), Ended(false)));
        EXPECT_EQ(own.Volume("volume_1")["status"], "normal");
        EXPECT_FALSE(Stopped(own));
    }
}

TEST_F(StoppedServices, ANoteThatOutlivesItsDeletionIsClearedByTheNextJob)
{
    OneVolume(machine);
    machine.Fail("unlink");
    machine.Do(kVolume, "delete", {{"space_id", "volume_1"}});
    EXPECT_FALSE(Stopped(machine));
    ASSERT_THAT(Notes(machine), SizeIs(1));

    machine.ClearFaults();
    machine.Forget();
    Create(machine);
    const Texts creation = machine.Steps().back();
    EXPECT_THAT(Texts(creation.end() - 6, creation.end()),
                ElementsAre("KOVASpaceUnLock", "KOVASpaceLock 1 0", "StartAllServices [/volume1]", "unlink",
                            "KOVASpaceUnLock", "_exit 0"));
    EXPECT_THAT(Notes(machine), IsEmpty());
}

TEST_F(StoppedServices, OnlyAReadableNoteWhoseOwnerHasGoneIsActedOn)
{
    const std::string kWhole = "pid=\"1\"\nvolumes=\"/volume1\"\n";
    struct Case {
        const char* what;
        std::string note;
        const char* failing;
        bool started;
    };
    const Case cases[] = {
        // Its name is a running process's, as after the id went to another one; the lock alone tells.
        {"named after a running process", kWhole, nullptr, true},
        {"without its volumes", "pid=\"1\"\n", nullptr, false},
        {"cut", "pid=\"1\"\nvolumes=\"" + std::string(9000, 'v') + "\"\n", nullptr, false},
        {"that cannot be opened", kWhole, "open", false},
        {"whose lock cannot be tried", kWhole, "flock", false},
        {"that cannot be read", kWhole, "QLIBCFileGetKeyValue", false},
        {"whose services do not start", kWhole, "StorageUtil::StartAllServices", false},
        {"under a lock that another holds", kWhole, "KOVASpaceLock", false},
    };
    for (const auto& [what, note, failing, started] : cases) {
        SCOPED_TRACE(what);
        Machine own;
        Fixture(own, "stopped.1", note);
        if (failing != nullptr) {
            own.Fail(failing);
        }
        const Outcome outcome = BootUp(own);
        EXPECT_EQ(Stopped(own), !started);
        EXPECT_THAT(Notes(own), SizeIs(started ? 0 : 1));
        // Only a note that was left unread is worth a word; one that a lock keeps is another job's.
        const bool told = failing == nullptr || std::string(failing) != "KOVASpaceLock";
        EXPECT_EQ(outcome.err.find("could not finish its start") != std::string::npos, !started && told)
            << outcome.err;
    }
}

TEST_F(StoppedServices, WhileOneWhoStoppedThemRunsNoneIsStarted)
{
    // One note is a running process's, which holds its lock; the other's owner has gone.
    Fixture(machine, "stopped.1", "pid=\"1\"\nvolumes=\"/volume1\"\n");
    machine.WriteFile(kNotes + std::string("/stopped.2"), "pid=\"2\"\nvolumes=\"/volume2\"\n");
    const int held = open((machine.Root() + kNotes + "/stopped.1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Create(machine);
    EXPECT_EQ(BootUp(machine).err.find("could not"), std::string::npos);
    EXPECT_TRUE(Stopped(machine));
    EXPECT_THAT(Notes(machine), SizeIs(2));
    EXPECT_THAT(machine.Trace("StorageUtil::StartAllServices"), IsEmpty());

    close(held);
    BootUp(machine);
    EXPECT_FALSE(Stopped(machine));
    EXPECT_THAT(Notes(machine), IsEmpty());
    EXPECT_THAT(machine.Trace("StorageUtil::StartAllServices"), SizeIs(2));
}

/// A creation of the first volume, and the call at which it is killed once the volume has its file system: as
/// it gives the services their turn, or just before.
struct FirstVolume {
    const char* name;
    std::function<void(Machine&)> prepare;
    std::function<void(Machine&)> start; ///< returns once the worker is under way
    const char* call;
    size_t times;
    const char* volume;
};

void Nothing(Machine&) {}

void EmptyPool(Machine& machine)
{
    machine.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sda", "sdb")}});
}

/// The space of a volume that has gone, at /dev/md2.
void UnusedSpace(Machine& machine)
{
    machine.Do(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
    machine.Do(kVolume, "delete", {{"space_id", "volume_1"}});
}

void OnDisk(Machine& machine)
{
    machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sda")}});
}

void OnPool(Machine& machine)
{
    machine.Call(kVolume, "create_on_existing_pool", {{"pool_path", "pool_1"}, {"allocate_size", "1000"}});
}

void OnUnusedSpace(Machine& machine)
{
    machine.Call(kVolume, "deploy_unused", {{"space_path", "/dev/md2"}});
}

const FirstVolume kFirstVolumes[] = {
    {"Create", Nothing, OnDisk, "KOVAServiceRestartfromVolumeNone", 1, "/volume1"},
    {"CreateBeforeTheServicesStep", Nothing, OnDisk, "KOVAMountVolInfoEnum", 1, "/volume1"},
    {"Installation", Nothing, [](Machine& machine) { machine.Run("kova-autovolume", {"install"}); },
     "KOVAServiceRestartfromVolumeNone", 1, "/volume1"},
    {"CreateOnPool", EmptyPool, OnPool, "KOVAServiceRestartfromVolumeNone", 1, "/volume1"},
    {"CreateOnPoolBeforeTheServicesStep", EmptyPool, OnPool, "StorageUtil::ProgressUpdate", 2, "/volume1"},
    {"DeployUnused", UnusedSpace, OnUnusedSpace, "KOVAServiceRestartfromVolumeNone", 1, "/volume1"},
    {"DeployUnusedBeforeTheServicesStep", UnusedSpace, OnUnusedSpace, "KOVASpaceMetaSet", 1, "/volume1"},
};

/// The worker of the creation, held at the call of the row; its process.
int HeldAt(Machine& machine, const FirstVolume& creation)
{
    creation.prepare(machine);
    machine.Forget();
    machine.Hold(creation.call, creation.times - 1, Machine::kForkedOnly);
    creation.start(machine);
    return machine.Reached(creation.call, creation.times);
}

std::string DatabaseVolume(Machine& machine)
{
    return machine.State()["services"]["database_volume"].asString();
}

void StartServer(Machine& machine)
{
    Process server(OurProgram("kova-webapi", {"serve", "--port", "0"}), machine.Variables());
    Await("the server's greeting", [&] { return server.Output().ends_with("load_info\n\n"); });
    kill(server.Id(), SIGINT);
    server.Finish();
}

TEST_F(StoppedServices, AFirstVolumeWhoseCreationWasKilledGetsTheServicesTurnFromTheNextJobOrTheHostsStart)
{
    // Each road back in turn: a job that makes no volume of its own, the host as the machine boots, the
    // server as it starts.
    const std::function<void(Machine&)> menders[] = {
        [](Machine& own) {
            own.Do(kPool, "remove_lun", {{"lid", Ids(9)}});
        },
        [](Machine& own) { BootUp(own); },
        StartServer,
    };
    for (size_t index = 0; index < std::size(kFirstVolumes); ++index) {
        const FirstVolume& creation = kFirstVolumes[index];
        SCOPED_TRACE(creation.name);
        Machine own;
        own.Kill(HeldAt(own, creation));
        own.Release(creation.call);
        own.ClearFaults();
        own.Wait();
        ASSERT_EQ(DatabaseVolume(own), "");

        menders[index % std::size(menders)](own);
        EXPECT_EQ(DatabaseVolume(own), creation.volume) << own.Log();
        const bool heldAtTheTurn = creation.call == std::string("KOVAServiceRestartfromVolumeNone");
        EXPECT_THAT(own.Trace("KOVAServiceRestartfromVolumeNone"), SizeIs(heldAtTheTurn ? 2 : 1));
        EXPECT_THAT(Notes(own), IsEmpty());
        own.Forget();
        BootUp(own);
        EXPECT_THAT(own.Trace("KOVAServiceRestartfromVolumeNone"), IsEmpty());
    }
}

TEST_F(StoppedServices, OnlyAVolumeWithItsFileSystemWhoseCreationHasGoneGetsTheTurnFromAnother)
{
    // While the creation runs, the turn is its own.
    const FirstVolume& creation = kFirstVolumes[0];
    HeldAt(machine, creation);
    machine.ClearFaults();
    BootUp(machine);
    EXPECT_EQ(DatabaseVolume(machine), "");
    machine.Release(creation.call);
    machine.Wait();
    EXPECT_EQ(DatabaseVolume(machine), "/volume1");
    EXPECT_THAT(machine.Trace("KOVAServiceRestartfromVolumeNone"), SizeIs(1));

    // A creation killed before the file system leaves a space that its cancel and a deletion take back.
    Machine own;
    own.Kill(HeldAt(own, {"", Nothing, OnDisk, "Volume::CreateWithFsType", 1, "/volume1"}));
    own.Release("Volume::CreateWithFsType");
    own.ClearFaults();
    own.Wait();
    BootUp(own);
    for (const char* turn : {"KOVAServiceRestartfromVolumeNone", "KOVADatabaseStoreCreate"}) {
        EXPECT_THAT(own.Trace(turn), IsEmpty()) << turn;
    }
    EXPECT_THAT(own.State()["spaces"], SizeIs(1));
    EXPECT_THAT(own.Call(kVolume, "cancel_create", {{"space_id", "volume_1"}}), Succeeded());
    own.Do(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}});
    EXPECT_THAT(own.State()["spaces"], IsEmpty());
    EXPECT_THAT(Notes(own), IsEmpty());
    EXPECT_EQ(DatabaseVolume(own), "");
}

TEST_F(StoppedServices, TheServerStartsThemAsItStarts)
{
    Fixture(machine, "stopped.1", "pid=\"1\"\nvolumes=\"/volume1\"\n");
    Process server(OurProgram("kova-webapi", {"serve", "--port", "0"}), machine.Variables());
    Await("the server's greeting", [&] { return server.Output().ends_with("load_info\n\n"); });
    EXPECT_FALSE(Stopped(machine));
    EXPECT_THAT(Notes(machine), IsEmpty());
    kill(server.Id(), SIGINT);
    server.Finish();
}

/// A run of kova-autovolume, killed as it reaches the call.
void KilledRun(Machine& machine, const Texts& arguments, const std::string& call)
{
    machine.Hold(call);
    Process run(OurProgram("kova-autovolume", arguments), machine.Variables());
    machine.Kill(machine.Reached(call));
    machine.Release(call);
    machine.ClearFaults();
    run.Finish();
}

/// A volume whose creation was killed before its file system and that the user then deleted, leaving its
/// creation's note behind with /volume1 free: the deletion is killed once it has let go of the space lock,
/// before it looks at the notes of others. The volume is on sdb; sdc and sdd hold pool_1. The virtual
/// edition's creation is killed at `killedAt`.
void DeletedAfterAKilledCreation(Machine& machine, bool virtualEdition,
                                 const char* killedAt = "Volume::CreateForVPXM")
{
    if (virtualEdition) {
        machine.Describe({{"conf", Object{{"edition", "virtual"}}},
                          {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100},
                                          {"name": "sdc", "size": 200}, {"name": "sdd", "size": 200}])")}});
    }
    machine.Do(kPool, "create", {{"device_type", "raid_1"}, {"disk_id", Ids("sdc", "sdd")}});
    if (virtualEdition) {
        KilledRun(machine, {"bootup"}, killedAt);
    } else {
        machine.Hold("Volume::CreateWithFsType");
        machine.Call(kVolume, "create", {{"device_type", "basic"}, {"disk_id", Ids("sdb")}});
        machine.Kill(machine.Reached("Volume::CreateWithFsType"));
        machine.Release("Volume::CreateWithFsType");
        machine.ClearFaults();
    }
    machine.Wait();
    ASSERT_THAT(Notes(machine), SizeIs(1));
    ASSERT_THAT(machine.Call(kVolume, "cancel_create", {{"space_id", "volume_1"}}), Succeeded());
    machine.Forget();
    machine.Hold("ActionLog::Delete", 1, Machine::kForkedOnly);
    ASSERT_THAT(machine.Call(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}}),
                Succeeded());
    machine.Kill(machine.Reached("ActionLog::Delete", 2));
    machine.Release("ActionLog::Delete");
    machine.ClearFaults();
    machine.Wait();
    ASSERT_THAT(machine.Overview()["volumes"], IsEmpty());
    ASSERT_THAT(Notes(machine), SizeIs(1));
    machine.Forget();
}

TEST_F(StoppedServices, AKilledCreationsNoteLeavesAloneTheVolumeThatTookItsPathSince)
{
    // The next boot of the virtual edition takes back only the space that the killed creation made: a volume
    // being made on the pool at its path, its space there and the job held before the space lock, is not it.
    // So too when the creation was killed before it noted the uuid of the space that it had made.
    for (const char* killedAt : {"Volume::CreateForVPXM", "KOVASpaceUUIDGet"}) {
        SCOPED_TRACE(killedAt);
        Machine own;
        DeletedAfterAKilledCreation(own, true, killedAt);
        own.Hold("KOVASpaceLock", 0, Machine::kForkedOnly);
        ASSERT_THAT(
            own.Call(kVolume, "create_on_existing_pool", {{"pool_path", "pool_1"}, {"allocate_size", "100"}}),
            Succeeded());
        own.Reached("KOVASpaceLock");
        EXPECT_EQ(BootUp(own).status, 0);
        own.Release("KOVASpaceLock");
        own.ClearFaults();
        own.Wait();
        EXPECT_EQ(own.Volume("volume_1")["status"], "normal") << own.Log();
        EXPECT_EQ(own.Volume("volume_1")["pool_path"], "pool_1");
        EXPECT_THAT(own.Log(), Not(HasSubstr("Took back the space of [/volume1]")));
        EXPECT_THAT(Notes(own), IsEmpty());
    }
    // A first volume made at its path gets the services' turn from its own creation only.
    {
        Machine own;
        DeletedAfterAKilledCreation(own, false);
        Create(own, "sdb");
        EXPECT_EQ(DatabaseVolume(own), "/volume1");
        EXPECT_THAT(own.Trace("KOVAServiceRestartfromVolumeNone"), SizeIs(1));
        EXPECT_THAT(Notes(own), IsEmpty());
    }
}

TEST_F(StoppedServices, AKilledResizesNoteMountsNoPartitionOnTheVolumeThatTookItsPathSince)
{
    // The resize is killed with its volume away, which cannot be mounted again while the user deletes it;
    // then a creation at its path is killed before its file system.
    machine.Describe({{"conf", Object{{"edition", "virtual"}}},
                      {"disks", J(R"([{"name": "sda", "size": 10}, {"name": "sdb", "size": 100},
                                      {"name": "sdc", "size": 200}])")}});
    machine.Run("kova-autovolume", {"hot-add", "sdb"});
    machine.Wait();
    machine.EditState([](Json::Value& state) {
        state["services"]["shares"] = J(R"([{"name": "a", "volume": "/volume1"}])");
        state["disks"][1]["size"] = 150;
    });
    machine.Forget();
    KilledRun(machine, {"resize", "sdb"}, "VolumeMount");
    machine.Fail("VolumeMount");
    ASSERT_THAT(machine.Call(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}}),
                Succeeded());
    machine.Wait();
    ASSERT_THAT(machine.Overview()["volumes"], IsEmpty());
    machine.ClearFaults();
    machine.Forget();
    KilledRun(machine, {"hot-add", "sdc"}, "Volume::CreateForVPXM");

    // The services start without the gone volume's partition mounted at /volume1.
    machine.Do(kPool, "remove_lun", {{"lid", Ids(9)}});
    EXPECT_FALSE(Stopped(machine)) << machine.Log();
    EXPECT_THAT(machine.Trace("VolumeMount"), IsEmpty());
    EXPECT_THAT(Notes(machine), ElementsAre(StartsWith("created.")));
    // The creation's own note takes its space back, and both disks get their volumes anew.
    EXPECT_EQ(BootUp(machine).status, 0);
    EXPECT_THAT(machine.Overview()["volumes"], SizeIs(2));
    EXPECT_THAT(Notes(machine), IsEmpty());
}

TEST_F(StoppedServices, ANoteWhoseSpaceCannotBeToldStaysUntilItCanBe)
{
    // The note names the space by its uuid, or by the partition that it was to be made on: here /volume2's.
    for (const char* names : {"uuid=\"gone\"", "partition=\"/dev/md3\""}) {
        SCOPED_TRACE(names);
        Machine own;
        Create(own, "sda");
        Create(own, "sdb");
        ASSERT_EQ(own.State()["spaces"][1]["path"], "/dev/md3");
        own.WriteFile(kNotes + std::string("/created.1"),
                      "pid=\"1\"\nvolumes=\"/volume1\"\n" + std::string(names) + "\n");
        own.Forget();
        own.Fail("KOVASpaceUUIDGet");
        own.Do(kPool, "remove_lun", {{"lid", Ids(9)}});
        EXPECT_THAT(Notes(own), ElementsAre("created.1"));
        own.ClearFaults();
        own.Do(kPool, "remove_lun", {{"lid", Ids(9)}});
        EXPECT_THAT(Notes(own), IsEmpty());
        EXPECT_THAT(own.Log(), HasSubstr("The volume whose creation was killed has gone from [/volume1]"));
        EXPECT_THAT(own.Trace("KOVAServiceRestartfromVolumeNone"), IsEmpty());
    }
}

} // namespace
