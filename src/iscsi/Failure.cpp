#include "iscsi/Failure.h"

#include "common/Text.h"

namespace KOVA::QRT::STORAGE_MANAGER {

std::runtime_error Failure(const std::string& message, SourceLine at)
{
    return std::runtime_error(Format("%s:%d: ", at.file, at.line) + message);
}

bool Guarded(iSCSIUtil& util, Json::Value& answer, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        if (PXM::Task* task = util.GetBGTask()) {
            QLIBCExec("/usr/kova/bin/kovapxmnotify", "-c KOVA.QRT.StorageManager.Instance -t err",
                      "@administrators", "volume:storage_manager", error.what());
            task->finish(true);
        } else {
            answer["errinfo"]["desc"] = error.what();
        }
        LogError("std::exception caught: %s", error.what());
    } catch (...) {
        LogError("unknown exception caught");
    }
    return false;
}

} // namespace KOVA::QRT::STORAGE_MANAGER
