// The subcommands of verrin. Each adds itself to the application and returns
// the function that runs it, giving the process's exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace verrin::cli {

// Exit codes shared by the subcommands.
inline constexpr int exitSuccess = 0;
inline constexpr int exitTargetMissed = 1;   // also a failed solve or a run that did not start
inline constexpr int exitBadInput = 2;       // also input too large to hold in memory
inline constexpr int exitCheckRejected = 3;  // target met, but the check found the calibration poor
inline constexpr int exitOutputFailed = 4;   // a result could not be written (stdout, the plot)
inline constexpr int exitAborted = 130;      // 128 + SIGINT, as shells report Ctrl-C

using CommandRunner = std::function<int()>;

CommandRunner addCalibrateCommand(CLI::App& app);
CommandRunner addSimulateCommand(CLI::App& app);
CommandRunner addPivotCommand(CLI::App& app);
CommandRunner addArticulationCommand(CLI::App& app);
CommandRunner addConvertCommand(CLI::App& app);

}  // namespace verrin::cli
