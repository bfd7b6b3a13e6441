#include "auto_run.h"

#include <fmt/format.h>

#include <cstdio>

#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "console.h"
#include "readings_input.h"
#include "text.h"

namespace verrin::host {

namespace {

int refuse(std::string_view message) {
    writeStderr(fmt::format("verrin-host: {}\n", message));
    return exitBadInput;
}

bool writeAndClose(FILE* out, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int runAuto(const HostOptions& options, const VerrinLibrary& library) {
    tools::ReadingsFile file;
    std::string problem;
    if (!readCalibrationReadings(options.readings, file, problem)) return refuse(problem);

    tools::CalibrationRequest request;
    std::string error;
    if (!tools::parseStartingBall(options.probe, "probe", file.probe, request.probe, error) ||
        !tools::parseStartingBall(options.sphere, "sphere", file.sphere, request.sphere, error)) {
        return refuse(error);
    }
    request.source = narrow(options.readings);
    request.readings = std::move(file.readings);
    request.lineNumbers = std::move(file.lineNumbers);
    request.truthProbe = file.truthProbe;
    request.truthSphere = file.truthSphere;
    request.target = options.target;
    tools::CalibrationInput input;
    tools::InputProblem bad;
    if (!tools::prepareCalibration(std::move(request), input, bad)) return refuse(bad.message);

    // Opened before the run, so that a path that cannot be written is found
    // before anything is calibrated.
    FILE* out = nullptr;
    if (!options.jsonOut.empty()) {
        out = _wfopen(options.jsonOut.c_str(), L"wb");
        if (out == nullptr) {
            return refuse(fmt::format("cannot write the result to {}", narrow(options.jsonOut)));
        }
    }

    tools::CalibrationSession session(library.exports);
    if (!session.start(std::move(input), error)) {
        writeStderr(fmt::format("verrin-host: {}\n", error));
        if (out != nullptr) std::fclose(out);
        return exitTargetMissed;
    }
    session.wait();
    const tools::CalibrationReport report = session.report();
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
    if (!report.targetMet()) return exitTargetMissed;
    return report.accepted() ? exitTargetMet : exitCheckRejected;
}

}  // namespace verrin::host
