#include "sim/PeerTools.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "kova/conf.h"
#include "kova/ha.h"
#include "kova/webapi.h"
#include "sim/model/Machine.h"

using namespace platform;

namespace {

const std::string kAddress = "169.254.1.2";
/// Holds what has been copied to the peer, under its path there.
const std::string kPeerFiles = "/var/lib/kova/peer/";

constexpr int kNoSuchMethod = 101;
constexpr int kFailed = 117;
constexpr int kBadKit = 9060;

/// The error code; 0 when the peer has installed the kit.
int InstallKit(const sim::Peer& peer, const std::string& paramsText)
{
    Json::Value params;
    try {
        params = ParseJson(paramsText);
    } catch (const std::runtime_error&) {
        return kFailed;
    }
    if (!RemoveFile(kPeerFiles + AsText(Member(params, "offline_kit_file_tmp")).value_or(""))) {
        return kBadKit;
    }
    return peer.kitError != 0 || peer.refusal.empty() ? peer.kitError : kFailed;
}

} // namespace

int KOVAHAGetConf(int key, int index, char* value, int size)
{
    KOVA_GATE(-1, key, index, value, size);
    const bool known = key == HA_CONF_REMOTE_REPLICATION_ADDRESS && KOVAHAIsRunning() == 1;
    return known && CopyOut(kAddress, value, std::max(size, 0)) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

/// [options] file root@address::kovaha_root/path
int sim::Rsync(const Texts& arguments, std::string&)
{
    const std::string peerRoot = "root@" + kAddress + "::kovaha_root/";
    if (arguments.size() < 2 || !arguments.back().starts_with(peerRoot) || KOVAHAIsRemoteOnline() != 1) {
        return 1;
    }
    const auto contents = ReadFile(arguments[arguments.size() - 2]);
    return contents && WriteFile(kPeerFiles + arguments.back().substr(peerRoot.size()), *contents) ? 0 : 1;
}

/// --send-webapi-to-remote api method version [parameters]
int sim::PairTool(const Texts& arguments, std::string& output)
{
    constexpr size_t kParams = 4;
    const auto peer = Read()->peer;
    if (arguments.size() < kParams || arguments[0] != "--send-webapi-to-remote" || !peer || !peer->online) {
        return 1;
    }
    const std::string method = arguments[1] + ' ' + arguments[2];
    Json::Value data;
    int error = kNoSuchMethod;
    if (method == "KOVA.PVA.Util load_node_info") {
        data["model"] = peer->model.empty() ? KovaConf().Def("upnpmodelname", "") : peer->model;
        error = 0;
    } else if (method == "KOVA.Core.Storage.Disk upload_offlinekit" && arguments.size() > kParams) {
        error = InstallKit(*peer, arguments[kParams]);
    }
    KOVA::APIResponse response;
    error == 0 ? response.SetSuccess(data) : response.SetError(error, Json::nullValue);
    output = JsonText(response.Answer()) + '\n';
    return 0;
}
