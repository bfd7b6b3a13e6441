/*
 * Carries one calibration from the command's options to an exit code. It reads the readings,
 * settles the starting values, opens the output file if one is named, then starts a
 * CalibrationRun, waits for it and writes its report as JSON. Problems and warnings go to stderr,
 * apart from the JSON on stdout. Input faults found before the run end through refuse().
 */
#include "auto_run.h"

#include <fmt/format.h>

#include <cstdio>

#include "calibration_run.h"
#include "console.h"
#include "readings_input.h"
#include "text.h"

namespace verrin::host {

namespace {

int refuse(std::string_view message) {
    writeStderr(fmt::format("verrin-host: {}\n", message));
    return exitBadInput;
}

// The option when given, else the file's header line.
bool startingValues(const std::string& option, const char* name,
                    const std::optional<BallValues>& fromFile, BallValues& values,
                    std::string& error) {
    // An option that is given decides alone: if it does not parse, the file's values are not
    // tried.
    if (!option.empty()) {
        return tools::parseBallValues(option, fmt::format("--{}", name), values, error);
    }
    if (!fromFile) {
        error = fmt::format("no starting {0} values: give --{0} X,Y,Z,R or a line '# {0} X Y Z R'",
                            name);
        return false;
    }
    values = *fromFile;
    return true;
}

bool writeAndClose(FILE* out, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose() stands first so that it runs even after a short write. Its result counts too,
    // because buffered bytes may fail only when they are flushed.
    return std::fclose(out) == 0 && written;
}

}  // namespace

int runAuto(const HostOptions& options, const VerrinLibrary& library) {
    tools::ReadingsFile file;
    std::string problem;
    if (!readCalibrationReadings(options.readings, file, problem)) return refuse(problem);

    CalibrationInput input;
    std::string error;
    if (!startingValues(options.probe, "probe", file.probe, input.probe, error) ||
        !startingValues(options.sphere, "sphere", file.sphere, input.sphere, error)) {
        return refuse(error);
    }
    input.source = narrow(options.readings);
    input.readings = std::move(file.readings);
    input.lineNumbers = std::move(file.lineNumbers);
    input.truthProbe = file.truthProbe;
    input.truthSphere = file.truthSphere;
    input.target = options.target;

    // Opened before the run, so that a path that cannot be written is found
    // before anything is calibrated.
    FILE* out = nullptr;
    if (!options.jsonOut.empty()) {
        // This empties an existing file at once, so its old content is lost even if the run then
        // fails to start.
        out = _wfopen(options.jsonOut.c_str(), L"wb");
        if (out == nullptr) {
            return refuse(fmt::format("cannot write the result to {}", narrow(options.jsonOut)));
        }
    }

    CalibrationRun run(library);
    if (!run.start(std::move(input), error)) {
        writeStderr(fmt::format("verrin-host: {}\n", error));
        if (out != nullptr) std::fclose(out);
        return exitTargetMissed;
    }
    run.wait();
    // Taken after wait(), because report() adds the check only once the run is known to be
    // finished.
    const tools::CalibrationReport report = run.report();
    for (const std::string& warning : report.warnings) {
        writeStderr(fmt::format("verrin-host: warning: {}\n", warning));
    }

    const std::string json = tools::formatReportJson(report);
    if (out == nullptr) {
        writeStdout(json);
    } else if (!writeAndClose(out, json)) {
        writeStderr(fmt::format("verrin-host: writing {} failed\n", narrow(options.jsonOut)));
        return exitTargetMissed;
    }
    // A missed target outranks a rejected check: the check decides the exit code only when the
    // target was met.
    if (!report.targetMet()) return exitTargetMissed;
    return report.accepted() ? exitTargetMet : exitCheckRejected;
}

}  // namespace verrin::host
