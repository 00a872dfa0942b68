#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace host {

/// The exit status when only help was asked for. Throws for a command line that cannot be understood.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        throw std::runtime_error(std::string(error.what()) + "; see '" + app.get_name() + " --help'");
    }
    return std::nullopt;
}

} // namespace host
