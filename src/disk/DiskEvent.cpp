#include "disk/DiskEvent.h"

#include "common/Records.h"
#include "common/RootSection.h"
#include "kova/drive.h"
#include "kova/notify.h"

namespace KOVA::Core::Storage {
namespace {

enum DiskEventCode {
    kWriteCacheOn = 39,
    kWriteCacheOff = 40,
    kEraseDone = 48,
    kEraseFailed = 49,
};

class DiskIdentity {
public:
    explicit DiskIdentity(const std::string& device) : device_(device.c_str()) {}

    /// `noContainer` is the log text for a container whose name cannot be read.
    bool Read(const char* noContainer)
    {
        if (KOVALnxDiskGetModel(device_, model_, sizeof model_) < 0) {
            LogError("Failed to get disk model");
            return false;
        }
        if (QLIBCStrTrimSpace(model_, 0) < 0) {
            LogAt(LOG_WARNING, "Failed to trim space on %s", model_);
        }
        if (KOVADiskGetSerialForUi(device_, serial_, sizeof serial_) != 0) {
            LogError("Failed to get serial on %s", device_);
            return false;
        }
        if (AsRoot([&] { return DiskPathParse(device_, &id_); }) < 0) {
            LogError("Failed to get disk id for %s", device_);
            return false;
        }
        if (AsRoot([&] { return KOVADiskLocateHostGet(device_, container_, sizeof container_, 1); }) < 0) {
            LogError("%s %s", noContainer, device_);
            return false;
        }
        return true;
    }

    template <int IdSize>
    void LogEvent(DiskEventCode event) const
    {
        char id[IdSize] = {};
        DiskIdToString(&id_, id, IdSize);
        QLIBLogSetByVA("disk", event, model_, serial_, container_, id, device_, nullptr);
    }

    void Notify(const char* event) const
    {
        StringHash values(QLIBCSzHashAlloc(kLargeList));
        if (!values) {
            LogError("fail to create mail hash");
            return;
        }
        char id[512] = {};
        DiskIdToMailString(&id_, id, sizeof id);
        QLIBCSzHashSetValue(values.Address(), "%DISK_ID%", id);
        QLIBCSzHashSetValue(values.Address(), "%EUNIT_ID%", container_);
        if (KOVASysNotifySendNotifiction(event, values.Get()) < 0) {
            LogError("Failed to send notification %s for %s", event, device_);
        }
    }

private:
    const char* device_;
    char model_[64] = {};
    char serial_[64] = {};
    char container_[64] = {};
    _tag_disk_id_ id_{};
};

} // namespace

void LogWriteCacheChange(const std::string& device, bool enabled)
{
    DiskIdentity disk(device);
    if (disk.Read("Error: Failed to get container name for")) {
        disk.LogEvent<1024>(enabled ? kWriteCacheOn : kWriteCacheOff);
    }
}

void ReportSecureErase(const std::string& device, bool erased)
{
    DiskIdentity disk(device);
    if (disk.Read("Failed to get container name for")) {
        disk.LogEvent<512>(erased ? kEraseDone : kEraseFailed);
        disk.Notify(erased ? "SecureEraseDone" : "SecureEraseFail");
    }
}

} // namespace KOVA::Core::Storage
