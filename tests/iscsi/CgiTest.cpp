/*
 * Posts requests to the iSCSI CGI program on a test machine and checks its answers, its exit
 * status and the state it leaves behind. Send makes the raw request, Ask adds a valid token and
 * checks the envelope of the answer, and Do wraps Ask for calls that must succeed. Later tests
 * race the making of a LUN against the deletion or replacement of the volume or pool under it.
 * They hold a named call, wait until it is reached, clear the fault, act, and only then release
 * it. Some of them also send the same requests through the web API, whose error codes the CGI
 * answer is not checked for.
 */
#include "iscsi/IscsiTest.h"

#include <future>

namespace {

class IscsiCgi : public IscsiTest {
protected:
    // Passes the token through as given, so a caller can send a wrong one. The outcome is returned
    // unchecked.
    Outcome Send(const std::string& query, const std::string& body, const std::string& token)
    {
        Outcome outcome = machine.Run("kova-iscsi.cgi", {}, body,
                                      {{"REQUEST_METHOD", "POST"},
                                       {"QUERY_STRING", query},
                                       {"CONTENT_LENGTH", std::to_string(body.size())},
                                       {"HTTP_AUTHORIZATION", "Bearer " + token}});
        // Waiting here lets a test read the settled state right after a call. With a job held it
        // would block, since the release comes later in the same test.
        if (waitForJobs) {
            machine.Wait();
        }
        return outcome;
    }
    /// Off while a job is held that the calls must not wait for.
    bool waitForJobs = true;

    // Cuts the file to its first 64 characters, so that anything after them, such as a line end,
    // stays out of the header.
    std::string Token() { return machine.ReadFile("/etc/kova/token").substr(0, 64); }

    /// The answer of an authorised call, whose header, flags and exit status must agree with `succeeds`.
    Json::Value Ask(const std::string& query, const std::string& body, bool succeeds)
    {
        const std::string header = "Content-Type: text/plain; charset=\"UTF-8\"\r\n\r\n";
        const Outcome outcome = Send(query, body, Token());
        EXPECT_THAT(outcome.out, StartsWith(header)) << query;
        // A failed EXPECT does not stop the test, so output shorter than the header makes substr
        // throw here.
        Json::Value answer = J(outcome.out.substr(header.size()));
        // Three signs of the result are compared at once: on success ret and success are true and
        // the status is 0, on failure both are false and the status is 255.
        EXPECT_EQ(Ids(answer["ret"], answer["success"], outcome.status),
                  Ids(succeeds, succeeds, succeeds ? 0 : 255))
            << query << outcome.out;
        return answer;
    }
    // The action may carry more query parameters, as in "disable_target&tid=1". A body is sent
    // even when no fields are given; to send an empty one, call Ask with "".
    Json::Value Do(const std::string& action, const Object& body = {})
    {
        return Ask("action=" + action, Text(body), true);
    }

    /// /volume2, of 500 bytes, on pool_1.
    void AddVolumeToPool()
    {
        // The volume is written straight into the machine's state, so no create job runs. Its
        // reference is the path that a LUN's location names, and its pool ties it to the deletion
        // of pool_1.
        machine.EditState([](Json::Value& state) {
            state["spaces"].append(J(R"({"path": "/dev/vg1/volume_2", "id": "volume_2", "kind": 1,
                "reference": "/volume2", "pool": "/dev/vg1", "layout": "basic", "size": 500, "fs": {"size": 500},
                "uuid": "5b8e7c1a-0b7e-4d6e-9a52-2f0c9e1d3a77"})"));
        });
    }
};

TEST_F(IscsiCgi, WithoutTheTokenOrAnActionNothingIsWrittenOrChanged)
{
    const auto before = machine.State();
    const std::string body = Text(Target("vm"));
    // Three near misses: no token, one without its first character, and one with a character too
    // many. The last would pass if only a prefix were compared.
    for (const std::string& token : {std::string(), Token().substr(1), Token() + "0"}) {
        const Outcome outcome = Send("action=create_target", body, token);
        EXPECT_EQ(Ids(outcome.status, outcome.out, outcome.err), Ids(255, "", ""));
    }
    // Checked before the next call, which carries a valid token and so might leave a trace of its
    // own.
    EXPECT_THAT(machine.Trace("WebMan::In"), IsEmpty());
    const Outcome idle = Send("", body, Token());
    EXPECT_EQ(Ids(idle.status, idle.out), Ids(255, ""));
    EXPECT_EQ(machine.State(), before);
}

// The steps build on each other: the target and the first LUN get ID 1, and later calls use these
// IDs.
TEST_F(IscsiCgi, EveryActionWorks)
{
    machine.Describe({{"iscsi", Object{{"plugins", Ids("offload")}}}});
    // The query is empty here, so the action is taken from the body.
    Ask("", Text(Target("vm").With({{"action", "create_target"}})), true);
    // Both places name an action and the query's wins: the target is renamed to "db", as checked
    // below, and not removed.
    Do("update_target", Target("db").With({{"tid", 1}, {"action", "remove_target"}}));
    Do("disable_target&tid=1");
    EXPECT_EQ(Ids(Targets()[0]["name"], Targets()[0]["enabled"]), Ids("db", false));
    Ask("action=enable_target&tid=1", "", true);
    EXPECT_EQ(Targets()[0]["enabled"], true);

    Do("create_lun", FileLun("db"));
    EXPECT_EQ(Do("update_lun", {{"lid", 1}, {"size", "200"}})["size"], "200");
    Do("clone_lun", Named("copy").With({{"parent_lun", Object{{"lid", 1}}}}));
    Do("snapshot", {{"mode", "take"}, {"plid", 1}, {"name", "monday"}});
    EXPECT_EQ(Do("snapshot_load&lid=1")["data"]["snapshots"][0]["name"], "monday");
    Do("set_sched_snap_task", {{"lid", 1}, {"general", Object()}, {"schedule", Object{{"hour", 3}}}});
    EXPECT_EQ(Do("load_sched_snap_task&lid=1")["data"]["schedule"]["hour"], 3);
    EXPECT_EQ(Ask("action=load_lun_tasks", "", true)["tasks"], Ids());
    EXPECT_EQ(Do("load_plugin")["data"]["plugins"], Ids("offload"));
    Do("update_isns", {{"enabled", true}, {"address", "isns.local"}});

    // The LUN IDs go in as a list, while the target ID below is a plain number. The clone outlives
    // the LUN it was made from.
    Do("remove_lun", {{"lid", Ids(1)}});
    Do("remove_target", {{"tid", 1}});
    EXPECT_THAT(Luns(), ElementsAre("copy"));
    EXPECT_EQ(Targets(), Ids());
    EXPECT_EQ(machine.Overview()["env"]["isns_server"], "isns.local");
}

TEST_F(IscsiCgi, AFailedActionSaysWhy)
{
    Do("create_target", Target("vm"));
    Do("create_lun", FileLun("db"));
    const auto before = machine.State();
    // Each row fails for its own reason although target 1 and LUN 1 exist. 4294967297 is 2^32 + 1,
    // which cut to 32 bits would be 1 and hit the real target. A plain 1 for remove_lun is not
    // found, as it takes a list. "Create_Lun" shows that the case of an action counts.
    const std::tuple<const char*, std::string, const char*> cases[] = {
        {"enable_target", "", ": Target ID not found"},
        {"disable_target&tid=4294967297", "", "No such target"},
        {"remove_lun", R"({"lid": 1})", ": LUN ID not found"},
        {"remove_lun", R"({"lid": [1)", "The body must be a JSON object"},
        {"snapshot_load", "", ": LUN ID not found"},
        {"snapshot_load&lid=0", "", ": LoadSnapShot: invalid lid"},
        {"snapshot_load&lid=1024", "", "No such LUN"},
        {"load_sched_snap_task&lid=1025", "", ": LoadSchedSnapTask: invalid lid"},
        {"Create_Lun", "", ": Unsupported action: Create_Lun"},
        {"create_lun", Text(FileLun("db")), "The name is already in use"},
        {"clone_lun", Text(Named("copy").With({{"parent_lun", Object{{"lid", 2}}}})), "No such LUN"},
        {"snapshot", R"({"mode": "restore", "lid": 1, "sid": 1})", "No such snapshot"},
    };
    for (const auto& [action, body, why] : cases) {
        // Only the end of the description is compared, so text before it may vary.
        EXPECT_THAT(Ask(std::string("action=") + action, body, false)["errinfo"]["desc"].asString(),
                    EndsWith(why));
    }
    // One comparison after the loop covers all rows: none of the refusals may leave a trace in the
    // state.
    EXPECT_EQ(machine.State(), before);
}

TEST_F(IscsiCgi, NoLunIsMadeOnAVolumeThatIsBeingDeleted)
{
    Do("create_lun", FileLun("db"));
    const Object volume{{"space_id", Ids("volume_1")}};
    // Only forked processes are held, so the delete request itself can answer while its worker
    // stops at this call.
    machine.Hold("Volume::Delete", 0, Machine::kForkedOnly);
    EXPECT_THAT(machine.Call(kVolume, "delete", volume), Succeeded());
    machine.Reached("Volume::Delete");
    // Clears the hold for calls still to come; the worker already held goes on only at Release.
    machine.ClearFaults();
    waitForJobs = false;
    const auto before = machine.State();
    const Object clone = Named("copy").With({{"parent_lun", Object{{"lid", 1}}}});
    // The code depends on the method, 101 for update and 18990501 for the others, but the
    // description is the same.
    const std::tuple<const char*, Object, int> requests[] = {
        {"create", FileLun("new"), 18990501},
        {"clone", clone, 18990501},
        {"snapshot", clone.With({{"mode", "clone"}}), 18990501},
        {"update", {{"lid", 1}, {"size", "200"}, {"mapped_targets", Ids()}}, 101},
    };
    for (const auto& [method, params, code] : requests) {
        const Answer answer = machine.Call(kLun, method, params);
        EXPECT_THAT(answer, Refused(code)) << method;
        EXPECT_EQ(answer.Extra()["errinfo"]["desc"], "No such volume") << method;
    }
    for (const auto& [action, body] : {std::pair{"create_lun", FileLun("new")}, {"clone_lun", clone}}) {
        EXPECT_THAT(Ask(std::string("action=") + action, Text(body), false)["errinfo"]["desc"].asString(),
                    EndsWith("No such volume"));
    }
    EXPECT_EQ(machine.State(), before);
    machine.Release("Volume::Delete");
    machine.Wait();
    // The refused requests did not disturb the deletion: it ends well and takes the LUN "db" with
    // it.
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(true)));
    EXPECT_THAT(Luns(), IsEmpty());
}

TEST_F(IscsiCgi, ALunGoesOnlyOnTheVolumeThatItsRequestFoundAtItsLocation)
{
    Do("create_lun", FileLun("db"));
    const Object copy{{"iscsi_lun", Object{{"name", "copy"}, {"location", "/volume1"}}},
                      {"parent_lun", Object{{"lid", 1}}}};
    // Held in the library's step, while another volume takes the path: the one that the request found is
    // gone.
    const auto replaced = [&](const char* call, const auto& request) {
        // Earlier calls stay in the trace, such as the CreateLun that made "db". Waiting for call
        // number before + 1 makes sure that the new request is the one held.
        const size_t before = machine.Trace(call).size();
        machine.Hold(call);
        // The request needs its own thread, because this one must go on to change the volume and
        // release the call. A deferred launch would start only at get(), and Reached would wait in
        // vain.
        auto answer = std::async(std::launch::async, request);
        machine.Reached(call, before + 1);
        machine.ClearFaults();
        machine.EditState([](Json::Value& state) {
            for (auto& space : state["spaces"]) {
                if (space.get("reference", "") == "/volume1") {
                    // The path stays and only the uuid changes. Each round appends once more, so
                    // the uuid always differs from the one the current request found.
                    space["uuid"] = space["uuid"].asString() + "-anew";
                }
            }
        });
        machine.Release(call);
        return answer.get();
    };
    const std::tuple<const char*, const char*, Object> requests[] = {
        {"create", "iSCSIUtil::CreateLun", FileLun("new")},
        {"clone", "iSCSIUtil::CloneLun", copy},
        {"snapshot", "iSCSIUtil::SnapShot", copy.With({{"mode", "clone"}})},
    };
    for (const auto& [method, call, params] : requests) {
        EXPECT_THAT(replaced(call, [&] { return machine.Call(kLun, method, params); }), Refused(18990501))
            << method;
    }
    // An update names the location too, and is refused with 101 where the other methods give
    // 18990501.
    const Object moved{{"lid", 1}, {"location", "/volume1"}, {"mapped_targets", Ids()}};
    EXPECT_THAT(replaced("iSCSIUtil::UpdateLun", [&] { return machine.Call(kLun, "update", moved); }),
                Refused(101));
    const std::tuple<const char*, const char*, Object> actions[] = {
        {"create_lun", "iSCSIUtil::CreateLun", FileLun("new")}, {"clone_lun", "iSCSIUtil::CloneLun", copy}};
    for (const auto& [action, call, body] : actions) {
        const Json::Value answer =
            replaced(call, [&] { return Ask(std::string("action=") + action, Text(body), false); });
        EXPECT_THAT(answer["errinfo"]["desc"].asString(), EndsWith("No such volume")) << action;
    }
    EXPECT_THAT(Luns(), ElementsAre("db"));
}

// Here the LUN comes early enough to be accepted, so the deletion has to give way: it ends as
// failed, and both LUNs and the volume stay.
TEST_F(IscsiCgi, AVolumeDeletionThatALunWasMadeForAfterItsRequestLeavesTheVolume)
{
    Do("create_lun", FileLun("db"));
    // The worker is forked, and the volume is not yet shown as being deleted.
    machine.Hold("StorageUtil::ProgressBegin", 0, Machine::kForkedOnly);
    EXPECT_THAT(machine.Call(kVolume, "delete", {{"space_id", Ids("volume_1")}}), Succeeded());
    machine.Reached("StorageUtil::ProgressBegin");
    machine.ClearFaults();
    waitForJobs = false;
    Do("create_lun", FileLun("new"));
    machine.Release("StorageUtil::ProgressBegin");
    machine.Wait();
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(false)));
    EXPECT_THAT(Luns(), ElementsAre("db", "new"));
    EXPECT_EQ(machine.Volume("volume_1")["vol_path"], "/volume1");
    EXPECT_FALSE(machine.State()["services"]["stopped"].asBool());
}

// A LUN can be made on a volume of the pool until the deletion's progress record names the pool, and the
// deletion then leaves the pool; from then on the LUN is refused, and the deletion goes on.
TEST_F(IscsiCgi, ALunOnAVolumeOfAPoolBeingDeletedIsRefusedOrKeepsThePool)
{
    AddVolumeToPool();
    // The order of the rows matters. The first round leaves the pool standing with the LUN
    // "early", and the second then deletes the pool together with that LUN, so no LUN is left.
    const std::tuple<const char*, const char*, testing::Matcher<Answer>, bool, Texts, const char*> rows[] = {
        {"StorageUtil::ProgressBegin",
         "early",
         Succeeded(),
         false,
         {"early"},
         "has been made on volume [/volume2] since the request"},
        {"Pool::RemoveChildOnPool", "late", Refused(18990501), true, {}, "No such volume"},
    };
    for (const auto& [call, name, answer, deleted, left, logged] : rows) {
        SCOPED_TRACE(call);
        // Drops what the last round recorded, so that the actions and the log checked below belong
        // to this round.
        machine.Forget();
        const Object lun{{"iscsi_lun", Object{{"name", name}, {"size", "100"}, {"location", "/volume2"}}}};
        machine.Hold(call, 0, Machine::kForkedOnly);
        EXPECT_THAT(machine.Call(kPool, "delete", {{"space_id", "pool_1"}}), Succeeded());
        machine.Reached(call);
        machine.ClearFaults();
        EXPECT_THAT(machine.Call(kLun, "create", lun), answer);
        machine.Release(call);
        machine.Wait();
        EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(deleted)));
        EXPECT_EQ(Luns(), left);
        EXPECT_EQ(machine.Volume("volume_2").isNull(), deleted);
        EXPECT_FALSE(machine.State()["services"]["stopped"].asBool());
        EXPECT_THAT(machine.Log(), HasSubstr(logged));
    }
}

TEST_F(IscsiCgi, AVolumeWhoseDeletionFailedTakesLunsAgain)
{
    machine.Fail("Volume::Delete");
    machine.Do(kVolume, "delete", {{"space_id", Ids("volume_1")}});
    machine.Wait();
    // The fault must last until the worker has finished, or the deletion could succeed.
    machine.ClearFaults();
    EXPECT_THAT(machine.Actions("Delete"), ElementsAre(Began(), Ended(false)));
    Do("create_lun", FileLun("db"));
    EXPECT_THAT(Luns(), ElementsAre("db"));
}

} // namespace
