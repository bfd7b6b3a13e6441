// verrin pivot READINGS and verrin articulation READINGS --probe X,Y,Z: the
// cone-seat procedures on a readings file, with --limit MM decided by the
// guard-band rule. Neither goes through the library, so every reading of the
// file is used.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "output/file_names.h"
#include "readings/readings_file.h"
#include "reports/cone_seat_report.h"
#include "text/display_text.h"

namespace verrin::cli {

namespace {

// Prints the reason and returns badInput, so a caller can refuse and leave in one statement. The
// message passes through displayText here, once, whatever paths or typed text it carries.
int refuse(const char* command, const std::string& message) {
    fmt::print(stderr, "verrin {}: {}\n", command, tools::displayText(message));
    return exit_code::badInput;
}

// The file's readings, or its bad lines printed and false.
bool readFile(const char* command, const std::string& path, tools::ReadingsFile& file) {
    // The file is filled in even when it has errors: the printing below reads them from it, and
    // callers go on only after true.
    file = tools::readReadingsFile(path);
    if (file.errors.empty()) return true;
    printFileErrors(path, file);
    refuse(command,
           fmt::format("{} {}; nothing was computed", path,
                       file.errors.front().line == 0 ? "cannot be used" : "has bad lines"));
    return false;
}

// --limit: not given for none, else a positive finite number (the arm's
// maximum permissible error for the figure the command decides).
bool parseLimit(const CLI::Option* option, const std::string& text, double& limit,
                std::string& error) {
    // Set before the option is looked at, so a command line without --limit leaves here with
    // noLimit and a true result.
    limit = tools::noLimit;
    // The option's count, not its text, tells whether --limit was typed. The pointer is null until
    // the command's options have been added.
    if (option == nullptr || option->count() == 0) return true;
    double v = 0.0;
    // Written as a negated comparison so that NaN is refused along with 0 and -0.05; limit is
    // still noLimit then.
    if (tools::parseNumber(text, v) != tools::NumberStatus::ok || !(v > 0.0)) {
        error = fmt::format(
            "--limit: expected a positive number (mm, the arm's maximum "
            "permissible error for this test), found \"{}\"",
            text);
        return false;
    }
    limit = v;
    return true;
}

// Filled by CLI11 during the parse and read by runPivot after it. The limit stays text so that
// parseLimit can quote what was typed in its message.
struct PivotCommandOptions {
    std::string readingsPath;
    std::string plotPath;
    std::string limit;
    // Set when the options are added; it points into the CLI11 application, which must outlive the
    // run.
    CLI::Option* limitOption = nullptr;
    double threshold = tools::ransacDefaultThreshold;
    bool robust = false;
    bool json = false;
    bool residuals = false;
};

// Checks what it can before reading the file, solves in memory, then writes the plot and the
// report. The exit code comes from the result only when both writes went well.
int runPivot(const PivotCommandOptions& options) {
    const std::string& path = options.readingsPath;
    double limit = tools::noLimit;
    std::string error;
    if (!parseLimit(options.limitOption, options.limit, limit, error))
        return refuse("pivot", error);
    // Asked before the file is read and long before the plot is written, so a refusal leaves the
    // readings as they were.
    if (tools::namesSameFile(tools::pathFromUtf8(options.plotPath), tools::pathFromUtf8(path))) {
        return refuse("pivot", fmt::format("--plot {} is the readings file; it would be replaced",
                                           tools::displayText(options.plotPath)));
    }
    tools::ReadingsFile file;
    if (!readFile("pivot", path, file)) return exit_code::badInput;
    const int count = static_cast<int>(file.readings.size());
    // The unknowns are the probe offset and the seat, three coordinates each. Two readings give
    // six equations, but moving the offset along the axis of the turn between the two poses, and
    // the seat with it, changes none of their residuals, so at most five are independent.
    if (count < tools::pivotSolvableReadings) {
        return refuse(
            "pivot", fmt::format("{} has {} reading{}; a pivot calibration needs at "
                                 "least {} (two never fix all six unknowns)",
                                 path, count, count == 1 ? "" : "s", tools::pivotSolvableReadings));
    }
    // Checked with or without --robust, so a bad value is refused even when the RANSAC step is not
    // asked for.
    if (!std::isfinite(options.threshold) || !(options.threshold > 0.0)) {
        return refuse("pivot", fmt::format("--threshold must be a positive number, not {}",
                                           options.threshold));
    }
    tools::PivotOptions solve;
    solve.robust = options.robust;
    solve.ransacThreshold = options.threshold;
    solve.limit = limit;
    const tools::PivotResult result = tools::solvePivot(file.readings, solve);
    // Stays true when no plot is asked for, so the report's own write then decides.
    bool written = true;
    if (!options.plotPath.empty()) {
        // A plot that cannot be written does not end the command: the failure is kept in written
        // and the report still goes out.
        written = writeFileWhole(options.plotPath,
                                 tools::pivotPlotSvg(result, file.lineNumbers,
                                                     fmt::format("Pivot deviations of {}", path)),
                                 "pivot");
    }
    // The report's write stands left of && on purpose: with written first, a failed plot would
    // skip the report. In the dump, false keeps UTF-8 characters as they are, and replace puts
    // U+FFFD for invalid bytes, where the default handler would throw.
    written = writeStandardOutput(
                  options.json ? tools::pivotJson(result, file.lineNumbers, options.residuals)
                                         .dump(2, ' ', false,
                                               nlohmann::ordered_json::error_handler_t::replace) +
                                     "\n"
                               : tools::pivotText(result, file.lineNumbers, options.residuals),
                  "pivot") &&
              written;
    // A failed write outranks the result: a script must not read "conforms" from the exit code
    // when the plot or report is incomplete.
    if (!written) return exit_code::outputFailed;
    return exit_code::ofConeSeat(result.c.reasons, result.decision.decision);
}

// The probe is kept as typed; parseOffset turns it into numbers when the command runs.
struct ArticulationCommandOptions {
    std::string readingsPath;
    std::string probe;
    std::string limit;
    CLI::Option* limitOption = nullptr;
    bool json = false;
};

// X,Y,Z, or X,Y,Z,R as calibrate prints the probe: R, the ball's radius, is
// only shown (the test follows the ball's centre) but must be a radius.
bool parseOffset(const std::string& text, tools::Vec3& offset, double& ballRadius,
                 std::string& error) {
    const std::vector<std::string_view> fields = tools::splitFields(text);
    double v[4] = {};
    bool ok = fields.size() == 3 || fields.size() == 4;
    // The field count is part of the loop's condition: with five fields ok is already false, the
    // loop never starts, and v, which holds four numbers, is not overrun.
    for (std::size_t i = 0; ok && i < fields.size(); ++i) {
        ok = tools::parseNumber(fields[i], v[i]) == tools::NumberStatus::ok;
    }
    // For example 0,0,150 and 0,0,150,1.5 pass, while 0,0,150,0 is refused.
    if (ok && fields.size() == 4 && !(v[3] > 0.0)) ok = false;
    if (!ok) {
        error = fmt::format(
            "--probe: expected three finite numbers X,Y,Z, or four X,Y,Z,R with the ball's "
            "radius R above 0, found \"{}\"",
            text);
        return false;
    }
    offset = tools::Vec3{v[0], v[1], v[2]};
    // NAN stands for a radius that was not given; the report functions receive it in that form.
    ballRadius = fields.size() == 4 ? v[3] : NAN;
    return true;
}

// The offset goes into the test, the ball's radius only into the report. The exit code is formed
// as for pivot, from the reasons and the decision.
int runArticulation(const ArticulationCommandOptions& options) {
    tools::Vec3 offset;
    double ballRadius = NAN;
    double limit = tools::noLimit;
    std::string error;
    // The probe is parsed first and || stops at the first failure, so error holds one message even
    // when both options are bad.
    if (!parseOffset(options.probe, offset, ballRadius, error) ||
        !parseLimit(options.limitOption, options.limit, limit, error)) {
        return refuse("articulation", error);
    }
    tools::ReadingsFile file;
    if (!readFile("articulation", options.readingsPath, file)) return exit_code::badInput;
    // Only an empty file is refused here. The offset is given rather than solved for, so pivot's
    // minimum number of readings does not apply.
    if (file.readings.empty()) {
        return refuse("articulation", fmt::format("{} has no readings", options.readingsPath));
    }
    const tools::ArticulationResult result = tools::articulationTest(file.readings, offset, limit);
    if (!writeStandardOutput(
            options.json
                ? tools::articulationJson(result, file.lineNumbers, ballRadius)
                          .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                      "\n"
                : tools::articulationText(result, file.lineNumbers, ballRadius),
            "articulation"))
        return exit_code::outputFailed;
    return exit_code::ofConeSeat(result.c.reasons, result.decision.decision);
}

}  // namespace

// The options live in a shared object because both the callback and the returned runner use them
// after this function has returned; CLI11 writes into the same object the runner reads.
CommandRunner addPivotCommand(CLI::App& app) {
    auto options = std::make_shared<PivotCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "pivot",
        "Pivot calibration from a cone-seat recording: the probe offset and the seat point by "
        "least squares on every reading, and the RMS distance from the seat decided against "
        "--limit. Exit 0 when it conforms (or, without --limit, when the recording is sound: "
        "nothing is decided), 1 when it does not conform or the recording is poor, 6 when "
        "undecided, 2 on bad input.");
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("READINGS", options->readingsPath,
                        "Readings file: X, Y, Z and three z-x-z angles in degrees per line (radii "
                        "and sphere comments are not needed)")
            ->required();
        cmd->add_flag(
            "--robust", options->robust,
            "RANSAC over sets of three readings (fixed seed) first, then least squares on "
            "the readings that agree");
        cmd->add_option("--threshold", options->threshold,
                        "RANSAC: a reading agrees when its ball centre is within this of the trial "
                        "seat")
            ->capture_default_str();
        // The pointer is stored inside the callback, as the option does not exist before pivot is
        // named on the command line.
        options->limitOption =
            cmd->add_option("--limit", options->limit,
                            "The arm's maximum permissible error for the pivot's RMS distance from "
                            "the seat (mm): conforms when RMS + U <= limit, does not conform when "
                            "RMS - U > limit, undecided between (U: expanded uncertainty, k = 2)");
        cmd->add_flag("--json", options->json, "Print the result as one JSON object");
        cmd->add_flag("--residuals", options->residuals,
                      "List each reading's distance from the seat");
        cmd->add_option("--plot", options->plotPath, "Draw the deviations into this SVG file");
    });
    // Captures the shared pointer by value, which keeps the options alive for as long as the
    // runner exists. It must be called after the parse.
    return [options] { return runPivot(*options); };
}

CommandRunner addArticulationCommand(CLI::App& app) {
    auto options = std::make_shared<ArticulationCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "articulation",
        "Single-point articulation test: how far the ball centres of a cone-seat recording "
        "scatter with a given probe offset, 2 x RMS decided against --limit. Exit 0 when it "
        "conforms (or, without --limit, when the recording is sound: nothing is decided), 1 when "
        "it does not conform or the recording is poor, 6 when undecided, 2 on bad input.");
    // Same arrangement as for pivot: the options are bound to the shared object when the command
    // is named, and the runner reads them later.
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("READINGS", options->readingsPath, "Readings file")->required();
        cmd->add_option("--probe", options->probe,
                        "Probe offset X,Y,Z in the last link's frame (from calibrate or pivot); "
                        "X,Y,Z,R as calibrate prints it is taken too, R only shown")
            ->required();
        options->limitOption =
            cmd->add_option("--limit", options->limit,
                            "The arm's maximum permissible error for the single-point articulation "
                            "figure 2 x RMS (mm): conforms when 2 x RMS + U <= limit, does not "
                            "conform when 2 x RMS - U > limit, undecided between");
        cmd->add_flag("--json", options->json, "Print the result as one JSON object");
    });
    return [options] { return runArticulation(*options); };
}

}  // namespace verrin::cli
