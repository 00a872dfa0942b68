#include "whole/WarmHost.h"

#include "support/Json.h"
#include "whole/WarmHostReply.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace support;

namespace whole {

WarmHost::WarmHost()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("no socket for the warm host");
    }
    socket_ = ends[0];
    // What is bound before the fork, no copy has to look up. Freed blocks are not kept aside for reuse, so
    // the heap that a copy reports is what it still has in use.
    host_.emplace(OurProgram("kova-warm-host"),
                  EnvVars{{"LD_BIND_NOW", "1"}, {"GLIBC_TUNABLES", "glibc.malloc.tcache_count=0"}}, ends[1]);
}

WarmHost::~WarmHost()
{
    close(socket_);
    host_->Finish();
}

Outcome WarmHost::Run(const Texts& arguments, const EnvVars& variables)
{
    if (variables != variables_) {
        EndProcess(); // the gate reads its variables once
        variables_ = variables;
    }
    Json::Value command;
    for (const auto& argument : arguments) {
        command["arguments"].append(argument);
    }
    for (const auto& [name, value] : variables) {
        command["variables"][name] = value;
    }
    return Exchange(Text(command) + '\n');
}

void WarmHost::EndProcess()
{
    if (processLives_) {
        const Outcome ended = Exchange("\n");
        EXPECT_EQ(ended.status, 0) << ended.err;
    }
}

Outcome WarmHost::Exchange(const std::string& line)
{
    WarmHostReply reply{};
    if (send(socket_, line.data(), line.size(), MSG_NOSIGNAL) != std::ssize(line) ||
        recv(socket_, &reply, sizeof reply, MSG_WAITALL) != sizeof reply) {
        throw std::runtime_error("the warm host has gone");
    }
    processLives_ = reply.copyLives != 0;
    copy_ = reply.copy;
    heapInUse_ = reply.heapInUse;
    return host_->Collect(reply.waitStatus);
}

} // namespace whole
