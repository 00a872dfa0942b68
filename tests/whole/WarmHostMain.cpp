// kova-warm-host: loads the module once, and runs commands of kova-webapi in forked copies of itself.
//
// Standard input is a socket. Each line {"arguments": [...], "variables": {...}} goes to the current copy, or
// to a new one; an empty line ends the copy. Every line gets one WarmHostReply.
#include "Commands.h"
#include "Module.h"
#include "WarmHostReply.h"
#include "core/Text.h"

#include <iostream>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int RunLine(const std::string& line)
{
    const Json::Value command = platform::ParseJson(line);
    for (const auto& name : command["variables"].getMemberNames()) {
        setenv(name.c_str(), command["variables"][name].asCString(), 1);
    }
    std::vector<char*> argv{program_invocation_name};
    for (const auto& argument : command["arguments"]) {
        argv.push_back(const_cast<char*>(argument.asCString()));
    }
    const int status = host::RunCommand(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    return status;
}

bool Send(const whole::WarmHostReply& reply)
{
    return write(STDIN_FILENO, &reply, sizeof reply) == sizeof reply;
}

int ServeAsCopy(std::string line)
{
    do {
        const int status = RunLine(line);
        if (!Send({W_EXITCODE(status, 0), true, getpid(), mallinfo2().uordblks})) {
            return EXIT_FAILURE;
        }
    } while (std::getline(std::cin, line) && !line.empty());
    return EXIT_SUCCESS;
}

} // namespace

int main()
{
    // Nothing but loading is done here, so each copy meets the machine and the gate as a new process does.
    host::Methods();
    std::ios::sync_with_stdio(false);
    for (std::string line; std::getline(std::cin, line);) {
        const pid_t copy = fork();
        if (copy == 0) {
            return ServeAsCopy(line);
        }
        int status = 0;
        if (copy < 0 || waitpid(copy, &status, 0) < 0 || !Send({status, false, copy})) {
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
