#include "core/Programs.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Root.h"

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

struct RealTool {
    const char* path;
    const char* name;
    /// The options that it may be given; every other argument is a path.
    Texts options;
    std::string (*map)(std::string_view);
};

const RealTool* FindRealTool(const std::string& path)
{
    static const RealTool kTools[] = {
        {"/bin/tar", "tar", {"-C", "-xf"}, HostPath},
        {"/bin/rm", "rm", {"-r"}, HostLinkPath},
        {"/bin/touch", "touch", {}, HostPath},
        {"/bin/ps", "ps", {"-e", "-o", "ppid,pid"}, HostPath},
    };
    for (const RealTool& tool : kTools) {
        if (path == tool.path) {
            return &tool;
        }
    }
    return nullptr;
}

int Run(const char* path, const Texts& arguments)
{
    std::string ignored;
    return RunProgram(OrEmpty(path), arguments, ignored);
}

} // namespace

int platform::RunRealTool(const std::string& name, const Texts& arguments, std::string& output)
{
    std::vector<char*> argv{const_cast<char*>(name.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const Descriptor printed(memfd_create("output", MFD_CLOEXEC));
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&streams, printed.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&streams, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // An empty environment, so that no variable of the caller's changes what the tool does.
    char* environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, name.c_str(), &streams, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&streams);
    int status = 0;
    if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return Fail(QLIBC_ERR_UNKNOWN);
    }
    lseek(printed.Get(), 0, SEEK_SET);
    output = ReadAll(printed.Get());
    return WEXITSTATUS(status);
}

int platform::RunProgram(const std::string& path, const Texts& arguments, std::string& output)
{
    if (Program* program = FindSimulatedProgram(path)) {
        return program(arguments, output);
    }
    const RealTool* tool = FindRealTool(path);
    if (tool == nullptr) {
        return Fail(QLIBC_ERR_NO_SUCH_PATH);
    }
    Texts mapped;
    for (const auto& argument : arguments) {
        const bool isOption = std::count(tool->options.begin(), tool->options.end(), argument) > 0;
        mapped.push_back(isOption ? argument : tool->map(argument));
    }
    return RunRealTool(tool->name, mapped, output);
}

int QLIBCExec(const char* path, const char* first, const char* second, const char* third, const char* fourth)
{
    KOVA_GATE(-1, path, first, second, third, fourth);
    const char* const arguments[] = {first, second, third, fourth, nullptr};
    return QLIBCExecv(path, arguments, QLIBC_EXEC_DEFAULT);
}

int QLIBCExecl(const char* path, int options, ...)
{
    va_list rest;
    va_start(rest, options);
    const Texts arguments = TextArguments(rest);
    va_end(rest);
    KOVA_GATE(-1, path, options, gate::Rest{arguments});
    return Run(path, arguments);
}

int QLIBCExecv(const char* path, const char* const* arguments, int options)
{
    KOVA_GATE(-1, path, arguments, options);
    Texts texts;
    for (; arguments != nullptr && *arguments != nullptr; ++arguments) {
        texts.emplace_back(*arguments);
    }
    return Run(path, texts);
}

FILE* QLIBCPopen(const char* path, const char* mode, ...)
{
    va_list rest;
    va_start(rest, mode);
    const Texts arguments = TextArguments(rest);
    va_end(rest);
    KOVA_GATE(nullptr, path, mode, gate::Rest{arguments});
    std::string output;
    if (RunProgram(OrEmpty(path), arguments, output) < 0) {
        return nullptr;
    }
    const int printed = memfd_create("output", MFD_CLOEXEC);
    WriteAll(printed, output);
    lseek(printed, 0, SEEK_SET);
    return fdopen(printed, "r");
}

int QLIBCPclose(FILE* output)
{
    KOVA_GATE_SURE(int, output);
    return output != nullptr ? std::fclose(output) : 0;
}
