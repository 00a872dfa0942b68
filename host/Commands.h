// The commands of kova-webapi: init, methods, call, wait and serve.
#pragma once

namespace host {

/// Carries out the command line and returns the program's exit status.
int RunCommand(int argc, char** argv);

} // namespace host
