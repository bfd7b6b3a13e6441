// verrin: calibrates an arm's probe from a readings file with the Verrin
// library, and simulates readings files to try it on.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "commands.h"
#include "host_platform.h"
#include "text/display_text.h"
#include "verrin/verrin.h"

namespace {

std::string versionLine() {
    return fmt::format("verrin {} (library interface version {})", VERRIN_COMMAND_VERSION,
                       KovaGetVersionDLL());
}

// The command; its arguments are UTF-8 on every platform.
int runCommand(int argc, char** argv) {
    using namespace verrin::cli;
    guardStandardDescriptors();
    useUtf8Console();
    // `verrin --version` alone, which scripts and packaging ask most, prints
    // the line CLI11's version flag prints, without building the application:
    // its commands and options are most of what the start costs once the
    // libraries are loaded. Any other command line, --version among other
    // arguments included, goes to CLI11.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs((versionLine() + "\n").c_str(), stdout);
        std::fflush(stdout);
        return verrin::exit_code::success;
    }
    CLI::App app{
        fmt::format("Probe calibration of an articulated arm against a reference sphere (library "
                    "version {}).",
                    KovaGetVersionDLL())};
    app.name("verrin");
    app.set_version_flag("--version", versionLine());
    app.require_subcommand(1);
    // CLI11 takes "/name" for an option on Windows; here it is a path.
    app.allow_windows_style_options(false);
    const CommandRunner calibrate = addCalibrateCommand(app);
    const CommandRunner simulate = addSimulateCommand(app);
    const CommandRunner pivot = addPivotCommand(app);
    const CommandRunner articulation = addArticulationCommand(app);
    const CommandRunner convert = addConvertCommand(app);
    const CommandRunner verify = addVerifyCommand(app);
    const CommandRunner advise = addAdviseCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? verrin::exit_code::success : verrin::exit_code::badInput;
    }
    try {
        if (app.got_subcommand("calibrate")) return calibrate();
        if (app.got_subcommand("pivot")) return pivot();
        if (app.got_subcommand("articulation")) return articulation();
        if (app.got_subcommand("convert")) return convert();
        if (app.got_subcommand("verify")) return verify();
        if (app.got_subcommand("advise")) return advise();
        return simulate();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr,
                     "verrin: out of memory (is the input far larger than a readings "
                     "file?)\n");
        return verrin::exit_code::badInput;
    } catch (const std::exception& e) {
        // A fault of the command, not an outcome of the calibration.
        std::fprintf(stderr, "verrin: internal error, please report it: %s\n",
                     verrin::tools::displayText(e.what()).c_str());
        return verrin::exit_code::internalError;
    }
}

}  // namespace

#if defined(_WIN32)
// Windows gives the arguments as they were typed only in UTF-16 (the narrow
// ones are in the ANSI code page, which cannot spell most names).
int wmain(int argc, wchar_t** argv) {
    verrin::cli::Utf8Arguments arguments(argc, argv);
    return runCommand(argc, arguments.argv());
}
#else
int main(int argc, char** argv) { return runCommand(argc, argv); }
#endif
