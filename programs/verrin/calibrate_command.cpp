// verrin calibrate READINGS: runs one calibration on the library's worker and
// reports what it reached.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "command_output.h"
#include "commands.h"
#include "host_platform.h"
#include "linked_library.h"
#include "outcome/calibration_outcome.h"
#include "outcome/exit_codes.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "plots/coverage_plot.h"
#include "plots/residual_plot.h"
#include "progress_log.h"
#include "readings/readings_file.h"
#include "reports/calibration_report.h"
#include "reports/residuals.h"
#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "session/screening.h"
#include "text/display_text.h"
#include "uncertainty_options.h"
#include "verrin/verrin_check.h"

namespace verrin::cli {

namespace {

using tools::CalibrationReport;

// The parsed command line of one calibrate run. CLI11 fills it through references to its fields,
// and runCalibrate only reads it.
struct CalibrateOptions {
    std::string readingsPath;
    std::string probe;
    std::string sphere;
    double target = 0.005;
    std::string form = "array";
    std::string probeLog;
    std::string sphereLog;
    std::string plotPath;
    bool json = false;
    bool residuals = false;
    bool dropOutliers = false;
    double progressEvery = defaultProgressEverySeconds;
    bool startFromOptimum = false;
    double armSigma = 0.0;  // not stated
    UncertaintyCommandOptions uncertainty;
};

// Shortest time between two redraws of the terminal's progress line; the log lines for other
// outputs follow --progress-every instead.
constexpr double progressEverySeconds = 0.25;

// Prints the reason and returns the exit code for bad input, so a caller can refuse and leave in
// one statement. Failures to open an output don't come through here, because they end with a
// different code.
int refuse(const std::string& message) {
    fmt::print(stderr, "verrin calibrate: {}\n", tools::displayText(message));
    return exit_code::badInput;
}

void warn(const std::string& warning) {
    fmt::print(stderr, "verrin calibrate: warning: {}\n", tools::displayText(warning));
}

// Whether the library can write a log under name: its folder is there and
// takes files, and the name is free or a regular file.
bool logWritable(const std::string& name, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path path = tools::pathFromUtf8(name);
    // A bare name such as probe.log has an empty parent path, which is no folder to query, so the
    // current folder stands in for it.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code code;
    const fs::file_status where = fs::status(folder, code);
    const std::string shown = tools::displayText(name);
    if (!fs::is_directory(where)) {
        error = fmt::format("cannot write the log {}: {} is not a folder", shown,
                            tools::displayText(tools::utf8FromPath(folder)));
        return false;
    }
    if (!folderTakesFiles(folder)) {
        error = fmt::format("cannot write the log {}: its folder takes no new files", shown);
        return false;
    }
    // A name that doesn't exist yet is fine. The error code overload keeps a failed query from
    // throwing, and the status returned decides alone.
    const fs::file_status there = fs::status(path, code);
    if (fs::exists(there) && !fs::is_regular_file(there)) {
        error = fmt::format("cannot write the log {}: it is not a regular file", shown);
        return false;
    }
    return true;
}

// Whether the run left the log under name.
bool logWritten(const std::string& name, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_regular_file(tools::pathFromUtf8(name), code)) return true;
    error = fmt::format("the log {} was not written", tools::displayText(name));
    return false;
}

// The progress line: rewritten in place, padded over the previous one. It
// shows the statistics of the latest solver pass, which the library sets once
// per pass. The offset is not shown: while a pass runs, the library moves each
// coordinate in turn by its derivative step, and the getters see those moves.
class ProgressLine {
public:
    // Until the library has set a two sigma, all three columns show a dash, since the other
    // statistics belong to the same pass.
    void show(double seconds, const tools::CalibrationValues& v) {
        const tools::FitStatistics& fit = v.probeFit;
        const bool none = !fit.twoSigma;
        const std::string text = fmt::format(
            "{:7.1f} s   probe two sigma {:>10}   (max-min)/2 {:>10}   last adjustment {:>10}",
            seconds, none ? std::string("-") : fmt::format("{:.6f}", *fit.twoSigma),
            none ? std::string("-") : fmt::format("{:.6f}", fit.halfRange()),
            none ? std::string("-") : fmt::format("{:.6f}", fit.maxAdjust));
        // Covers what a longer previous line would leave behind: after 100 characters, a line of
        // 96 gets 4 blanks. The comparison comes first because the sizes are unsigned and the
        // difference would wrap.
        const std::size_t pad = width_ > text.size() ? width_ - text.size() : 0;
        fmt::print(stderr, "\r{}{:{}}", text, "", pad);
        std::fflush(stderr);
        width_ = text.size();
    }
    // Blanks the line and returns the cursor to its start, so that later messages begin on an
    // empty line. If nothing was shown, nothing is written, which keeps carriage returns out of a
    // redirected stream.
    void clear() {
        if (width_ == 0) return;
        fmt::print(stderr, "\r{:{}}\r", "", width_);
        std::fflush(stderr);
        width_ = 0;
    }

private:
    std::size_t width_ = 0;
};

// Waits for the session's run: Ctrl-C stops it, and a terminal sees its
// progress, anything else a line every progressEvery seconds.
void follow(tools::CalibrationSession& session, double progressEvery) {
    const bool terminal = stderrIsTerminal();
    ProgressLine progress;
    // The two kinds of progress exclude each other: on a terminal the log gets the interval 0,
    // which stands for no lines.
    ProgressLog log(terminal ? 0.0 : progressEvery);
    // Starting one interval in the past makes the first call draw at once: at 0.0 s, 0.0 - (-0.25)
    // reaches 0.25.
    double shownAt = -progressEverySeconds;
    session.wait([&] {
        // The interrupt only asks the session to abort, and only once. The waiting goes on until
        // the session's wait returns, so the report is made after that in either case.
        if (interruptRequested() && !session.abortRequested()) session.abort();
        const double now = session.seconds();
        if (terminal && now - shownAt >= progressEverySeconds) {
            progress.show(now, session.currentValues());
            shownAt = now;
        }
        log.update(now, session.currentValues());
    });
    progress.clear();
}

// --start-from-optimum: the starting values become the check's joint
// least-squares optimum of the readings the library will use, whatever the
// file's header or the options said. False with the reason when the radii are
// missing or no optimum is found.
bool startAtOptimum(tools::CalibrationRequest& request, std::string& error) {
    // The joint solve finds the offset and the centre but takes both radii as given, so they must
    // come from the options or the file.
    if (!request.probe.radius || !request.sphere.radius) {
        error = "--start-from-optimum needs both radii: give --probe R and --sphere R";
        return false;
    }
    // Readings past the library's maximum take no part in the run, so they must not pull the
    // optimum either.
    const int used = std::min(static_cast<int>(request.readings.size()), tools::maxReadings);
    double offset[3];
    double centre[3];
    // The readings' memo goes on to the input: the screening and the run's
    // check start from the same optimum.
    if (!request.checkMemo) request.checkMemo = std::make_shared<check::ReadingsMemo>();
    if (!check::checkStartingValues(request.readings.data(), used, *request.probe.radius,
                                    *request.sphere.radius, offset, centre,
                                    request.checkMemo.get())) {
        error = fmt::format(
            "--start-from-optimum: the check's joint solve found no optimum of the readings of {}",
            tools::displayText(request.source));
        return false;
    }
    // Replaces all starting values together, keeping the radii the solve was made with.
    request.probe.values = BallValues{offset[0], offset[1], offset[2], *request.probe.radius};
    request.sphere.values = BallValues{centre[0], centre[1], centre[2], *request.sphere.radius};
    return true;
}

// Carries one calibration from the file to the exit code. Everything that can be refused is
// checked before the session starts, because a run may take minutes. The request is built and
// adjusted first, then moved into the input, and the input is moved into the session; each move
// ends the use of its source, so a new step must sit before the move that consumes what it
// changes.
int runCalibrate(const CalibrateOptions& options) {
    const std::string& path = options.readingsPath;
    tools::ReadingsFile file = tools::readReadingsFile(path);
    if (!file.errors.empty()) {
        return refuseReadingsFile("calibrate", path, file, "nothing was calibrated");
    }

    // Zero is allowed and turns the progress lines off; NaN and infinity are refused along with
    // negative values.
    if (!std::isfinite(options.progressEvery) || options.progressEvery < 0.0) {
        return refuse(
            fmt::format("--progress-every must be a number of seconds of at least 0, not {}",
                        options.progressEvery));
    }
    tools::CalibrationRequest request;
    std::string error;
    if (!tools::requestFromReadingsFile(path, std::move(file), options.probe, options.sphere,
                                        request, error)) {
        return refuse(error);
    }
    // Needs the radii that requestFromReadingsFile has just settled, and has to come before the
    // request is moved into prepareCalibration.
    if (options.startFromOptimum && !startAtOptimum(request, error)) return refuse(error);
    request.target = options.target;
    // The option's validator admits only array and list, so whatever isn't list is array.
    request.form = options.form == "list" ? tools::ReadingsForm::list : tools::ReadingsForm::array;
    for (const auto& [option, name, narrow] :
         {std::tuple{"--probe-log", &options.probeLog, &request.probeLog},
          std::tuple{"--sphere-log", &options.sphereLog, &request.sphereLog}}) {
        if (!tools::narrowFileName(*name, *narrow)) {
            return refuse(fmt::format(
                "{}: the library names its logs in the system's code page, which cannot spell {}",
                option, tools::displayText(*name)));
        }
    }
    // The return value says whether an uncertainty is wanted, and a bad option shows only in
    // error. The test below therefore depends on error being empty up to this point.
    const bool uncertainty = uncertaintyWanted(options.uncertainty, error);
    if (!error.empty()) return refuse(error);
    std::vector<std::string> certificateWarnings;
    // The certificate works on the request, so it is applied before prepareCalibration takes it.
    if (uncertainty) applySphereCertificate(options.uncertainty, request, certificateWarnings);
    for (const std::string& warning : certificateWarnings) warn(warning);

    tools::CalibrationInput input;
    tools::InputProblem problem;
    if (!tools::prepareCalibration(std::move(request), input, problem)) {
        printReadErrors(path, problem.lines);
        return refuse(problem.message);
    }
    // Readings far off the others are named (and with --drop-outliers left
    // out) before a run they could keep going for minutes. Without
    // --drop-outliers the screening changes nothing but the warnings, and is
    // made while the library runs: the warnings come out before any progress
    // line all the same, and before any refusal below when there is one.
    bool screened = false;
    // Index of the first input warning not yet printed, so warnInput can be called repeatedly
    // without repeating itself. With one warning printed and two added by the screening, the next
    // call prints entries 1 and 2.
    std::size_t warned = 0;
    const auto warnInput = [&] {
        for (; warned < input.warnings.size(); ++warned) warn(input.warnings[warned]);
    };
    // Screens at most once, whichever path gets here first. The refusals below call it so that the
    // user still sees the warnings about the readings before the reason for stopping.
    const auto screenNow = [&] {
        if (screened) return;
        screened = true;
        tools::screenCalibration(input, options.dropOutliers);
        warnInput();
    };
    // Dropping outliers changes what the library is given, so here the screening can't wait until
    // the run is under way.
    if (options.dropOutliers) screenNow();
    if (options.startFromOptimum) input.startFromCheck = true;
    input.armSigma = options.armSigma;

    for (const auto& [option, name] :
         {std::pair{"--plot", &options.plotPath}, std::pair{"--probe-log", &options.probeLog},
          std::pair{"--sphere-log", &options.sphereLog}}) {
        // Opening the plot or writing a log would overwrite the readings the run came from, so
        // this check precedes the opening of any output.
        if (tools::namesSameFile(tools::pathFromUtf8(*name), tools::pathFromUtf8(path))) {
            screenNow();
            return refuse(fmt::format("{} {} is the readings file; it would be replaced", option,
                                      tools::displayText(*name)));
        }
    }

    // Opened before the run, so that a plot or a log that cannot be written
    // is found before anything is calibrated.
    tools::OutputFile plot;
    const bool plotting = !options.plotPath.empty();
    // The plot is opened here but gets its content only after the run, through finish. A failure
    // ends with the code for output, not the one for bad input.
    if (plotting && !plot.open(tools::pathFromUtf8(options.plotPath), error)) {
        screenNow();
        fmt::print(stderr, "verrin calibrate: {}\n", error);
        return exit_code::outputFailed;
    }
    for (const std::string& log : {options.probeLog, options.sphereLog}) {
        if (!log.empty() && !logWritable(log, error)) {
            screenNow();
            fmt::print(stderr, "verrin calibrate: {}\n", error);
            return exit_code::outputFailed;
        }
    }

    // Installed before the session starts, so that a Ctrl-C during the start is noticed by the
    // first check in follow.
    catchInterrupt();
    tools::CalibrationSession session(linkedLibraryExports());
    // The warnings so far (the cut to the library's readings) come first;
    // the screening's follow, and go into the session's warnings after them.
    if (!screened) warnInput();
    // From here on input has been moved from. The screening below reads the session's copy, and
    // warnInput and screenNow must not be called again.
    if (!session.start(std::move(input), error)) {
        if (!screened) {
            // The run was refused before the screening was made, so it is made now: its warnings
            // may explain the refusal that is printed next.
            for (const std::string& warning : tools::screeningWarnings(session.input()))
                warn(warning);
        }
        fmt::print(stderr, "verrin calibrate: {}\n", error);
        return exit_code::targetMissed;
    }
    // The library is already working while this screening runs. The warnings are printed before
    // follow draws any progress, and are also handed to the session.
    if (!screened) {
        const std::vector<std::string> found = tools::screeningWarnings(session.input());
        for (const std::string& warning : found) warn(warning);
        session.addInputWarnings(found);
    }
    follow(session, options.progressEvery);

    // Again without the outliers, from the same starting values.
    if (options.dropOutliers) {
        // Only a started second run needs following. With nothing to drop, or too few readings
        // left, the command goes on to report the first run; a refused second run ends it without
        // a report.
        switch (session.startWithoutOutliers(error)) {
            case tools::CalibrationSession::SecondRun::started:
                follow(session, options.progressEvery);
                break;
            case tools::CalibrationSession::SecondRun::tooFewLeft:
                warn(session.warnings().back());
                break;
            case tools::CalibrationSession::SecondRun::refused:
                fmt::print(stderr, "verrin calibrate: {}\n", error);
                return exit_code::targetMissed;
            case tools::CalibrationSession::SecondRun::nothingToDrop:
                break;
        }
    }

    CalibrationReport report = session.report();
    // Computed even without --residuals, because the plot draws them; the report lists them only
    // on request.
    const tools::ResidualReport residuals = session.residuals();
    if (options.residuals) report.residuals = residuals;
    // A run that was stopped has no finished result to put an uncertainty on, so the step is
    // skipped.
    if (uncertainty && !report.aborted)
        addUncertainty(options.uncertainty, options.armSigma, options.progressEvery, report,
                       session.readings());

    const std::string text =
        options.json ? tools::formatReportJson(report) : tools::formatReportText(report);
    // The result goes out before the plot is finished, so a failing plot can't cost the user the
    // numbers. Failures are gathered in written, and each is reported before the command ends.
    bool written = writeStandardOutput(text, "calibrate");

    // The residuals above the touch directions, in one file.
    if (plotting &&
        !plot.finish(
            tools::stackedSvg(
                tools::residualPlotSvg(residuals, report.lineNumbers,
                                       fmt::format("Residuals of {}", path), &*report.check),
                tools::coveragePlotSvg(tools::touchCoverage(report, session.readings()),
                                       fmt::format("Touch directions of {}", path))),
            error)) {
        fmt::print(stderr, "verrin calibrate: {}\n", error);
        written = false;
    }
    // The library passes over a log it cannot write without a word.
    if (!report.aborted) {
        for (const std::string& log : {options.probeLog, options.sphereLog}) {
            if (!log.empty() && !logWritten(log, error)) {
                fmt::print(stderr, "verrin calibrate: {}\n", error);
                written = false;
            }
        }
    }
    // Failed output outranks the calibration's own outcome: a target that was met still ends with
    // 4 when the plot couldn't be written. An interrupted uncertainty step comes next, and only
    // then the verdict on the calibration.
    if (!written) return exit_code::outputFailed;
    if (report.uncertaintyOutcome && report.uncertaintyOutcome->interrupted)
        return exit_code::aborted;
    return exit_code::ofCalibration(report);
}

}  // namespace

// Adds the subcommand and returns the function that runs it. CLI11 keeps references to the option
// fields, so the struct is held by a shared pointer that the returned runner also owns, which
// keeps it alive from the parsing to the run.
CommandRunner addCalibrateCommand(CLI::App& app) {
    auto options = std::make_shared<CalibrateOptions>();
    CLI::App* command = app.add_subcommand(
        "calibrate",
        "Calibrate the probe from a readings file and check the result. Exit 0 when the probe "
        "two sigma meets the target and the check finds the calibration good, 1 when the target "
        "is not met, 3 when it is met but the check rejects the calibration, 2 on bad input, 4 "
        "when the result or the plot could not be written, 130 when stopped with Ctrl-C.");
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        cmd->add_option("READINGS", options->readingsPath,
                        "Readings file: X, Y, Z and three z-x-z angles in degrees per line")
            ->required();
        cmd->add_option("--probe", options->probe,
                        "Starting probe offset and ball radius X,Y,Z,R, or the radius R alone "
                        "(overrides '# probe'; without a starting offset the check's joint solve "
                        "provides one)");
        cmd->add_option("--sphere", options->sphere,
                        "Starting sphere centre and radius X,Y,Z,R, or the radius R alone "
                        "(overrides '# sphere')");
        cmd->add_option("--target", options->target,
                        "Target accuracy of the probe two sigma, in the readings' unit. It has to "
                        "sit above what the readings' noise allows: about 2.5 x the arm's position "
                        "noise (0.005 suits noise of 0.002; the simulator's default noise of 0.01 "
                        "allows about 0.025). When it is missed only because of the noise, the "
                        "report suggests one")
            ->capture_default_str();
        cmd->add_option("--form", options->form,
                        "array: double readings (KovaVerrinCalibrate); list: single-precision "
                        "linked list (KovaSphereCalibrate)")
            ->check(CLI::IsMember({"array", "list"}))
            ->capture_default_str();
        cmd->add_option("--probe-log", options->probeLog, "Probe model's calibration log file");
        cmd->add_option("--sphere-log", options->sphereLog, "Sphere model's calibration log file");
        cmd->add_flag("--json", options->json, "Print the result as one JSON object");
        cmd->add_flag(
            "--residuals", options->residuals,
            "List each reading's distance from the fitted sphere surface and flag outliers");
        cmd->add_option("--plot", options->plotPath,
                        "Draw the residuals and where the touches are into this SVG file");
        cmd->add_flag("--start-from-optimum", options->startFromOptimum,
                      "Start the library from the check's joint least-squares optimum of the "
                      "readings instead of the file's or the options' starting values (the "
                      "radii are still needed)");
        cmd->add_option("--arm-sigma", options->armSigma,
                        "The arm's stated single-point repeatability, one standard deviation in "
                        "the readings' unit: the check's outlier threshold never goes below 5 "
                        "times it, and the target is judged against it")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    // CLI11 takes an empty string as acceptance and any other as the error
                    // message. Since 0 is refused here, an armSigma of 0.0 in the options can only
                    // mean that none was stated.
                    double value = 0.0;
                    const bool positive = CLI::detail::lexical_cast(text, value) &&
                                          std::isfinite(value) && value > 0.0;
                    return positive ? std::string()
                                    : "must be a positive number (one standard deviation of a "
                                      "touch, in the readings' unit), not " +
                                          text;
                },
                "MM"));
        cmd->add_flag(
            "--drop-outliers", options->dropOutliers,
            "Calibrate again without the readings the check flags as outliers, and report "
            "both runs");
        cmd->add_option("--progress-every", options->progressEvery,
                        "Seconds between progress lines on standard error when it is not a "
                        "terminal (0: none)")
            ->capture_default_str();
        addUncertaintyOptions(cmd, options->uncertainty);
    });
    return [options] { return runCalibrate(*options); };
}

}  // namespace verrin::cli
