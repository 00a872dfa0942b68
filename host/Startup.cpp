#include "Startup.h"

#include "core/Gate.h"
#include "sim/Description.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace host {

std::string MachineFolder(const std::string& given)
{
    const std::string folder = given.empty() ? platform::OrEmpty(std::getenv("KOVA_ROOT")) : given;
    return folder.empty() ? ".machine" : folder;
}

void OpenMachine(const std::string& given)
{
    gate::CheckSettings();
    sim::OpenMachine(MachineFolder(given));
}

std::string ProgramPath(const char* name)
{
    return std::filesystem::read_symlink("/proc/self/exe").replace_filename(name);
}

int RunGuarded(const char* program, const std::function<int()>& work)
{
    try {
        return work();
    } catch (const std::exception& error) {
        std::string reason = error.what();
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
        return kCannotRun;
    }
}

} // namespace host
