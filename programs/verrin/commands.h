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

CommandRunner addCalibrateCommand(CLI::App& app);
CommandRunner addSimulateCommand(CLI::App& app);
CommandRunner addPivotCommand(CLI::App& app);
CommandRunner addArticulationCommand(CLI::App& app);
CommandRunner addConvertCommand(CLI::App& app);

}  // namespace verrin::cli
