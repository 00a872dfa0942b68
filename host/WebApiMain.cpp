// kova-webapi: the web API host on the command line, and behind lighttpd.
#include "Commands.h"
#include "Http.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const bool isCgi = argc == 1 && std::getenv("GATEWAY_INTERFACE") != nullptr;
    return isCgi ? host::AnswerCgiRequest() : host::RunCommand(argc, argv);
}
