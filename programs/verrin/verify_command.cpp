// verrin verify size|location|length READINGS --probe X,Y,Z[,R]: the tests
// that re-verify an arm with its calibrated probe, on a readings file whose
// groups follow "# position N" lines; and verrin simulate --verify, which
// writes such files from the simulated arm with errors put in.
#include "verify_command.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "output/file_names.h"
#include "readings/position_markers.h"
#include "readings/readings_file.h"
#include "reports/verification_report.h"
#include "reports/verification_run.h"
#include "simulation/verification_simulator.h"
#include "text/display_text.h"

namespace verrin::cli {

namespace {

// Marks an option that was not given, and a probe without a radius.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Prints the message and hands back the exit code, so a caller can refuse in a single return
// statement. The message may quote user input, hence displayText.
int refuse(const std::string& message) {
    fmt::print(stderr, "verrin verify: {}\n", tools::displayText(message));
    return exit_code::badInput;
}

// Holds the options of all three tests, though each test reads only its own: size the diameter
// pair, length the length pair, location neither. An uncertainty left out counts as 0, while a
// missing value stays NaN so that runVerify can tell it was not given.
struct VerifyOptions {
    std::string kind;
    std::string readingsPath;
    std::string probe;
    double diameter = notANumber;
    double diameterU = 0.0;
    double length = notANumber;
    double lengthU = 0.0;
    double mpe = notANumber;
    double mpeForm = notANumber;
    std::string plotPath;
    bool json = false;
};

// "X,Y,Z" or "X,Y,Z,R".
bool parseProbe(const std::string& text, BallValues& probe, std::string& error) {
    const std::vector<std::string_view> fields = tools::splitFields(text);
    // The radius starts as NaN and stays so for the three-field form, which is how runVerify later
    // notices that size lacks it.
    double v[4] = {0.0, 0.0, 0.0, notANumber};
    bool ok = fields.size() == 3 || fields.size() == 4;
    // Testing ok first keeps the index inside v: with five fields ok is already false and the loop
    // never runs.
    for (std::size_t i = 0; ok && i < fields.size(); ++i) {
        ok = tools::parseNumber(fields[i], v[i]) == tools::NumberStatus::ok;
    }
    // Only checked when a fourth field exists, because NaN > 0 is false and would reject the valid
    // X,Y,Z form.
    if (ok && fields.size() == 4) ok = v[3] > 0.0;
    if (!ok) {
        error = fmt::format(
            "--probe: expected X,Y,Z or X,Y,Z,R (finite numbers, R above 0), found \"{}\"", text);
        return false;
    }
    // Reached only on success, so a refused text leaves the caller's probe untouched.
    probe = BallValues{v[0], v[1], v[2], v[3]};
    return true;
}

// NaN passes as "not given"; zero, negative and infinite limits do not.
bool positiveOrNone(double v) { return std::isnan(v) || (std::isfinite(v) && v > 0.0); }

// Checks the options first, so that a wrong command is refused before the readings file is opened.
// Then it reads the recording, runs the test, draws the plot if asked, prints the report and
// derives the exit code from output failures first and the verdict second.
int runVerify(const VerifyOptions& o) {
    tools::VerificationKind kind;
    if (!tools::parseVerificationKind(o.kind, kind)) {
        return refuse(fmt::format("the test is size, location or length, not \"{}\"", o.kind));
    }
    BallValues probe{};
    std::string error;
    if (!parseProbe(o.probe, probe, error)) return refuse(error);
    if (!positiveOrNone(o.mpe) || !positiveOrNone(o.mpeForm)) {
        return refuse("--mpe and --mpe-form must be numbers above 0");
    }
    // Location has no artefact, so both values stay 0 and pass the range check below.
    double artefact = 0.0;
    double artefactU = 0.0;
    if (kind == tools::VerificationKind::size) {
        if (std::isnan(probe.r))
            return refuse("size needs the probe ball's radius: --probe X,Y,Z,R");
        if (std::isnan(o.diameter))
            return refuse("size needs --sphere-diameter (the certificate's)");
        artefact = o.diameter;
        artefactU = o.diameterU;
    } else if (kind == tools::VerificationKind::length) {
        if (std::isnan(o.length)) return refuse("length needs --length (the calibrated length)");
        artefact = o.length;
        artefactU = o.lengthU;
    }
    // Written as a negated condition so that NaN is refused along with infinite and negative
    // values.
    if (!(std::isfinite(artefact) && artefact >= 0.0) || !std::isfinite(artefactU) ||
        artefactU < 0.0) {
        return refuse("the artefact's value and its uncertainty must be finite and not negative");
    }

    const std::string& path = o.readingsPath;
    const tools::VerificationRecording recording = tools::readVerificationRecording(path);
    // An empty refusal means the recording is usable. Otherwise the detailed errors of the file
    // and its markers are printed before the refusal that sums them up.
    if (!recording.refusal.empty()) {
        if (!recording.file.errors.empty()) printFileErrors(path, recording.file);
        if (!recording.markers.errors.empty()) printReadErrors(path, recording.markers.errors);
        return refuse(recording.refusal);
    }
    // Both references point into recording, which therefore has to live until the end of the
    // function.
    const tools::ReadingsFile& file = recording.file;
    const tools::PositionMarkers& markers = recording.markers;

    tools::VerificationReport report;
    report.kind = kind;
    report.file = path;
    report.probe = probe;
    report.artefact = artefact;
    report.artefactU = artefactU;
    report.limit = o.mpe;
    // The form limit falls back to --mpe: with --mpe 0.02 alone both limits are 0.02, with
    // --mpe-form alone the main limit stays NaN.
    report.formLimit = std::isnan(o.mpeForm) ? o.mpe : o.mpeForm;
    // Fills report.result from the fields set above, so kind, probe, artefact and limits must be
    // in place by now.
    tools::runVerification(report, file.readings, markers, file.lineNumbers);
    const VerrinVerificationResult& r = report.result;

    // A plot that cannot be written does not end the run; the failure is kept for the exit code.
    bool written = true;
    if (!o.plotPath.empty()) {
        const std::vector<double> deviations =
            tools::verificationDeviations(report, file.readings, markers.groups, markers.ends);
        written = writeFileWhole(
            o.plotPath,
            tools::verificationPlotSvg(
                report, deviations, markers.groups,
                fmt::format("Verification ({}) of {}", tools::verificationKindName(kind), path)),
            "verify");
    }
    // The replace handler matters because the report holds the file path, whose bytes need not be
    // valid UTF-8; the default handler would throw on them.
    const std::string out =
        o.json ? tools::verificationJson(report).dump(
                     2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                     "\n"
               : tools::verificationText(report);
    // The report is written in the first operand, so it still appears when the plot failed. Either
    // failure outranks the verdict.
    if (!writeStandardOutput(out, "verify") || !written) return exit_code::outputFailed;
    const int decision = tools::verificationDecision(report);
    // The cone-seat procedures' codes: a poor recording or a figure that does
    // not conform 1, undecided 6.
    return exit_code::ofConeSeat(r.reasons, decision);
}

}  // namespace

// The options are shared by the callback that binds them and the returned runner, which keeps them
// alive after this function returns. The runner must be called only after parsing, when they hold
// the user's values.
CommandRunner addVerifyCommand(CLI::App& app) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand(
        "verify",
        "Re-verification of the arm with its calibrated probe: probing size and form on a test "
        "sphere, articulated location, or length error on a calibrated bar, each reading in the "
        "group of the \"# position N\" line above it. Exit 0 when the recording is good and "
        "every figure conforms (or no --mpe was given), 1 when the recording is poor or a figure "
        "does not conform, 6 when undecided, 2 on bad input.");
    // Captured by value, so the options still exist if the callback runs later. No validators are
    // attached here; runVerify does the range checks.
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("TEST", options->kind, "size, location or length")->required();
        cmd->add_option("READINGS", options->readingsPath, "Readings file")->required();
        cmd->add_option("--probe", options->probe,
                        "The calibrated probe: offset X,Y,Z in the last link's frame and, for "
                        "size, the ball radius R")
            ->required();
        cmd->add_option("--sphere-diameter", options->diameter,
                        "size: the test sphere's diameter from its certificate");
        cmd->add_option("--sphere-diameter-u", options->diameterU,
                        "size: the certificate's expanded uncertainty of the diameter");
        cmd->add_option("--length", options->length, "length: the bar's calibrated length");
        cmd->add_option("--length-u", options->lengthU,
                        "length: the calibration's expanded uncertainty of the length");
        cmd->add_option("--mpe", options->mpe,
                        "Maximum permissible error: decide each figure by the guard-band rule");
        cmd->add_option("--mpe-form", options->mpeForm,
                        "size: the form error's maximum permissible error (default --mpe)");
        cmd->add_flag("--json", options->json, "Print the result as one JSON object");
        cmd->add_option("--plot", options->plotPath,
                        "Draw each reading's radial deviation, by group, into this SVG file");
    });
    return [options] { return runVerify(*options); };
}

// Binds the fields of o, which must outlive the parsing. Ranges are left to writeVerifySimulation.
void addVerifySimulationOptions(CLI::App* cmd, VerifySimulationOptions& o) {
    cmd->add_option("--verify", o.kind,
                    "Write a verification recording instead: size, location or length");
    cmd->add_option("--positions", o.groups,
                    "With --verify: positions or articulations (default 3, 5 or 7)");
    cmd->add_option("--points", o.points, "With --verify: points per sphere (default 25)");
    cmd->add_option("--sphere-diameter", o.diameter,
                    "With --verify: the test sphere's (or each bar sphere's) diameter")
        ->capture_default_str();
    cmd->add_option("--length", o.length, "With --verify length: the bar's length")
        ->capture_default_str();
    cmd->add_option("--scale-error", o.errors.scale,
                    "With --verify: the arm's relative length error");
    cmd->add_option("--ball-radius-error", o.errors.ballRadius,
                    "With --verify: the true ball is larger than calibrated by this");
    cmd->add_option("--lobing", o.errors.lobing,
                    "With --verify: ball centres move along the normal by this times "
                    "cos(3 azimuth) of the approach");
    cmd->add_option("--articulation-error", o.errors.articulation,
                    "With --verify location: each articulation moves the ball centre this far");
}

// Builds the recording as a string and leaves storing it to the caller. On false, error says why
// and text is unchanged.
bool writeVerifySimulation(const VerifySimulationOptions& o, const BallValues& probe,
                           const tools::SimulationNoise& noise, std::uint64_t seed,
                           std::string& text, std::string& error) {
    tools::VerificationSimulationSettings s;
    // The kind has to be known first, since the default number of groups depends on it.
    if (!tools::parseVerificationKind(o.kind, s.kind)) {
        error = fmt::format("--verify: size, location or length, not \"{}\"", o.kind);
        return false;
    }
    // Diameter and length are both checked whatever the kind. The negated comparisons catch NaN
    // and the isfinite calls infinity, while 0 groups passes and stands for the kind's default.
    if (o.groups < 0 || o.points < 1 || o.points > 25 || !(o.diameter > 0.0) || !(o.length > 0.0) ||
        !std::isfinite(o.diameter) || !std::isfinite(o.length)) {
        error = "--verify: --positions at least 0, --points 1 to 25, diameter and length above 0";
        return false;
    }
    s.probe = probe;
    s.noise = noise;
    s.seed = seed;
    s.groups = o.groups;
    s.points = o.points;
    s.diameter = o.diameter;
    s.length = o.length;
    s.errors = o.errors;
    // The equivalent command goes along with the readings. A group count of 0 is replaced by the
    // kind's default, so the command names an actual number, whereas the settings above keep the
    // 0.
    const std::string command = fmt::format(
        "verrin simulate --verify {} --seed {} --positions {} --points {} --sphere-diameter {} "
        "--length {} --scale-error {} --ball-radius-error {} --lobing {} --articulation-error {}",
        o.kind, seed, o.groups > 0 ? o.groups : tools::defaultVerificationGroups(s.kind), o.points,
        o.diameter, o.length, o.errors.scale, o.errors.ballRadius, o.errors.lobing,
        o.errors.articulation);
    text = tools::formatVerificationReadingsFile(tools::simulateVerification(s), s, command);
    return true;
}

}  // namespace verrin::cli
