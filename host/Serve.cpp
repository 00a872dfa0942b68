#include "Http.h"
#include "Startup.h"
#include "core/Files.h"
#include "core/Root.h"
#include "sim/Description.h"

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace host {
namespace {

constexpr const char* kConfiguration = "/etc/kova/lighttpd.conf";
/// Where a server that is handed its socket expects it.
constexpr int kHandedSocket = 3;

// Every URL goes to the host, so no file is ever served. Bodies are streamed, so that the host can refuse a
// request before it has arrived. Paths come from the environment, which needs no quoting.
constexpr const char* kSettings = R"(# Written by 'kova-webapi serve'.
server.modules = ("mod_alias", "mod_setenv", "mod_cgi")
server.systemd-socket-activation = "enable"
server.bind = "127.0.0.1"
server.document-root = env.KOVA_ROOT + "/var/empty"
server.upload-dirs = (env.KOVA_ROOT + "/var/tmp")
server.stream-request-body = 2
alias.url = ("/" => env.KOVA_HOST + "/")
cgi.assign = ("" => "")
)";

/// Binds here rather than in lighttpd: a taken port gets our own message, and the address that is printed
/// already accepts connections. Returns the port.
int Listen(int port)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}};
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    if (bind(server, generic, size) != 0 || listen(server, SOMAXCONN) != 0 ||
        getsockname(server, generic, &size) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(port) + ": " +
                                 std::strerror(errno) + "; choose another with --port");
    }
    if (server != kHandedSocket) {
        dup2(server, kHandedSocket);
        close(server);
    }
    setenv("LISTEN_FDS", "1", 1);
    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    return ntohs(address.sin_port);
}

/// lighttpd gives a CGI program only the variables that it is told to.
std::string PassedVariables()
{
    if (const char* trace = std::getenv("KOVA_TRACE"); trace != nullptr && *trace != '\0') {
        setenv("KOVA_TRACE", std::filesystem::absolute(trace).c_str(), 1);
    }
    std::string setting = "setenv.set-environment = (\n";
    for (const std::string name : {"KOVA_ROOT", "KOVA_TIME_SCALE", "KOVA_TRACE", "KOVA_FAULTS", "TZ",
                                   "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (std::getenv(name.c_str()) != nullptr) {
            setting += "    \"" + name + "\" => env." + name + ",\n";
        }
    }
    return setting + ")\n";
}

std::string ShellWord(const std::string& text)
{
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? R"('\'')" : std::string(1, c);
    }
    return word + "'";
}

} // namespace

void Serve(int port)
{
    setenv("KOVA_ROOT", Root().c_str(), 1);
    setenv("KOVA_HOST", ProgramPath("kova-webapi").c_str(), 1);
    const std::string tokenFile = HostPath(sim::kTokenFile);
    const std::string configuration = HostPath(kConfiguration);
    port = Listen(port);
    if (!MakeFolders("/var/empty") || !MakeFolders("/var/tmp") ||
        !WriteFile(kConfiguration,
                   kSettings + PassedVariables() + "server.port = " + std::to_string(port) + '\n')) {
        throw std::runtime_error("cannot write " + configuration);
    }
    std::printf("Serving %s on http://127.0.0.1:%d (Ctrl-C stops it). Try:\n\n"
                "curl -H \"Authorization: Bearer $(cat %s)\" -d '{}' "
                "http://127.0.0.1:%d/api/v1/KOVA.Storage.CGI.Storage/load_info\n\n",
                Root().c_str(), port, ShellWord(tokenFile).c_str(), port);
    std::fflush(stdout);
    // /usr/sbin is not on an ordinary user's PATH.
    for (const char* lighttpd : {"lighttpd", "/usr/sbin/lighttpd"}) {
        execlp(lighttpd, lighttpd, "-D", "-f", configuration.c_str(), nullptr);
    }
    throw std::runtime_error("cannot run lighttpd; is it installed?");
}

} // namespace host
