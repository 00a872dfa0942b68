// The table of the operating system's own programs.
#include "core/Programs.h"

#include "core/Files.h"
#include "core/Text.h"
#include "kova/ha.h"
#include "sim/Notifications.h"
#include "sim/PeerTools.h"
#include "sim/disk/Drives.h"

#include <algorithm>

using namespace platform;

bool sim::Notify(const Json::Value& notification)
{
    return AppendLine("/var/log/kova/notifications.log", JsonText(notification));
}

namespace {

/// [options] @recipients title text [the text's arguments]
int DesktopNotify(const Texts& arguments, std::string&)
{
    const auto to =
        std::find_if(arguments.begin(), arguments.end(), [](auto& a) { return a.starts_with('@'); });
    if (arguments.end() - to < 3) {
        return 1;
    }
    Json::Value notification;
    notification["to"] = to[0];
    notification["title"] = to[1];
    notification["text"] = to[2];
    notification["arguments"] = JsonArray(Texts(to + 3, arguments.end()));
    return sim::Notify(notification) ? 0 : 1;
}

constexpr std::pair<std::string_view, Program*> kPrograms[] = {
    {"/usr/kova/bin/kovapxmnotify", DesktopNotify},
    {SMART_TEST_TOOL, sim::SmartTestTool},
    {ADV_TEST_TOOL, sim::AdvTestTool},
    {HA_TOOL, sim::PairTool},
    {"/usr/bin/rsync", sim::Rsync},
    {"/usr/kova/bin/kova_disk_health_record", sim::HealthRecordTool},
    {"/usr/kova/bin/kova_disk_test_log_import_from_xml", sim::ImportTestLog},
    {"/usr/kova/bin/kova_disk_log_import_from_xml", sim::ImportDiskLog},
    {"/usr/bin/hdparm", sim::Hdparm},
};

} // namespace

Program* platform::FindSimulatedProgram(const std::string& path)
{
    for (const auto& [known, program] : kPrograms) {
        if (known == path) {
            return program;
        }
    }
    return nullptr;
}
