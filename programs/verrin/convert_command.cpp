// verrin convert --from matrix|quaternion: poses from other systems into a
// readings file (X, Y, Z and z-x-z angles in degrees).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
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
#include "output/file_names.h"
#include "readings/readings_file.h"
#include "text/display_text.h"
#include "verrin/verrin_analysis.h"

namespace verrin::cli {

namespace {

// Bad lines printed one by one before the rest are given as a number.
constexpr int shownErrors = 20;

// An empty input or output stands for the standard stream, and so does "-".
struct ConvertOptions {
    std::string from;
    std::string input;
    std::string output;
};

int refuse(const std::string& message) {
    fmt::print(stderr, "verrin convert: {}\n", tools::displayText(message));
    return exit_code::badInput;
}

// The whole of a poses file, held to the bound of a readings file: the
// conversion takes its text in one piece. False, with why, for a file too
// large or unreadable.
bool readBounded(std::FILE* in, std::string& text, std::string& problem) {
    // Read in pieces of 64 KiB, so an input far over the bound is given up soon after it passes
    // it.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        // Tested before the piece is appended, so text never grows past the bound; a file of
        // exactly that size is still taken.
        if (text.size() + got > tools::maxReadingsFileBytes) {
            problem = fmt::format("is larger than {} MiB ({} bytes), the most a poses file may be",
                                  tools::maxReadingsFileBytes / (1024 * 1024),
                                  tools::maxReadingsFileBytes);
            return false;
        }
        text.append(buffer.data(), got);
        // A short read means the end or an error, and ferror after the loop tells which. An input
        // that is an exact multiple of the buffer takes one more read, of 0 bytes.
        if (got < buffer.size()) break;
    }
    if (std::ferror(in)) {
        problem = "cannot be read";
        return false;
    }
    return true;
}

// Loads the whole text, converts it in two calls (one for the counts, one for the contents) and
// writes only when no line was bad.
int runConvert(const ConvertOptions& options) {
    std::string text;
    std::string problem;
    const bool fromStdin = options.input.empty() || options.input == "-";
    if (!fromStdin && tools::namesSameFile(tools::pathFromUtf8(options.output),
                                           tools::pathFromUtf8(options.input))) {
        return refuse(fmt::format("-o {} is the poses file; it would be replaced",
                                  tools::displayText(options.output)));
    }
    if (fromStdin) {
        if (!readBounded(stdin, text, problem)) return refuse(fmt::format("<stdin> {}", problem));
    } else {
        std::error_code error;
        // The overload with an error code does not throw. When the size cannot be told, the early
        // refusal is skipped and readBounded still holds the bound as it reads.
        const std::uintmax_t size =
            std::filesystem::file_size(tools::pathFromUtf8(options.input), error);
        if (!error && size > tools::maxReadingsFileBytes) {
            return refuse(fmt::format(
                "{} is {} bytes; a poses file may be at most {} MiB ({} bytes)", options.input,
                size, tools::maxReadingsFileBytes / (1024 * 1024), tools::maxReadingsFileBytes));
        }
        // Closes the file on each return below; a null pointer from a failed open is not passed to
        // fclose.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
            tools::openFile(options.input, "rb"), &std::fclose);
        if (!in) return refuse(fmt::format("cannot open {}", options.input));
        if (!readBounded(in.get(), text, problem)) {
            return refuse(fmt::format("{} {}", options.input, problem));
        }
    }
    const std::string name = fromStdin ? "<stdin>" : options.input;
    // The check on --from lets only the two words through, so anything but matrix is quaternion
    // here.
    const int format = options.from == "matrix" ? VERRIN_POSE_MATRIX : VERRIN_POSE_QUATERNION;
    // Zeroed, so the first call has no buffers and capacities of 0: it is made for readingCount
    // and errorCount, which size the vectors below.
    VerrinPoseConversion poses{};
    VerrinConvertPoses(text.data(), text.size(), format, &poses);
    std::vector<ReadingRecord> readings(static_cast<std::size_t>(poses.readingCount));
    // Only the bad lines shown are kept; the conversion counts the others.
    const int allErrors = poses.errorCount;
    // With 35 bad lines, 20 are kept and printed and the last message says 15 more; with 3, the
    // vector holds 3 and no such message follows.
    std::vector<VerrinPoseError> errors(static_cast<std::size_t>(std::min(allErrors, shownErrors)));
    poses.readings = readings.data();
    poses.readingCapacity = poses.readingCount;
    poses.errors = errors.data();
    poses.errorCapacity = static_cast<int>(errors.size());
    // The same text and format as in the first call, so the counts that sized the buffers still
    // fit. The vectors must not be resized between here and their use, as poses points into them.
    VerrinConvertPoses(text.data(), text.size(), format, &poses);
    if (allErrors > 0) {
        const std::string shownName = tools::displayText(name);
        for (const VerrinPoseError& e : errors) {
            fmt::print(stderr, "{}:{}: {}\n", shownName, e.line, tools::displayText(e.reason));
        }
        if (allErrors > shownErrors) {
            fmt::print(stderr, "{}: ... and {} more bad lines\n", shownName,
                       allErrors - shownErrors);
        }
        return refuse(fmt::format("{} has bad lines; nothing was written", name));
    }
    if (readings.empty()) return refuse(fmt::format("{} has no poses", name));
    const std::string out = tools::formatConvertedReadings(
        readings, fmt::format("Converted by verrin convert --from {} from {}", options.from, name));
    if (options.output.empty() || options.output == "-") {
        // Must come before the write, so that the lines reach a redirected file with the same ends
        // on every platform.
        setStdoutBinary();
        return writeStandardOutput(out, "convert") ? exit_code::success : exit_code::outputFailed;
    }
    if (!writeFileWhole(options.output, out, "convert")) return exit_code::outputFailed;
    return exit_code::success;
}

}  // namespace

// The callback and the runner share one options object, which outlives this function through their
// shared pointers.
CommandRunner addConvertCommand(CLI::App& app) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand(
        "convert",
        "Turn poses from other systems into a readings file: 4 x 4 matrices (16 numbers a line, "
        "row by row) or x y z qx qy qz qw, into X, Y, Z and angles a, b, c in degrees with R = "
        "Rz(a) Rx(b) Rz(c). Exit 2 on a bad line.");
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("--from", options->from, "matrix or quaternion")
            ->required()
            ->check(CLI::IsMember({"matrix", "quaternion"}));
        cmd->add_option("INPUT", options->input, "Input file (default: standard input)");
        cmd->add_option("-o,--output", options->output, "Output file (default: standard output)");
    });
    return [options] { return runConvert(*options); };
}

}  // namespace verrin::cli
