// The iSCSI operations that a request asks for. They read their arguments from the parameter object, and
// fail by throwing unless they return a result.
#pragma once

#include "kova/iscsi.h"

#include <json/value.h>

namespace KOVA::QRT::STORAGE_MANAGER {

class iSCSIUtil {
public:
    explicit iSCSIUtil(Json::Value params) : params_(std::move(params)) {}

    static Json::Value GetISNSJson();

    /// Whether the operations write action-log entries of their own.
    void SetEnableLog(bool enable);
    /// An all-zero record when there is no such LUN.
    _tag_iscsi_lun_ GetLun(int lid) const;
    /// A block LUN's space goes back to its pool, or stays as an unused space.
    bool RemoveLun(int lid) const;

private:
    Json::Value params_;
    bool logEnabled_ = true;
};

} // namespace KOVA::QRT::STORAGE_MANAGER
