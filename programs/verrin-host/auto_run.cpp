#include "auto_run.h"

#include <fmt/format.h>
#include <windows.h>

#include <cstdio>

#include "console.h"
#include "outcome/calibration_outcome.h"
#include "readings_input.h"
#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "text.h"

namespace verrin::host {

namespace {

int refuse(std::string_view message) {
    writeStderr(fmt::format("verrin-host: {}\n", message));
    return exit_code::badInput;
}

bool writeAndClose(FILE* out, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

// The result goes to a temporary name (path + ".part") and takes its own only
// when complete, as the verrin command writes its files: a full disk or a
// folder of that name never leaves half a result under it.
std::wstring partName(const std::wstring& path) { return path + L".part"; }

bool finishResult(FILE* out, const std::wstring& path, const std::string& text) {
    const std::wstring part = partName(path);
    if (writeAndClose(out, text) &&
        MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    DeleteFileW(part.c_str());
    return false;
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
    FILE* out = nullptr;
    if (!options.jsonOut.empty()) {
        out = _wfopen(partName(options.jsonOut).c_str(), L"wb");
        if (out == nullptr) {
            return refuse(fmt::format("cannot write the result to {}", narrow(options.jsonOut)));
        }
    }

    tools::CalibrationSession session(library.exports);
    if (!session.start(std::move(input), error)) {
        writeStderr(fmt::format("verrin-host: {}\n", error));
        if (out != nullptr) {
            std::fclose(out);
            DeleteFileW(partName(options.jsonOut).c_str());
        }
        return exit_code::targetMissed;
    }
    session.wait();
    const tools::CalibrationReport report = session.report();
    for (const std::string& warning : report.warnings) {
        writeStderr(fmt::format("verrin-host: warning: {}\n", warning));
    }

    const std::string json = tools::formatReportJson(report);
    if (out == nullptr) {
        if (!writeStdout(json)) {
            writeStderr("verrin-host: could not write the result to standard output\n");
            return exit_code::outputFailed;
        }
    } else if (!finishResult(out, options.jsonOut, json)) {
        writeStderr(fmt::format("verrin-host: writing {} failed\n", narrow(options.jsonOut)));
        return exit_code::outputFailed;
    }
    return exit_code::ofCalibration(report);
}

}  // namespace verrin::host
