#include "volume/PolledTask.h"

#include "common/Log.h"
#include "common/Params.h"
#include "kova/manager/Pool.h"
#include "kova/manager/Volume.h"

#include <algorithm>

namespace KOVA::Core::Storage {
namespace {

constexpr unsigned kPollSeconds = 5;
constexpr int kMostMisses = 10;

enum class Poll {
    Done,
    Busy, ///< may go on for as long as it takes
    Miss,
};

/// Polls until the target has settled, with its identity under `key` as the answer. False when it gave up.
bool Follow(APIResponse* response, const char* key, const std::string& identity,
            const std::function<Poll()>& poll)
{
    Json::Value answer;
    answer[key] = identity;
    response->SetSuccess(answer);
    for (int misses = 0; misses < kMostMisses;) {
        const Poll result = poll();
        if (result == Poll::Done) {
            return true;
        }
        misses += result == Poll::Miss ? 1 : 0;
        response->SetSuccess(answer);
        os::sleep(kPollSeconds);
    }
    Refuse(response, ApiError::Failed, answer);
    return false;
}

Poll CheckIdle(const Json::Value& entries, const char* key, const std::string& identity)
{
    for (const auto& entry : entries) {
        const auto busy = BoolMember(entry, "is_actioning");
        if (busy && StringMember(entry, key) == identity) {
            return *busy ? Poll::Busy : Poll::Done;
        }
    }
    return Poll::Miss;
}

Poll CheckDeleted(const std::string& id)
{
    Json::Value pools(Json::arrayValue);
    // A list that could not be read says nothing about the pool.
    if (!Pool().DumpPools(Space(SPACE_REF_POOL), pools)) {
        return Poll::Miss;
    }
    Poll result = Poll::Done;
    for (const auto& pool : pools) {
        if (StringMember(pool, "id") != id) {
            continue;
        }
        if (!BoolMember(pool, "is_actioning").value_or(false)) {
            return Poll::Miss;
        }
        result = Poll::Busy;
    }
    return result;
}

void FollowPool(APIResponse* response, const std::string& id, const std::function<Poll()>& poll)
{
    if (!Follow(response, "pool_path", id, poll)) {
        LogError("Failed to wait %s", id.c_str());
    }
}

} // namespace

std::optional<Json::Value> ReadInput(const APIRequest& request, std::span<const InputKey> keys)
{
    if (!std::ranges::all_of(keys, [&](const InputKey& key) { return request.HasParam(key.name); })) {
        LogError("Bad parameter");
        return std::nullopt;
    }
    Json::Value input(Json::objectValue);
    for (const InputKey& key : keys) {
        const Json::Value& value = input[key.name] = request.GetParam(key.name, Json::nullValue);
        if (value.type() != key.type || (value.isString() && !AsString(value))) {
            LogError("Bad parameter type");
            return std::nullopt;
        }
    }
    return input;
}

void StartTask(APIPolling& polling, APIRequest* request, APIResponse* response, APIPolling::Task* task,
               const std::string& identity)
{
    polling.SetRequest(request);
    polling.SetGroupAttr("admin");
    polling.SetRemoveAttr(false);
    polling.SetPrefixAttr("storage");
    polling.Start(response, task, identity.c_str());
}

void WaitPoolIdle(APIRequest*, APIResponse* response, const char* data)
{
    const std::string id = data;
    FollowPool(response, id, [&] {
        Json::Value pools(Json::arrayValue);
        Pool().DumpPools(Space(SPACE_REF_POOL), pools);
        return CheckIdle(pools, "id", id);
    });
}

void WaitPoolDeleted(APIRequest*, APIResponse* response, const char* data)
{
    const std::string id = data;
    FollowPool(response, id, [&] { return CheckDeleted(id); });
}

void WaitVolumeIdle(APIRequest*, APIResponse* response, const char* data)
{
    const std::string path = data;
    StorageUtil util;
    Follow(response, "vol_path", path, [&] {
        Json::Value volumes(Json::arrayValue);
        Volume::DumpVolumes(Space(SPACE_REF_VOLUME), util, volumes);
        return CheckIdle(volumes, "vol_path", path);
    });
}

} // namespace KOVA::Core::Storage
