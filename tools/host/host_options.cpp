/*
 * Turns the command line into a HostOptions in one pass from left to right, and supplies the usage
 * text. Options are stored as they are met, while the rules that tie two options together wait
 * until the loop has ended, so the order of the arguments does not matter. The first problem ends
 * the parse with a message in error. Fields stored before it keep their new values, so options is
 * meant for use only after a true result.
 */
#include "host_options.h"

#include <fmt/format.h>

#include <cmath>

#include "readings_file.h"
#include "simulated_arm.h"
#include "text.h"

namespace verrin::host {

bool parseOptions(const std::vector<std::wstring>& args, HostOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string name = narrow(args[i]);
        // An option where a value should be means the value is missing.
        const bool hasValue = i + 1 < args.size() && args[i + 1].rfind(L"--", 0) != 0;
        // Moves i on to the value, so the loop does not read it again as an option. It has no
        // bounds check: call it once per option, and only when hasValue is true.
        auto value = [&]() -> const std::wstring& { return args[++i]; };
        if (name == "--auto") {
            options.autoRun = true;
        } else if (name == "--help" || name == "-h" || name == "/?") {
            options.help = true;
        } else if (name == "--readings" || name == "--json-out" || name == "--probe" ||
                   name == "--sphere" || name == "--target" || name == "--show" ||
                   name == "--step") {
            // In "--readings --auto" the next argument starts with two dashes, so --readings
            // counts as lacking its value. A single dash passes, which lets "--probe -1,2,3,4"
            // through.
            if (!hasValue) {
                error = fmt::format("{} needs a value", name);
                return false;
            }
            const std::wstring& v = value();
            if (name == "--readings") {
                options.readings = v;
            } else if (name == "--json-out") {
                options.jsonOut = v;
            } else if (name == "--probe") {
                // Kept as text: the numbers are not parsed here, so a malformed ball gives no
                // error from this function.
                options.probe = narrow(v);
            } else if (name == "--sphere") {
                options.sphere = narrow(v);
            } else if (name == "--target") {
                double t = 0.0;
                // The comparison is negated so that a NaN is refused along with zero and negative
                // numbers.
                if (tools::parseNumber(narrow(v), t) != tools::NumberStatus::ok || !(t > 0.0)) {
                    error = fmt::format("--target must be a positive number, not {}", narrow(v));
                    return false;
                }
                options.target = t;
            } else if (name == "--show") {
                const std::string screen = narrow(v);
                if (screen == "main") {
                    options.show = Screen::main;
                } else if (screen == "step") {
                    options.show = Screen::step;
                } else if (screen == "progress") {
                    options.show = Screen::progress;
                } else {
                    error = fmt::format("--show takes main, step or progress, not {}", screen);
                    return false;
                }
            } else {
                // Read as a double so that a fraction can be refused: for 2.5, floor gives 2,
                // which differs. The upper limit follows the length of the guided step table.
                double n = 0.0;
                const int last = static_cast<int>(guidedSteps().size());
                if (tools::parseNumber(narrow(v), n) != tools::NumberStatus::ok ||
                    n != std::floor(n) || n < 1 || n > last) {
                    error = fmt::format("--step takes a step number from 1 to {}, not {}", last,
                                        narrow(v));
                    return false;
                }
                options.step = static_cast<int>(n);
            }
        } else {
            error = fmt::format("unknown argument {}", name);
            return false;
        }
    }
    if (options.autoRun && options.readings.empty()) {
        error = "--auto needs --readings FILE";
        return false;
    }
    if (options.autoRun && options.show != Screen::none) {
        error = "--auto and --show do not go together";
        return false;
    }
    if (options.show == Screen::progress && options.readings.empty()) {
        error = "--show progress needs --readings FILE";
        return false;
    }
    return true;
}

// The default target and the exit codes are plain text here, so a change to either has to be
// repeated by hand.
std::string usageText() {
    return "Usage: verrin-host [--readings FILE] [--probe X,Y,Z,R] [--sphere X,Y,Z,R]\n"
           "                   [--target T] [--auto [--json-out FILE]]\n"
           "                   [--show main|step|progress [--step N]]\n"
           "\n"
           "Without --auto: the calibration dialog, FILE (if given) ticked as the readings.\n"
           "--auto: calibrates FILE without a window and writes the result as JSON to\n"
           "  standard output or to --json-out FILE. Exit 0 when the probe two sigma met\n"
           "  the target (default 0.005), 1 when not, 2 on bad input.\n"
           "--show: opens one screen filled in and keeps it up: main (after a calibration of\n"
           "  FILE, if given), step N of the guided procedure, or progress (calibrations of\n"
           "  FILE, one after another).\n";
}

}  // namespace verrin::host
