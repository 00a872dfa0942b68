// kova-autovolume: the system's programs that create and grow volumes with no request behind them.
#include "CommandLine.h"
#include "Startup.h"
#include "volume/StoppedServices.h"
#include "volume/VolumeManager.h"

using namespace host;

namespace {

constexpr const char* kProgram = "kova-autovolume";

constexpr const char* kFooter =
    R"(All but install need a machine whose "conf" has "edition": "virtual" or "cloud".

Exit status: 0 done or nothing to do, 1 refused or failed, 2 the program could not be run.
What was done, or why not, is in var/log/messages under the machine's folder.)";

int Run(int argc, char** argv)
{
    std::string root;
    std::string disks;
    CLI::App app("Creates and grows volumes on a simulated machine, as PXM does by itself.", kProgram);
    app.fallthrough()->require_subcommand(1);
    app.add_option("--root", root, "The machine's folder (default: $KOVA_ROOT, else .machine)")
        ->type_name("DIR");
    const CLI::App* install = app.add_subcommand("install", "Start one hybrid volume over the empty disks");
    const CLI::App* bootup = app.add_subcommand(
        "bootup", "Make a volume on each empty virtual disk, and grow those that have grown");
    CLI::App* hotAdd = app.add_subcommand("hot-add", "Make a volume on each of the virtual disks");
    hotAdd->add_option("DISKS", disks, "Such as sdb,/dev/sdc")->required();
    CLI::App* resize = app.add_subcommand("resize", "Grow a virtual disk's volume to fill the disk");
    resize->add_option("DISK", disks, "Such as sdb")->required();
    app.footer(kFooter);
    if (const auto status = ParseCommandLine(app, argc, argv)) {
        return *status;
    }

    OpenMachine(root);
    // At boot the module first finishes what jobs that did not live to the end left undone.
    if (*bootup && StorageStartUp() != 0) {
        std::fprintf(stderr, "%s: the storage module could not finish its start; see %s/var/log/messages\n",
                     kProgram, MachineFolder(root).c_str());
    }
    KOVA::Storage::CGI::VolumeManager manager;
    const auto work = [&] {
        if (*install) {
            return manager.CreateVolumeForAssistantInstall();
        }
        return *resize ? manager.ResizeVolumeForVPXM(disks.c_str())
                       : manager.CreateVolumeForVPXM(*hotAdd ? disks.c_str() : nullptr);
    };
    if (!work()) {
        std::fprintf(stderr, "%s: not done; see %s/var/log/messages\n", kProgram,
                     MachineFolder(root).c_str());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    return RunGuarded(kProgram, [&] { return Run(argc, argv); });
}
