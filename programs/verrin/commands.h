// The subcommands of verrin. Each adds itself to the application and returns
// the function that runs it, giving the process's exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "outcome/exit_codes.h"

namespace verrin::cli {

// Each runner returns one of exit_code's codes.
using CommandRunner = std::function<int()>;

// CLI11 works out each option's names, checks and default text as it is
// added, and the commands' options together cost more than the rest of
// start-up. So a command's options are added only once the command line names
// it, just before CLI11 parses the command's own arguments: its help, its
// errors and its results are the same, and --version or another command never
// pays for them.
template <typename AddOptions>
void addOptionsWhenNamed(CLI::App* command, AddOptions addOptions) {
    command->preparse_callback([command, addOptions](std::size_t) { addOptions(command); });
}

CommandRunner addCalibrateCommand(CLI::App& app);
CommandRunner addSimulateCommand(CLI::App& app);
CommandRunner addPivotCommand(CLI::App& app);
CommandRunner addArticulationCommand(CLI::App& app);
CommandRunner addConvertCommand(CLI::App& app);
CommandRunner addVerifyCommand(CLI::App& app);
CommandRunner addAdviseCommand(CLI::App& app);

}  // namespace verrin::cli
