/*
 * Runs one calibration from a readings file to a JSON report, with an exit code as its result. The
 * file becomes a request, the request a checked input, and the session runs that input on the
 * loaded library; each step can end the run early with a message on standard error. Bad input and
 * an output path that cannot be opened are found before the session starts.
 */
#include "auto_run.h"

#include <fmt/format.h>

#include <cmath>

#include "console.h"
#include "host_messages.h"
#include "host_uncertainty.h"
#include "outcome/calibration_outcome.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "readings_input.h"
#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "text.h"

namespace verrin::host {

namespace {

// A message on the console, escaped: it may quote names and bytes from
// outside.
void tell(std::string_view message) {
    writeStderr(fmt::format("verrin-host: {}\n", shownMessage(message)));
}

int refuse(std::string_view message) {
    tell(message);
    return exit_code::badInput;
}

}  // namespace

int runAuto(const HostOptions& options, const VerrinLibrary& library) {
    tools::ReadingsFile file;
    std::string problem;
    if (!readCalibrationReadings(options.readings, file, problem)) return refuse(problem);

    tools::CalibrationRequest request;
    std::string error;
    if (!tools::requestFromReadingsFile(narrow(options.readings), std::move(file), options.probe,
                                        options.sphere, request, error)) {
        return refuse(error);
    }
    request.target = options.target;
    tools::CalibrationInput input;
    tools::InputProblem bad;
    if (!tools::prepareCalibration(std::move(request), input, bad)) return refuse(bad.message);

    // Opened before the run, so that a path that cannot be written is found
    // before anything is calibrated.
    tools::OutputFile out;
    const bool toFile = !options.jsonOut.empty();
    // Checked before the output is opened, so that no file is set up to replace the readings.
    if (toFile && tools::namesSameFile(std::filesystem::path(options.jsonOut),
                                       std::filesystem::path(options.readings))) {
        return refuse("--json-out names the readings file; it would be replaced");
    }
    if (toFile && !out.open(std::filesystem::path(options.jsonOut), error)) {
        tell(error);
        return exit_code::outputFailed;
    }

    tools::CalibrationSession session(library.exports);
    // A session that does not start counts as a missed target, not as bad input, which was dealt
    // with above.
    if (!session.start(std::move(input), error)) {
        tell(error);
        return exit_code::targetMissed;
    }
    session.wait();
    tools::CalibrationReport report = session.report();
    // A finite tolerance asks for the uncertainty too, even without the option; the tolerance is
    // passed on as it is, finite or not.
    if (options.uncertainty || std::isfinite(options.tolerance)) {
        addUncertainty(report, session.readings(), options.tolerance);
    }
    // Warnings go to standard error, so that standard output carries the JSON alone.
    for (const std::string& warning : report.warnings) {
        tell("warning: " + warning);
    }

    const std::string json = tools::formatReportJson(report);
    if (!toFile) {
        if (!writeStdout(json)) {
            writeStderr("verrin-host: could not write the result to standard output\n");
            return exit_code::outputFailed;
        }
    } else if (!out.finish(json, error)) {
        tell(error);
        return exit_code::outputFailed;
    }
    return exit_code::ofCalibration(report);
}

}  // namespace verrin::host
