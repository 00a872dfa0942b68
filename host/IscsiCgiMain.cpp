// kova-iscsi.cgi: runs the module's own CGI processor.
#include "Module.h"
#include "Startup.h"

#include <stdexcept>
#include <string_view>

int main(int argc, char** argv)
{
    return host::RunGuarded("kova-iscsi.cgi", [&] {
        const bool hasRoot = argc == 3 && std::string_view(argv[1]) == "--root";
        if (argc > 1 && !hasRoot) {
            throw std::runtime_error(
                "usage: kova-iscsi.cgi [--root DIR], with a request in the CGI variables");
        }
        host::OpenMachine(hasRoot ? argv[2] : "");
        return reinterpret_cast<int (*)()>(host::ModuleSymbol("main"))();
    });
}
