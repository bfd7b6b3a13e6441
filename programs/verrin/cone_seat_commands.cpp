// verrin pivot READINGS and verrin articulation READINGS --probe X,Y,Z: the
// cone-seat procedures on a readings file. Neither goes through the library,
// so every reading of the file is used.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "readings/readings_file.h"
#include "reports/cone_seat_report.h"
#include "text/display_text.h"

namespace verrin::cli {

namespace {

int refuse(const char* command, const std::string& message) {
    fmt::print(stderr, "verrin {}: {}\n", command, tools::displayText(message));
    return exit_code::badInput;
}

// The file's readings, or its bad lines printed and false.
bool readFile(const char* command, const std::string& path, tools::ReadingsFile& file) {
    file = tools::readReadingsFile(path);
    if (file.errors.empty()) return true;
    refuseReadingsFile(command, path, file, "nothing was computed");
    return false;
}

struct PivotCommandOptions {
    std::string readingsPath;
    std::string plotPath;
    double threshold = tools::ransacDefaultThreshold;
    bool robust = false;
    bool json = false;
    bool residuals = false;
};

int runPivot(const PivotCommandOptions& options) {
    const std::string& path = options.readingsPath;
    tools::ReadingsFile file;
    if (!readFile("pivot", path, file)) return exit_code::badInput;
    const int count = static_cast<int>(file.readings.size());
    if (count < tools::pivotSolvableReadings) {
        return refuse(
            "pivot", fmt::format("{} has {} reading{}; a pivot calibration needs at "
                                 "least {} (two never fix all six unknowns)",
                                 path, count, count == 1 ? "" : "s", tools::pivotSolvableReadings));
    }
    if (!std::isfinite(options.threshold) || !(options.threshold > 0.0)) {
        return refuse("pivot", fmt::format("--threshold must be a positive number, not {}",
                                           options.threshold));
    }
    tools::PivotOptions solve;
    solve.robust = options.robust;
    solve.ransacThreshold = options.threshold;
    const tools::PivotResult result = tools::solvePivot(file.readings, solve);
    bool written = true;
    if (!options.plotPath.empty()) {
        written = writeFileWhole(
            options.plotPath,
            tools::deviationPlotSvg(result.deviations, file.lineNumbers, result.c.outlierThreshold,
                                    result.outliers, result.good(),
                                    fmt::format("Pivot deviations of {}", path)),
            "pivot");
    }
    written = writeStandardOutput(
                  options.json ? tools::pivotJson(result, file.lineNumbers, options.residuals)
                                         .dump(2, ' ', false,
                                               nlohmann::ordered_json::error_handler_t::replace) +
                                     "\n"
                               : tools::pivotText(result, file.lineNumbers, options.residuals),
                  "pivot") &&
              written;
    if (!written) return exit_code::outputFailed;
    return exit_code::ofVerdict(result.good());
}

struct ArticulationCommandOptions {
    std::string readingsPath;
    std::string probe;
    bool json = false;
};

bool parseOffset(const std::string& text, tools::Vec3& offset, std::string& error) {
    const std::vector<std::string_view> fields = tools::splitFields(text);
    double v[3] = {};
    bool ok = fields.size() == 3;
    for (std::size_t i = 0; ok && i < 3; ++i) {
        ok = tools::parseNumber(fields[i], v[i]) == tools::NumberStatus::ok;
    }
    if (!ok) {
        error = fmt::format("--probe: expected three finite numbers X,Y,Z, found \"{}\"", text);
        return false;
    }
    offset = tools::Vec3{v[0], v[1], v[2]};
    return true;
}

int runArticulation(const ArticulationCommandOptions& options) {
    tools::Vec3 offset;
    std::string error;
    if (!parseOffset(options.probe, offset, error)) return refuse("articulation", error);
    tools::ReadingsFile file;
    if (!readFile("articulation", options.readingsPath, file)) return exit_code::badInput;
    if (file.readings.empty()) {
        return refuse("articulation", fmt::format("{} has no readings", options.readingsPath));
    }
    const tools::ArticulationResult result = tools::articulationTest(file.readings, offset);
    if (!writeStandardOutput(
            options.json
                ? tools::articulationJson(result, file.lineNumbers)
                          .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                      "\n"
                : tools::articulationText(result, file.lineNumbers),
            "articulation"))
        return exit_code::outputFailed;
    return exit_code::ofVerdict(result.good());
}

}  // namespace

CommandRunner addPivotCommand(CLI::App& app) {
    auto options = std::make_shared<PivotCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "pivot",
        "Pivot calibration from a cone-seat recording: the probe offset and the seat point by "
        "least squares on every reading. Exit 0 when the verdict is good, 1 when poor, 2 on bad "
        "input.");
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
        cmd->add_flag("--json", options->json, "Print the result as one JSON object");
        cmd->add_flag("--residuals", options->residuals,
                      "List each reading's distance from the seat");
        cmd->add_option("--plot", options->plotPath, "Draw the deviations into this SVG file");
    });
    return [options] { return runPivot(*options); };
}

CommandRunner addArticulationCommand(CLI::App& app) {
    auto options = std::make_shared<ArticulationCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "articulation",
        "Single-point articulation test: how far the ball centres of a cone-seat recording "
        "scatter with a given probe offset. Exit 0 when the verdict is good, 1 when poor, 2 on "
        "bad input.");
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("READINGS", options->readingsPath, "Readings file")->required();
        cmd->add_option("--probe", options->probe,
                        "Probe offset X,Y,Z in the last link's frame (from calibrate or pivot)")
            ->required();
        cmd->add_flag("--json", options->json, "Print the result as one JSON object");
    });
    return [options] { return runArticulation(*options); };
}

}  // namespace verrin::cli
