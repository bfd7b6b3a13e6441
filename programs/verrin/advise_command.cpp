// verrin advise READINGS: where to touch next and whether to stop, from the
// readings taken so far (VerrinAdvise of the analysis library). Exit code 0
// when the stop rule holds, 1 while touches are still wanted, 2 for bad
// input.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "advisor_options.h"
#include "command_output.h"
#include "commands.h"
#include "readings/readings_file.h"
#include "reports/advice_report.h"
#include "text/display_text.h"

namespace verrin::cli {

namespace {

struct AdviseOptions {
    std::string readingsPath;
    AdvisorCommandOptions advisor;
    double probeRadius = 0.0;  // 0: the file's
    double sphereRadius = 0.0;
    bool json = false;
};

// Returns the exit code, so that a caller can report and leave in one statement.
int refuse(const std::string& message) {
    fmt::print(stderr, "verrin advise: {}\n", tools::displayText(message));
    return exit_code::badInput;
}

int runAdvise(const AdviseOptions& options) {
    VerrinAdvisorOptions o;
    std::string error;
    // The options are checked before the file is opened, so a wrong option is reported even when
    // the file is bad too.
    if (!advisorOptions(options.advisor, o, error)) return refuse(error);
    const tools::ReadingsFile file = tools::readReadingsFile(options.readingsPath);
    if (!file.errors.empty()) {
        return refuseReadingsFile("advise", options.readingsPath, file, "nothing was advised");
    }
    double probeRadius = options.probeRadius;
    double sphereRadius = options.sphereRadius;
    // 0 means that the option was not given, so a typed 0 also takes the file's radius. A negative
    // one is kept and refused below.
    if (probeRadius == 0.0 && file.probe) probeRadius = file.probe->r;
    if (sphereRadius == 0.0 && file.sphere) sphereRadius = file.sphere->r;
    // Written as a negation so that NaN fails as well; infinity passes the comparison and needs
    // isfinite.
    if (!(probeRadius > 0.0) || !(sphereRadius > 0.0) || !std::isfinite(probeRadius) ||
        !std::isfinite(sphereRadius)) {
        return refuse(fmt::format(
            "{}: the probe ball's and the sphere's radii are needed (the file's \"# probe X Y Z "
            "R\" and \"# sphere X Y Z R\" lines, or --probe-radius and --sphere-radius)",
            options.readingsPath));
    }
    VerrinAdvisorInput input{};
    // A file without readings is no error: the advisor is asked with a count of 0. The pointer
    // borrows from file, which must outlive the call.
    input.readings = file.readings.empty() ? nullptr : file.readings.data();
    input.count = static_cast<int>(file.readings.size());
    input.probeRadius = probeRadius;
    input.sphereRadius = sphereRadius;
    VerrinAdvice advice;
    VerrinAdviceSpread spread;
    if (VerrinAdviseSpread(&input, &o, &advice, &spread) != 0) return refuse(advice.missing);
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // default handler would throw.
    const std::string text =
        options.json
            ? tools::adviceJson(advice, file.lineNumbers, &spread)
                      .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                  "\n"
            : tools::adviceText(advice, file.lineNumbers, &spread);
    // A failed write decides the exit code before the advice does.
    if (!writeStandardOutput(text, "advise")) return exit_code::outputFailed;
    // Checked before stop, so these two reasons give the code for bad input whatever stop says;
    // the advice has been printed by then.
    if ((advice.reasons & (VERRIN_ADVISOR_INVALID_INPUT | VERRIN_ADVISOR_NO_REACHABLE_CELL)) != 0u)
        return exit_code::badInput;
    return advice.stop != 0 ? exit_code::success : exit_code::targetMissed;
}

}  // namespace

CommandRunner addAdviseCommand(CLI::App& app) {
    // Shared because the option parser writes into it and the returned runner reads it after this
    // function has returned; the lambdas' copies of the pointer keep it alive.
    auto options = std::make_shared<AdviseOptions>();
    CLI::App* command = app.add_subcommand(
        "advise",
        "Say where to touch the sphere next and whether to stop, from the readings so far: the "
        "cells touched, the expanded uncertainty of the offset now and after each suggested "
        "touch. Exit code 0 when the stop rule holds, 1 while touches are wanted.");
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("READINGS", options->readingsPath, "Readings file")->required();
        addAdvisorOptions(cmd, options->advisor);
        // capture_default_str puts the value the field holds now into the help text, so the help
        // follows a changed default.
        cmd->add_option("--suggestions", options->advisor.suggestions,
                        "How many touches to suggest (1 to 16)")
            ->capture_default_str();
        cmd->add_option("--probe-radius", options->probeRadius,
                        "Probe ball's radius (default: the file's \"# probe\" line)");
        cmd->add_option("--sphere-radius", options->sphereRadius,
                        "Sphere's radius (default: the file's \"# sphere\" line)");
        cmd->add_flag("--json", options->json, "Print the advice as one JSON object");
    });
    return [options] { return runAdvise(*options); };
}

}  // namespace verrin::cli
