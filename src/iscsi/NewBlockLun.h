// A block LUN on its way into being: the steps that the three ways of creating one share, and what they have
// made so far, so that a failure at any point can take exactly that back.
#pragma once

#include "common/Api.h"
#include "common/Records.h"
#include "kova/manager/iSCSI.h"
#include "kova/manager/iSCSIUtil.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class NewBlockLun {
public:
    /// `method` is the caller's name in the log.
    explicit NewBlockLun(CREATE_ISCSILUN_BLK_INPUT input, const char* method = __builtin_FUNCTION())
        : input_(std::move(input)), method_(method)
    {}

    const std::string& Name() const { return input_.name; }
    const std::string& SpacePath() const { return spacePath_; }

    /// Makes the configuration, and the target if one is asked for. Throws for a name that is taken.
    bool Configure();
    /// Makes the configuration alone, for a LUN that gets no target of its own.
    bool ConfigureWithoutTarget();
    /// Tells the task manager that the new target waits for this LUN, which is how a cancel finds it. Does
    /// nothing unless a target was asked for. False when a target was made and its task could not be recorded
    /// whole: then the creation does not go on.
    bool BeginTargetTask();
    /// Does nothing unless the task was recorded.
    void FinishTargetTask();

    /// Takes note of a space made for this LUN, and of the pool below it if that is new too.
    void OwnSpace(std::string spacePath, std::string newPool = "");
    /// Looks the new space up and enters it in the configuration.
    bool AttachOwnSpace();
    bool Attach(const std::string& spacePath);
    /// The uuid of the space that the LUN was given; empty until then.
    const std::string& SpaceUuid() const { return spaceUuid_; }
    /// Whether each target that the LUN is to be mapped to is still the one that the request found: a target
    /// given the id of one since may serve others, with other secrets. Logs the first that is not.
    bool TargetsStand() const;
    /// Maps the LUN and puts it into service, while its space is still its own: a cancel takes it away.
    bool Publish();

    void RollBack();

private:
    bool IsNameFree() const;

    CREATE_ISCSILUN_BLK_INPUT input_;
    const char* method_;
    iSCSI library_;
    _tag_iscsi_lun_ lun_{};
    _tag_iscsi_target_ target_{};
    iSCSIUtil util_{Json::nullValue};
    PXM::Task* task_ = nullptr;
    std::string spacePath_;
    std::string spaceUuid_;
    std::string newPool_;
};

/// An owner of what a look-up of the iSCSI configuration found.
struct IscsiConfig : _tag_iscsi_config_ {
    IscsiConfig() : _tag_iscsi_config_{} {}
    IscsiConfig(const IscsiConfig&) = delete;
    IscsiConfig& operator=(const IscsiConfig&) = delete;
    ~IscsiConfig() { KOVAiSCSIConfFree(this); }
};

/// A failure is logged in the name of `method`.
/// Whether the target has gone: removed now, or gone already, since its id may have been given out again.
bool RemoveTarget(const _tag_iscsi_target_* target, const char* method);

} // namespace KOVA::QRT::STORAGE_MANAGER
