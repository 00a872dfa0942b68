#include "Commands.h"

#include "CommandLine.h"
#include "DefaultMachine.h"
#include "Http.h"
#include "Module.h"
#include "Startup.h"
#include "core/Files.h"
#include "core/Process.h"
#include "core/Root.h"
#include "core/Text.h"
#include "sim/Description.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

constexpr const char* kProgram = "kova-webapi";

constexpr const char* kFooter = R"(Examples:
  kova-webapi init
  kova-webapi call KOVA.Storage.CGI.Storage load_info
  kova-webapi call KOVA.Storage.CGI.Volume create '{"disk_id": ["sda", "sdb"], "device_type": "raid_1"}'

Exit status: 0 success, 1 an error answer, 2 the call could not be made.
Environment: KOVA_ROOT, KOVA_TIME_SCALE (0: no waiting), KOVA_TRACE, KOVA_FAULTS.)";

struct Options {
    std::string root;
    std::string description;
    std::string api;
    std::string method;
    std::string params;
    int port = 8080;
};

Json::Value ReadDescription(const std::string& file)
{
    if (file.empty()) {
        return platform::ParseJson(kDefaultMachine);
    }
    const platform::Descriptor input(open(file.c_str(), O_RDONLY));
    if (!input) {
        throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
    }
    try {
        return platform::ParseJson(platform::ReadAll(input.Get()));
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("bad description: ") + error.what());
    }
}

int Init(const Options& options)
{
    sim::CreateMachine(MachineFolder(options.root), ReadDescription(options.description));
    std::printf("Created a machine in %s\n", platform::Root().c_str());
    return EXIT_SUCCESS;
}

int ListMethods(const Options& options)
{
    sim::CheckedRoot(MachineFolder(options.root));
    for (const auto& row : Methods()) {
        std::printf("%s %d %s\n", row.api, row.version, row.method);
    }
    return EXIT_SUCCESS;
}

int Call(const Options& options)
{
    OpenMachine(options.root);
    const auto& row = FindMethod(options.api, options.method);
    KOVA::APIResponse response;
    Dispatch(row, ParseParams(options.params == "-" ? platform::ReadAll(STDIN_FILENO) : options.params),
             response);
    if (response.IsOutputEnabled()) {
        // Indented for a person, one line for a script.
        std::puts(platform::JsonText(response.Answer(), isatty(STDOUT_FILENO) != 0).c_str());
    }
    return response.Answer()["success"].asBool() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int Wait(const Options& options)
{
    OpenMachine(options.root);
    platform::WaitForBackground();
    return EXIT_SUCCESS;
}

int ServeMachine(const Options& options)
{
    OpenMachine(options.root);
    if (!StartModule()) {
        std::fprintf(stderr, "%s: the storage module could not finish its start; see %s/var/log/messages\n",
                     kProgram, platform::Root().c_str());
    }
    Serve(options.port);
}

int Run(int argc, char** argv)
{
    Options options;
    int (*command)(const Options&) = nullptr;
    CLI::App app("Runs the storage web API of PXM on a simulated machine.", kProgram);
    app.fallthrough()->require_subcommand(1);
    app.add_option("--root", options.root, "The machine's folder (default: $KOVA_ROOT, else .machine)")
        ->type_name("DIR");
    const auto add = [&](const char* name, const char* help, int (*run)(const Options&)) {
        return app.add_subcommand(name, help)->callback([&command, run] { command = run; });
    };

    add("init", "Create a machine in an empty folder", Init)
        ->add_option("FILE", options.description, "Its description (default: twelve empty disks)");
    add("methods", "List the methods: API, version, name", ListMethods);
    CLI::App* call = add("call", "Send one request and print its answer", Call);
    call->add_option("API", options.api, "Such as KOVA.Storage.CGI.Storage")->required();
    call->add_option("METHOD", options.method, "Such as load_info")->required();
    call->add_option("JSON", options.params, "The parameters, an object; - reads them from standard input");
    add("wait", "Return when the machine has no background process left", Wait);
    add("serve", "Serve the API over HTTP on 127.0.0.1, until Ctrl-C", ServeMachine)
        ->add_option("--port", options.port, "The port (default: 8080; 0: any free one)")
        ->check(CLI::Range(0, 65535));
    app.footer(kFooter);

    if (const auto status = ParseCommandLine(app, argc, argv)) {
        return *status;
    }
    return command(options);
}

} // namespace

int RunCommand(int argc, char** argv)
{
    return RunGuarded(kProgram, [&] { return Run(argc, argv); });
}

} // namespace host
