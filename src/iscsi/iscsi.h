// The processor of iSCSI requests that arrive as a CGI call. The web methods borrow two of its operations.
#pragma once

#include "common/Api.h"
#include "kova/manager/iSCSIUtil.h"
#include "kova/webman.h"

namespace KOVA::QRT::STORAGE_MANAGER {

class iSCSIHandler {
public:
    /// Serves the CGI call; true when its action was completed. A caller who is not authorised, or names no
    /// action, gets no output at all.
    bool Process();

    /// The backup tasks, and the reasons against deleting the file LUNs that "lids" and "uuids" name.
    Json::Value LoadTaskLuns(const Json::Value& input);
    /// Starts the removal of the LUNs in the array "lid"; false when there is no such array.
    bool RemoveLun(const Json::Value& input);

    void LoadSnapShot();
    void LoadSchedSnapTask();
    void LoadPlugin();

private:
    std::string Action();
    void Dispatch(const std::string& action);
    /// The facade over the input, with the volume that the new LUN's location names told by its uuid.
    iSCSIUtil& WithTheVolume();
    int TargetId();
    int LunId(const char* complaint);

    WebMan webMan_{true};
    /// Null without a JSON input. Read only once the caller is known to be authorised, as is `util_` set.
    Json::Value* in_ = nullptr;
    Json::Value out_;
    iSCSIUtil util_{Json::nullValue};
};

} // namespace KOVA::QRT::STORAGE_MANAGER
