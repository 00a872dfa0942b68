#include "support/Kit.h"
#include "support/Test.h"

#include <csignal>
#include <filesystem>
#include <future>
#include <list>
#include <optional>

namespace {

struct Reply {
    int status;
    std::string headers;
    std::string body;
};

const std::string kOverview = "/api/v1/KOVA.Storage.CGI.Storage/load_info";
const std::string kCreate = "/api/v1/KOVA.Storage.CGI.Volume/create";
const std::string kBasicVolume = R"({"device_type": "basic", "disk_id": ["sda"]})";

class Http : public MachineTest {
protected:
    /// Starts lighttpd, with the faults set so far.
    void Serve()
    {
        server.emplace(OurProgram("kova-webapi", {"serve", "--port", "0"}), machine.Variables());
        Await("the server's greeting", [&] { return server->Output().ends_with("load_info\n\n"); });
        const std::string greeting = server->Output();
        address = greeting.substr(greeting.find("http://"));
        address.erase(address.find(' '));
        token = machine.ReadFile("/etc/kova/token");
        token.pop_back();
        // What the host did as it started is not what a test of its requests looks at.
        machine.Forget();
    }

    Texts Curl(const std::string& url, const Texts& options)
    {
        Texts command{"curl", "-sS", "-i", "--noproxy", "*", "--path-as-is", "-H", "Expect:", address + url};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    }

    static Reply Parse(const Outcome& outcome)
    {
        const size_t end = outcome.out.find("\r\n\r\n");
        if (end == std::string::npos) {
            throw std::runtime_error("no reply: " + outcome.err);
        }
        return {std::stoi(outcome.out.substr(9)), outcome.out.substr(0, end + 2),
                outcome.out.substr(end + 4)};
    }

    Reply Send(const std::string& url, const Texts& options, const std::string& input = "")
    {
        return Parse(Process(Curl(url, options), {}, input).Finish());
    }

    Reply Post(const std::string& url, const std::string& body)
    {
        return Send(url, {"-H", Bearer(), "--data-binary", "@-"}, body);
    }

    std::string Bearer() const { return "Authorization: Bearer " + token; }

    static void ExpectRefusal(const Reply& reply, int status)
    {
        EXPECT_EQ(reply.status, status) << reply.body;
        EXPECT_EQ(J(reply.body)["error"]["code"], 101);
        EXPECT_TRUE(J(reply.body)["error"]["extra"]["host"].isString());
    }

    std::optional<Process> server;
    std::string address;
    std::string token;
};

TEST_F(Http, ThePrintedLineWorksAndCtrlCStopsTheServer)
{
    Serve();
    const std::string greeting = server->Output();
    const Outcome pasted =
        Process({"sh", "-c", greeting.substr(greeting.find("curl"))}, {{"no_proxy", "*"}}).Finish();
    EXPECT_EQ(J(pasted.out)["data"]["disks"].size(), 12U);
    EXPECT_THAT(greeting, Not(HasSubstr(token)));

    const Outcome second =
        machine.Run("kova-webapi", {"serve", "--port", address.substr(address.rfind(':') + 1)});
    EXPECT_EQ(second.status, 2);
    EXPECT_THAT(second.err, HasSubstr("Address already in use"));

    kill(server->Id(), SIGINT);
    EXPECT_EQ(server->Finish().status, 0);
}

TEST_F(Http, TheAnswerArrivesWhileTheJobIsHeldAndTheJobOutlivesTheServer)
{
    machine.Hold("Space::Create");
    Serve();
    EXPECT_EQ(J(Post(kCreate, kBasicVolume).body), J(R"({"success": true, "data": null})"));
    const Reply refused = Post(kCreate, "");
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(J(refused.body)["error"], J(R"({"code": 101, "extra": null})"));

    machine.Reached("Space::Create");
    server.reset();
    machine.Release("Space::Create");
    machine.Wait();
    EXPECT_EQ(machine.Volume("volume_1")["status"], "normal");
}

TEST_F(Http, ADownloadIsTheFileAloneUnderItsOwnHeaders)
{
    machine.Describe(
        J(R"({"disk_log": [{"time": "2026/01/31 08:05:09", "device": "/dev/sda", "model": "KH4000",
                                        "serial": "A1", "event": "UNC"}]})"));
    Serve();
    const Reply reply = Post("/api/v1/KOVA.Core.Storage.Disk/export_disk_log", R"({"type": "csv"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_THAT(reply.headers,
                AllOf(HasSubstr("Content-Type: text/csv\r\n"),
                      ContainsRegex("Content-Disposition: attachment; filename=\"disk_log-[-0-9]+.csv\"")));
    EXPECT_THAT(reply.body, MatchesRegex("[^\n]+,\r\n2026/01/31 08:05:09,KH4000,A1,[^\n]+,\r\n"));
}

TEST_F(Http, TheIscsiProcessorGetsItsActionAndItsInput)
{
    Serve();
    const Reply created =
        Post("/cgi/iscsi?action=create_target", R"({"name": "t1", "iqn": "iqn.2026-01.test:t1"})");
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(J(created.body), J(R"({"ret": true, "success": true})"));
    EXPECT_THAT(Column(machine.Overview()["iscsiTargets"], "name"), ElementsAre("t1"));
    EXPECT_EQ(J(Post("/cgi/iscsi?action=nonsense", "").body)["success"], false);
    ExpectRefusal(Post("/cgi/iscsi", "{}"), 400);
}

TEST_F(Http, AnUploadedKitIsInstalledAndItsFileRemoved)
{
    Serve();
    const std::string url =
        "/api/v1/KOVA.Core.Storage.Disk/upload_offlinekit?upload=offline_kit_file&filename=kit.sa";
    EXPECT_EQ(J(Post(url, Kit(7)).body)["success"], true);
    EXPECT_EQ(machine.Do(kDisk, "get_offlinekit_ver")["ver"], 7);
    const std::string upload = machine.Args("KOVAFirmSAExtract")[0].asString();
    EXPECT_THAT(upload, StartsWith("/tmp/"));
    EXPECT_FALSE(machine.Exists(upload));
}

TEST_F(Http, TheFileOfAKilledUploadGoesWithTheNextUploadAndThatOfALivingOneStays)
{
    const std::string url =
        "/api/v1/KOVA.Core.Storage.Disk/upload_offlinekit?upload=offline_kit_file&filename=kit.sa";
    machine.Hold("KOVAFirmSAExtract");
    Serve();
    const auto PostKit = [&] {
        return Process(Curl(url, {"-H", Bearer(), "--data-binary", "@-"}), {}, Kit(7)).Finish();
    };
    auto killed = std::async(std::launch::async, PostKit);
    const int worker = machine.Reached("KOVAFirmSAExtract");
    const std::string left = machine.Args("KOVAFirmSAExtract")[0].asString();
    machine.Kill(worker);
    killed.get();
    ASSERT_TRUE(machine.Exists(left));

    // The next upload removes what the killed one left, and is held in its turn.
    auto held = std::async(std::launch::async, PostKit);
    machine.Reached("KOVAFirmSAExtract", 2);
    const std::string own = machine.Trace("KOVAFirmSAExtract")[1]["args"][0].asString();
    ASSERT_FALSE(machine.Exists(left));
    EXPECT_TRUE(machine.Exists(own));
    // One that comes meanwhile finds the kit's folder taken, and leaves the held upload's file alone.
    EXPECT_EQ(J(Post(url, Kit(8)).body)["error"]["code"], 117);
    EXPECT_TRUE(machine.Exists(own));
    EXPECT_THAT(machine.Trace("KOVAFirmSAExtract"), SizeIs(2));

    machine.Release("KOVAFirmSAExtract");
    EXPECT_EQ(Parse(held.get()).status, 200);
    EXPECT_EQ(machine.Do(kDisk, "get_offlinekit_ver")["ver"], 7);
    EXPECT_FALSE(machine.Exists(own));
    for (const auto& entry : std::filesystem::directory_iterator(machine.Root() + "/tmp")) {
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("upload-")));
    }
}

TEST_F(Http, NobodyGetsInWithoutTheToken)
{
    Serve();
    const Texts wrong{"X: y", "Authorization: Bearer", Bearer() + "0", Bearer().substr(0, 40),
                      "Authorization: Basic " + token};
    for (const std::string& url :
         {kCreate, std::string("/cgi/iscsi?action=load_plugin"), std::string("/nothing")}) {
        for (const auto& header : wrong) {
            ExpectRefusal(Send(url, {"-H", header, "-d", kBasicVolume}), 401);
        }
    }
    machine.WriteFile("/etc/kova/token", "\n");
    ExpectRefusal(Send(kCreate, {"-H", "Authorization: Bearer ", "-d", kBasicVolume}), 401);
    std::filesystem::remove(machine.Root() + "/etc/kova/token");
    ExpectRefusal(Post(kCreate, kBasicVolume), 401);
    EXPECT_THAT(machine.Trace(), IsEmpty());
}

TEST_F(Http, TheHostsRefusalsReachNoHandler)
{
    Serve();
    const std::string iscsi = "/cgi/iscsi?action=create_target";
    const std::string tooLarge = kBasicVolume + std::string(1 << 20, ' ');
    const std::tuple<std::string, std::string, int> cases[] = {
        {"/api/v1/KOVA.Nothing/create", kBasicVolume, 404},
        {"/api/v2/KOVA.Storage.CGI.Volume/create", kBasicVolume, 404},
        {"/api/v1/KOVA.Storage.CGI.Volume/explode", kBasicVolume, 404},
        {"/", "", 404},
        {"/etc/kova/token", "", 404},
        {"/api/../../etc/kova/token", "", 404},
        {kCreate, "{", 400},
        {kCreate, "[]", 400},
        {kCreate, std::string(100000, '['), 400},
        {kCreate, R"({"device_type": "basic", "disk_id": ["sda"], "kit_tmp": "/etc/kova/token"})", 400},
        {kCreate + "?upload=kit", "x", 400},
        {kCreate + "?upload=kit_tmp&filename=/etc/kova/token", "x", 400},
        {kCreate, tooLarge, 413},
        {iscsi, "{", 400},
        {iscsi, tooLarge, 413},
    };
    for (const auto& [url, body, status] : cases) {
        SCOPED_TRACE(url + ' ' + body.substr(0, 40));
        ExpectRefusal(Post(url, body), status);
    }
    ExpectRefusal(Send(kOverview, {"-H", Bearer()}), 405);
    ExpectRefusal(Send(iscsi, {"-H", Bearer()}), 405);
    ExpectRefusal(Send(kCreate + "?upload=kit&filename=a",
                       {"-H", Bearer(), "-H", "Content-Length: 1073741825", "-d", "x"}),
                  413);
    EXPECT_THAT(machine.Trace(), IsEmpty());
}

TEST_F(Http, ReadersGetWholeAnswersWhileJobsRun)
{
    machine.SetTimeScale(0.002);
    Serve();
    std::list<Process> readers;
    std::list<Process> writers;
    for (int i = 0; i < 16; ++i) {
        readers.emplace_back(Curl(kOverview, {"-H", Bearer(), "-d", "{}"}));
        if (i < 12) {
            const Object params{{"device_type", "basic"}, {"disk_id", Ids("sd" + std::string(1, 'a' + i))}};
            writers.emplace_back(Curl(kCreate, {"-H", Bearer(), "-d", Text(params)}));
        }
    }
    for (auto* clients : {&readers, &writers}) {
        for (auto& client : *clients) {
            EXPECT_EQ(J(Parse(client.Finish()).body)["success"], true);
        }
    }
    machine.Wait();
    const auto paths = Column(machine.Overview()["volumes"], "vol_path");
    EXPECT_THAT(std::set(paths.begin(), paths.end()), SizeIs(12));
}

} // namespace
