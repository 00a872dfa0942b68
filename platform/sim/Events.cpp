// The notifications and system-log entries that name an event.
#include "core/Error.h"
#include "core/Gate.h"
#include "core/Lists.h"
#include "kova/conf.h"
#include "kova/notify.h"
#include "kova/os.h"
#include "sim/Notifications.h"

#include <syslog.h>

using namespace platform;

int KOVANotifyGetHostname(char* name, int size)
{
    KOVA_GATE(-1, name, size);
    CopyOut(KovaConf().Def("hostname", "kova"), name, std::max(size, 0));
    return 0;
}

int KOVASysNotifySendNotifiction(const char* event, const QLIBSZHASH* values)
{
    KOVA_GATE(-1, event, values);
    Json::Value notification;
    notification["to"] = "@administrators";
    notification["title"] = OrEmpty(event);
    Json::Value& placeholders = notification["values"] = Json::objectValue;
    if (values != nullptr) {
        for (const auto& [key, value] : values->values) {
            placeholders[key] = value;
        }
    }
    return sim::Notify(notification) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
}

int QLIBLogSetByVA(const char* category, int event, ...)
{
    va_list rest;
    va_start(rest, event);
    const Texts texts = TextArguments(rest);
    va_end(rest);
    KOVA_GATE(-1, category, event, gate::Rest{texts});
    os::syslog(LOG_INFO, "%s event %d: %s", OrEmpty(category).c_str(), event, Join(texts, ", ").c_str());
    return 0;
}
