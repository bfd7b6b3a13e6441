/*
 * Checks the advisor's limits and opens the JSON file before the simulated arm takes a touch, then
 * runs the advice loop and calibrates the readings it kept. Advice lines and the verdict go to
 * standard output, errors and warnings to standard error. Each round is also gathered into one
 * JSON object, which is written as the run ends, with a calibration part if it got that far. A
 * failed write to standard output is remembered and turns the exit code into an output failure.
 */
#include "guided_auto.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "console.h"
#include "guided_touches.h"
#include "host_messages.h"
#include "outcome/calibration_outcome.h"
#include "output/output_file.h"
#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "simulated_arm.h"
#include "text.h"

namespace verrin::host {

namespace {

using Json = nlohmann::json;

void tell(std::string_view message) {
    writeStderr(fmt::format("verrin-host: {}\n", shownMessage(message)));
}

// A number of the JSON, null where the advisor could not tell it.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Each component is checked by itself, so (0, NaN, 1) becomes [0.0, null, 1.0].
Json triple(const double v[3]) { return Json::array({number(v[0]), number(v[1]), number(v[2])}); }

Json reasonCodes(unsigned reasons) {
    Json codes = Json::array();
    // The shift pushes the top bit out of the unsigned value and leaves 0, which ends the loop
    // after the highest bit. Reasons 0x5 gives the codes of bits 0x1 and 0x4 in that order; a bit
    // without a code is kept as its hex value instead of being lost.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if ((reasons & bit) == 0u) continue;
        const char* code = VerrinAdviceReasonCode(bit);
        codes.push_back(code != nullptr && code[0] != '\0' ? std::string(code)
                                                           : fmt::format("0x{:x}", bit));
    }
    return codes;
}

Json roundJson(const GuidedRound& round) {
    const VerrinAdvice& a = round.advice;
    Json j = {
        {"taken", round.taken},
        {"readings", a.readings},
        {"stop", a.stop != 0},
        {"hasEstimate", a.hasEstimate != 0},
        {"reasons", reasonCodes(a.reasons)},
        {"completion", number(a.completion)},
        {"coveredCells", a.coveredCells},
        {"reachableCells", a.reachableCells},
        {"predictedU", number(a.predictedU)},
        {"targetU", number(a.targetU)},
        {"outlierCount", a.outlierCount},
        {"missing", std::string(a.missing)},
    };
    // The key is left out when nothing was dropped. The index stays 0-based here, while the
    // console line adds one.
    if (round.dropped >= 0) j["dropped"] = round.dropped;
    // The first suggestion is the one the arm follows, but it is also recorded in rounds that drop
    // a reading or stop, where no touch follows it.
    if (a.suggestionCount > 0) {
        const VerrinTouchSuggestion& s = a.suggestions[0];
        j["next"] = {{"direction", triple(s.direction)},
                     {"lean", number(s.leanDegrees)},
                     {"azimuth", number(s.azimuthDegrees)},
                     {"roll", number(s.rollDegrees)},
                     {"cell", s.cell},
                     {"predictedU", number(s.predictedU)},
                     {"opening", s.opening != 0}};
    }
    return j;
}

// One line of advice as the console shows it.
std::string roundLine(const GuidedRound& round) {
    const VerrinAdvice& a = round.advice;
    std::string line = fmt::format(
        "after {} touch{}: completion {:.0f}% of the faces ({} of {} cells), U of the offset's "
        "error {} (target {})",
        a.readings, a.readings == 1 ? "" : "es", a.completion, a.coveredCells, a.reachableCells,
        std::isfinite(a.predictedU) ? fmt::format("{:.4f} mm", a.predictedU)
                                    : std::string("not known yet"),
        fmt::format("{:.4f} mm", a.targetU));
    // The index counts the readings held at that moment from 0, so dropped 2 is shown as touch 3.
    // A dropped reading hides the suggestion, because the advisor is asked again before the arm
    // moves.
    if (round.dropped >= 0) {
        line += fmt::format("; touch {} stands out: dropped, to be taken again", round.dropped + 1);
    } else if (a.stop != 0) {
        line += "; the stop rule holds";
    } else if (a.suggestionCount > 0) {
        line += "; next: " + suggestionText(a.suggestions[0]);
    }
    if (a.stop == 0 && a.missing[0] != '\0') line += fmt::format("; missing: {}", a.missing);
    return line + "\n";
}

}  // namespace

int runGuidedAuto(const HostOptions& options, const VerrinLibrary& library) {
    VerrinAdvisorOptions advisor{};
    std::string error;
    if (!advisorOptions(options.target, advisorLimits(options), advisor, error)) {
        tell(error);
        return exit_code::badInput;
    }
    tools::OutputFile out;
    const bool toFile = !options.jsonOut.empty();
    // Opened before the run, so a path that cannot be opened ends it before any touch is taken.
    if (toFile && !out.open(std::filesystem::path(options.jsonOut), error)) {
        tell(error);
        return exit_code::outputFailed;
    }

    SimulatedArm arm;
    const BallValues probe = arm.startProbe();
    const BallValues sphere = arm.startSphere();
    bool written = true;
    // The callback runs inside runGuided, once per round. It calls writeStdout before looking at
    // written, so later lines are still tried after a failure, yet one failure keeps the flag
    // false.
    const GuidedRun run =
        runGuided(arm, probe.r, sphere.r, advisor, maxGuidedTouches,
                  [&](const GuidedRound& r) { written = writeStdout(roundLine(r)) && written; });
    // Touches includes the dropped ones and readings does not: 12 touches with one dropped give 12
    // and 11.
    Json guided = {{"touches", run.taken},
                   {"readings", static_cast<int>(run.readings.size())},
                   {"stopped", run.stopped},
                   {"refusal", run.refusal},
                   {"rounds", Json::array()}};
    for (const GuidedRound& r : run.rounds) guided["rounds"].push_back(roundJson(r));

    // Standard output is checked first, so the JSON file is not finished once an advice line was
    // lost. Without a file asked for, it succeeds when the lines were written.
    const auto finish = [&](const Json& result) {
        if (!written) {
            writeStderr("verrin-host: could not write the advice to standard output\n");
            return false;
        }
        if (toFile && !out.finish(result.dump(2) + "\n", error)) {
            tell(error);
            return false;
        }
        return true;
    };
    // A refusal still writes the rounds made so far; failing to write them outranks the bad input
    // code.
    if (!run.refusal.empty()) {
        tell(run.refusal);
        return finish(Json{{"guided", guided}}) ? exit_code::badInput : exit_code::outputFailed;
    }
    // Reaching the touch limit is no error: the readings are calibrated either way, and only the
    // message differs.
    written =
        writeStdout(run.stopped
                        ? fmt::format("stopped after {} touches: the stop rule holds\n", run.taken)
                        : fmt::format("the stop rule does not hold after {} touches; "
                                      "calibrating the touches taken\n",
                                      run.taken)) &&
        written;

    tools::CalibrationRequest request;
    request.source = "advised";
    request.readings = run.readings;
    // The same two balls whose radii the advisor was given, so advice and calibration work from
    // the same sizes.
    request.probe = tools::StartingBall::known(probe);
    request.sphere = tools::StartingBall::known(sphere);
    request.target = options.target;
    tools::CalibrationInput input;
    tools::InputProblem bad;
    if (!tools::prepareCalibration(std::move(request), input, bad)) {
        tell(bad.message);
        return finish(Json{{"guided", guided}}) ? exit_code::badInput : exit_code::outputFailed;
    }
    tools::CalibrationSession session(library.exports);
    if (!session.start(std::move(input), error)) {
        tell(error);
        return exit_code::targetMissed;
    }
    // The report is read only after the wait for the started session.
    session.wait();
    const tools::CalibrationReport report = session.report();
    for (const std::string& warning : report.warnings) tell("warning: " + warning);
    written = writeStdout(tools::formatVerdictText(report)) && written;
    // The report arrives as JSON text and is parsed so that it nests as an object, not as one
    // quoted string.
    const Json result = {{"guided", guided},
                         {"calibration", Json::parse(tools::formatReportJson(report))}};
    if (!finish(result)) return exit_code::outputFailed;
    return exit_code::ofCalibration(report);
}

}  // namespace verrin::host
