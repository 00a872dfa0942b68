/*
 * Provides the matchers for answers and action-log entries, and the scenarios that tests of the
 * machine share. The scenarios prepare a machine, empty its records with Forget, make the request
 * and wait for its job, so that what is checked afterwards stems from the request alone. Others
 * bring in a disk that is lost, a volume replaced in mid-request, or a foreign process with a
 * chosen id.
 */
#include "support/Test.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

MATCHER(IsSuccess, "is a success")
{
    return arg.outcome.status == 0 && arg.json["success"] == true;
}

MATCHER_P(IsError, code, "is the handler's error " + PrintToString(code))
{
    // An error whose extra names a host does not match, even with the right code. An extra that is
    // not an object is let through.
    const Json::Value extra = arg.Extra();
    return arg.outcome.status == 1 && arg.json["error"]["code"] == code &&
           !(extra.isObject() && extra.isMember("host"));
}

MATCHER_P(HasExtra, extra, "has the extra " + Text(extra))
{
    return arg.Extra() == extra;
}

MATCHER_P2(IsEntry, stage, result,
           "has stage " + PrintToString(stage) + " and result " + PrintToString(result))
{
    return arg["stage"] == stage && arg["result"] == result;
}

} // namespace

Matcher<Answer> Succeeded()
{
    return IsSuccess();
}

Matcher<Answer> Refused(int code)
{
    return IsError(code);
}

Matcher<Answer> Refused(int code, const Json::Value& extra)
{
    return AllOf(IsError(code), HasExtra(extra));
}

Matcher<Json::Value> Began()
{
    // A start entry has no outcome yet and carries the result false.
    return IsEntry(1, false);
}

Matcher<Json::Value> Ended(bool result)
{
    return IsEntry(2, result);
}

std::string MachineTest::NewVolume(const std::string& deviceType, const Json::Value& disks,
                                   const Object& more)
{
    machine.Do(kVolume, "create", more.With({{"device_type", deviceType}, {"disk_id", disks}}));
    const Json::Value end = machine.Actions("Create").back();
    EXPECT_THAT(end, Ended(true)) << machine.Log();
    machine.Forget();
    // The log entry knows the volume by its path, so the id is looked up in the overview by that
    // path.
    return Entry(machine.Overview()["volumes"], "vol_path", end["target"])["id"].asString();
}

Stranger::~Stranger()
{
    kill(pid_, SIGKILL);
    // Reaps the killed child; as a zombie it would go on occupying its id.
    waitpid(pid_, nullptr, 0);
}

std::unique_ptr<Stranger> StrangerWithId(pid_t pid)
{
#ifdef SYS_clone3
    // The arguments of clone3, as the kernel lays them out; set_tid chooses the child's id.
    struct CloneArgs {
        uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid, setTidSize,
            cgroup;
    };
    // clone3 refuses an id that is in use.
    Await("the id to be free", [&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); });
    pid_t wanted = pid;
    CloneArgs args{};
    // With SIGCHLD as its exit signal, the child can be reaped by a plain waitpid.
    args.exitSignal = SIGCHLD;
    args.setTid = reinterpret_cast<uintptr_t>(&wanted);
    args.setTidSize = 1;
    const long child = syscall(SYS_clone3, &args, sizeof args);
    // This branch runs in the child. If execl fails, _exit ends it without running the test's exit
    // handlers.
    if (child == 0) {
        execl("/bin/sleep", "sleep", "200", nullptr);
        _exit(127);
    }
    // Where the id cannot be chosen (no right to, or another process took it first), there is no stranger.
    return child == pid ? std::make_unique<Stranger>(pid) : nullptr;
#else
    (void)pid;
    return nullptr;
#endif
}

Answer MachineTest::WhileVolumeIsReplaced(const char* api, const char* method, const Object& params,
                                          const char* call, const std::string& disk)
{
    machine.Hold(call);
    auto answer = std::async(std::launch::async, [&] { return machine.Call(api, method, params); });
    // Once the call is in the trace, the other thread has already read the faults for its program.
    // They can then be cleared, which keeps the programs below from stopping at the same call.
    machine.Reached(call);
    machine.ClearFaults();
    machine.Do(kVolume, "delete", {{"space_id", "volume_1"}, {"delete_space", true}, {"force", true}});
    NewVolume("basic", Ids(disk));
    // The new volume must have taken over the id of the deleted one, or the held request would not
    // meet a replacement.
    EXPECT_FALSE(machine.Volume("volume_1").isNull());
    machine.Release(call);
    return answer.get();
}

void LoseDisk(Machine& machine, const std::string& disk)
{
    machine.EditState([&](Json::Value& state) {
        for (auto& space : state["spaces"]) {
            for (Json::ArrayIndex i = 0; i < space.get("members", {}).size(); ++i) {
                if (space["members"][i].get("disk", "") == disk) {
                    // The member stays in the list without its disk, so the indexes do not shift
                    // during the loop.
                    space["members"][i].removeMember("disk");
                }
            }
        }
    });
}

void MachineTest::LoseDisk(const std::string& disk)
{
    ::LoseDisk(machine, disk);
}

Answer MachineTest::Request(const Preparation& prepare, const char* api, const char* method,
                            const Object& params, const char* failing, const Preparation& meanwhile)
{
    if (prepare) {
        prepare(machine);
    }
    machine.Forget();
    // Set after the preparation, so that the fault does not strike there. It stays in force after
    // the method returns.
    if (failing != nullptr) {
        machine.Fail(failing);
    }
    Answer answer = machine.Call(api, method, params);
    // Runs when the request has been answered but its job has not been waited for.
    if (meanwhile) {
        meanwhile(machine);
    }
    machine.Wait();
    return answer;
}

void MachineTest::ExpectOrder(const Texts& calls)
{
    // The set picks which calls to look at, the list gives their order. A call that is made twice
    // must therefore be listed twice.
    EXPECT_THAT(machine.Order({calls.begin(), calls.end()}), ElementsAreArray(calls));
}
