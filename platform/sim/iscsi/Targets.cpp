// The operations on targets, and the name server that announces them.
#include "core/Gate.h"
#include "kova/manager/iSCSIUtil.h"
#include "sim/iscsi/Input.h"
#include "sim/iscsi/Rules.h"

using namespace platform;
using namespace sim;

namespace KOVA::QRT::STORAGE_MANAGER {
namespace {

constexpr size_t kLongestIqn = 223;
constexpr size_t kLongestAddress = 255;
constexpr size_t kMostMasks = 256;
// Shared by CreateTargetTask, which builds ids with it, and IsTargetTaskID, which recognises them
// by it.
constexpr std::string_view kTargetTaskPrefix = "iscsi_target_";

std::string ReadIqn(const Input& input)
{
    return input.Name("iqn", ".:-_", kLongestIqn);
}

/// Switching it on needs a user and a secret; once it is on, either may be left as it is.
void ReadChap(const Input& input, const char* key, const char* userKey, const char* secretKey,
              std::string& user)
{
    // A non-empty user is what marks the setting as on, so an absent flag keeps the present state
    // and switching off simply clears the user.
    if (!input.Flag(key, !user.empty())) {
        return user.clear();
    }
    // Must come before `user` is assigned: it looks at the former user to tell whether the setting
    // was already on. Afterwards a new user name would satisfy it without a secret.
    Input::Expect(!input.Text(secretKey).empty() || !user.empty(), secretKey);
    user = input.Text(userKey, user);
    Input::Expect(!user.empty(), userKey);
}

std::vector<InitiatorMask> ReadMasking(const Json::Value& list)
{
    // The type is tested first, so size() is only asked of an array.
    Input::Expect(list.isArray() && list.size() <= kMostMasks, "masking");
    std::vector<InitiatorMask> masking;
    for (const auto& item : list) {
        masking.push_back({ReadIqn(Input(item)), Input(item).Text("permission", "rw")});
        // An entry without a permission gets "rw"; one unknown word rejects the whole list.
        Input::Expect(Contains(std::array{"rw", "r", "no"}, masking.back().permission), "permission");
    }
    return masking;
}

void Configure(const Input& input, Machine& machine, Target& target)
{
    target.name = input.Text("name", target.name);
    Input::Expect(!target.name.empty(), "name");
    // Unlike the name, the IQN is read without the present value as a fallback.
    target.iqn = ReadIqn(input);
    for (const Target& other : machine.iscsi.targets) {
        // The target is already in the list, freshly added or not, so it is skipped by its
        // address. Sharing either the name or the IQN with another is enough to be refused.
        RefuseUnless(&other == &target || (other.name != target.name && other.iqn != target.iqn),
                     ISCSI_ERR_NAME_TAKEN);
    }
    target.headerChecksum = input.Flag("hdr_chksum", target.headerChecksum);
    target.dataChecksum = input.Flag("data_chksum", target.dataChecksum);
    target.multiSessions = input.Flag("multi_sessions", target.multiSessions);
    target.receiveSegment = input.Size("recv_seg_bytes", target.receiveSegment);
    target.sendSegment = input.Size("send_seg_bytes", target.sendSegment);
    ReadChap(input, "chap", "username", "password", target.chapUser);
    ReadChap(input, "mutual_chap", "mutual_username", "mutual_password", target.mutualChapUser);
    // The list is replaced as a whole: an empty array clears it, while leaving the parameter out
    // keeps it.
    if (input.Has("masking")) {
        target.masking = ReadMasking(input.Raw("masking"));
    }
    if (input.Has("mapped_luns")) {
        // The request names the complete new mapping, so the old one is removed from the LUNs
        // first. A target on LUNs 1 and 2 that is sent [2, 3] ends up on 2 and 3. An unknown id
        // throws, and the former mapping stays.
        for (Lun& lun : machine.iscsi.luns) {
            std::erase(lun.targets, target.tid);
        }
        for (const int lid : input.Ids("mapped_luns")) {
            LunOf(machine, lid).targets.push_back(target.tid);
        }
    }
}

} // namespace

void iSCSIUtil::CreateTarget() const
{
    KOVA_GATE_THROWS(void);
    const Input input(params_);
    // Required here because AddTarget generates a name, which Configure would otherwise keep
    // without complaint.
    Input::Expect(input.Has("name"), "name");
    Apply([&](Machine& machine) { Configure(input, machine, AddTarget(machine)); });
}

void iSCSIUtil::UpdateTarget() const
{
    KOVA_GATE_THROWS(void);
    const Input input(params_);
    Apply([&](Machine& machine) { Configure(input, machine, TargetOf(machine, input.Id("tid"))); });
}

void iSCSIUtil::EnableTarget(int tid, bool enable) const
{
    KOVA_GATE_THROWS(void, tid, enable);
    Apply([&](Machine& machine) { TargetOf(machine, tid).enabled = enable; });
}

void iSCSIUtil::RemoveTarget()
{
    KOVA_GATE_THROWS(void);
    const Input input(params_);
    const auto lids = input.Ids("lids");
    const auto before = Read();
    // Records are taken from the state as first read; they carry the IQN and uuids by which the
    // change below recognises the same objects.
    const _tag_iscsi_target_ target = RecordOf(TargetOf(*before, input.Id("tid")));
    std::vector<_tag_iscsi_lun_> luns;
    for (const int lid : lids) {
        Input::Expect(Contains(LunOf(*before, lid).targets, target.tid), "lids");
        luns.push_back(RecordOf(*before, LunOf(*before, lid)));
    }
    // Created after the request has passed its checks, so a rejected one leaves no task behind.
    PXM::Task& task = Found(CreateTargetTask(target.tid), ISCSI_ERR_UNKNOWN);
    // Meanwhile the target or a LUN may have gone, and another have been given its id.
    Apply([&](Machine& machine) {
        // LUNs and target go in a single change, so one busy LUN keeps them all. Each LUN is
        // looked up afresh, since erasing one shifts those after it.
        for (const _tag_iscsi_lun_& lun : luns) {
            RefuseIfBusy(machine, LunOf(machine, &lun));
            DeleteLun(machine, LunOf(machine, &lun));
        }
        EraseTarget(machine, TargetOf(machine, &target).tid);
    });
    // Reached only when the removal succeeded. It must precede the reset, because `task` refers to
    // the object inside task_.
    task.finish(true);
    task_.reset();
}

PXM::Task* iSCSIUtil::CreateTargetTask(int tid)
{
    KOVA_GATE(nullptr, tid);
    // The random ending keeps apart the tasks of two removals that concern the same target id.
    const std::string id = std::string(kTargetTaskPrefix) + std::to_string(tid) + '_' + RandomHex(8);
    // Recorded before the Task object is made, as the methods of Task look the record up by id.
    // The pointer returned belongs to this object, and a later emplace or reset ends its use.
    const int result = Try([&](Machine& machine) { machine.iscsi.tasks.push_back({id}); });
    return result == ISCSI_OK ? &task_.emplace(id) : nullptr;
}

bool iSCSIUtil::IsTargetTaskID(const std::string& id)
{
    KOVA_GATE_SURE(bool, id);
    return id.starts_with(kTargetTaskPrefix);
}

PXM::Task* iSCSIUtil::GetBGTask()
{
    KOVA_GATE_SURE(PXM::Task*);
    // Null before a task is made and again once RemoveTarget has succeeded.
    return task_ ? &*task_ : nullptr;
}

void iSCSIUtil::UpdateISNS() const
{
    KOVA_GATE_THROWS(void);
    const Input input(params_);
    Input::Expect(input.Has("enabled"), "enabled");
    const bool enabled = input.Flag("enabled");
    // Switching on always reads the address through Name. Switching off does so only if one is
    // given; otherwise the stored address is cleared.
    const bool hasAddress = enabled || !input.Text("address").empty();
    const std::string address = hasAddress ? input.Name("address", ".:-_[]", kLongestAddress) : "";
    Apply([&](Machine& machine) {
        machine.iscsi.isnsEnabled = enabled;
        machine.iscsi.isnsAddress = address;
    });
}

} // namespace KOVA::QRT::STORAGE_MANAGER
