// verrin convert --from matrix|quaternion: poses from other systems into a
// readings file (X, Y, Z and z-x-z angles in degrees).
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "host_platform.h"
#include "readings/readings_file.h"
#include "text/display_text.h"
#include "verrin/verrin_analysis.h"

namespace verrin::cli {

namespace {

constexpr int shownErrors = 20;

struct ConvertOptions {
    std::string from;
    std::string input;
    std::string output;
};

int refuse(const std::string& message) {
    fmt::print(stderr, "verrin convert: {}\n", tools::displayText(message));
    return exit_code::badInput;
}

int runConvert(const ConvertOptions& options) {
    std::string text;
    const bool fromStdin = options.input.empty() || options.input == "-";
    if (fromStdin) {
        std::ostringstream contents;
        contents << std::cin.rdbuf();
        text = contents.str();
    } else {
        std::ifstream in(options.input, std::ios::binary);
        if (!in) return refuse(fmt::format("cannot open {}", options.input));
        std::ostringstream contents;
        contents << in.rdbuf();
        text = contents.str();
    }
    const std::string name = fromStdin ? "<stdin>" : options.input;
    const int format = options.from == "matrix" ? VERRIN_POSE_MATRIX : VERRIN_POSE_QUATERNION;
    VerrinPoseConversion poses{};
    VerrinConvertPoses(text.data(), text.size(), format, &poses);
    std::vector<ReadingRecord> readings(static_cast<std::size_t>(poses.readingCount));
    std::vector<VerrinPoseError> errors(static_cast<std::size_t>(poses.errorCount));
    poses.readings = readings.data();
    poses.readingCapacity = poses.readingCount;
    poses.errors = errors.data();
    poses.errorCapacity = poses.errorCount;
    VerrinConvertPoses(text.data(), text.size(), format, &poses);
    if (!errors.empty()) {
        int shown = 0;
        for (const VerrinPoseError& e : errors) {
            if (shown++ == shownErrors) {
                fmt::print(stderr, "{}: ... and {} more bad lines\n", tools::displayText(name),
                           errors.size() - shownErrors);
                break;
            }
            fmt::print(stderr, "{}:{}: {}\n", tools::displayText(name), e.line,
                       tools::displayText(e.reason));
        }
        return refuse(fmt::format("{} has bad lines; nothing was written", name));
    }
    if (readings.empty()) return refuse(fmt::format("{} has no poses", name));
    const std::string out = tools::formatConvertedReadings(
        readings, fmt::format("Converted by verrin convert --from {} from {}", options.from, name));
    if (options.output.empty() || options.output == "-") {
        setStdoutBinary();
        return writeStandardOutput(out, "convert") ? exit_code::success : exit_code::outputFailed;
    }
    if (!writeFileWhole(options.output, out, "convert")) return exit_code::outputFailed;
    return exit_code::success;
}

}  // namespace

CommandRunner addConvertCommand(CLI::App& app) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand(
        "convert",
        "Turn poses from other systems into a readings file: 4 x 4 matrices (16 numbers a line, "
        "row by row) or x y z qx qy qz qw, into X, Y, Z and angles a, b, c in degrees with R = "
        "Rz(a) Rx(b) Rz(c). Exit 2 on a bad line.");
    cmd->add_option("--from", options->from, "matrix or quaternion")
        ->required()
        ->check(CLI::IsMember({"matrix", "quaternion"}));
    cmd->add_option("INPUT", options->input, "Input file (default: standard input)");
    cmd->add_option("-o,--output", options->output, "Output file (default: standard output)");
    return [options] { return runConvert(*options); };
}

}  // namespace verrin::cli
