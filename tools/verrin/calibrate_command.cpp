// verrin calibrate READINGS: runs one calibration on the library's worker and
// reports what it reached.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration_report.h"
#include "check_report.h"
#include "command_output.h"
#include "commands.h"
#include "host_platform.h"
#include "linked_library.h"
#include "readings_file.h"
#include "residual_plot.h"
#include "residuals.h"
#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::cli {

namespace {

using tools::CalibrationReport;

// The command's options as parsed. probe and sphere stay text because each takes two forms, R or
// X,Y,Z,R, which startingBall tells apart. An empty string means that the option was not given.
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
};

// The longest wait for the done event before Ctrl-C is looked at again. At 25 ms, about ten waits
// fit between two progress updates 0.25 s apart.
constexpr unsigned pollMs = 25;
constexpr double progressEverySeconds = 0.25;

// Returns the exit code as well as printing the reason, so a caller can refuse and leave in one
// statement.
int refuse(const std::string& message) {
    fmt::print(stderr, "verrin calibrate: {}\n", message);
    return exitBadInput;
}

// What the command knows of one ball before it runs: its radius, and maybe a
// starting centre.
struct StartingBall {
    // Set whenever values is set. On its own it means that the centre still has to be found.
    std::optional<double> radius;
    std::optional<BallValues> values;  // centre and radius
};

// The option when given (X,Y,Z,R, or R alone for the radius only), else the
// file's comment line. A radius alone keeps the file's starting centre.
StartingBall startingBall(const std::string& option, const char* name,
                          const std::optional<BallValues>& fromFile, std::string& error) {
    StartingBall ball;
    if (fromFile) {
        ball.values = fromFile;
        ball.radius = fromFile->r;
    }
    if (option.empty()) return ball;
    const std::string what = fmt::format("--{}", name);
    double radius = 0.0;
    // The number of fields picks the form: "12.5" is one field and sets the radius, while
    // "0,0,150,12.5" goes to parseBallValues as a whole ball.
    if (tools::splitFields(option).size() == 1) {
        if (tools::parseNumber(option, radius) != tools::NumberStatus::ok || !(radius > 0.0)) {
            error = fmt::format("{}: the radius R must be a positive number, found \"{}\"", what,
                                option);
            // The ball returned here may still hold the file's values, so the caller has to test
            // error and not the ball.
            return ball;
        }
        ball.radius = radius;
        // Keeps the two radii equal, because the run takes its radius from values when a centre is
        // known and from radius when not. A file ball of 1,2,3,10 with the option 12 becomes
        // 1,2,3,12.
        if (ball.values) ball.values->r = radius;
        return ball;
    }
    BallValues values{};
    if (!tools::parseBallValues(option, what, values, error)) return ball;
    ball.values = values;
    ball.radius = values.r;
    return ball;
}

// The progress line: rewritten in place, padded over the previous one. It
// shows the statistics of the latest solver pass, which the library sets once
// per pass. The offset is not shown: while a pass runs, the library moves each
// coordinate in turn by its derivative step, and the getters see those moves.
class ProgressLine {
public:
    void show(double seconds, const tools::CalibrationValues& v) {
        const tools::FitStatistics& fit = v.probeFit;
        // A negative two sigma is taken to mean that there are no statistics yet, and all three
        // figures then show as a dash.
        const bool none = fit.twoSigma < 0.0;
        const std::string text = fmt::format(
            "{:7.1f} s   probe two sigma {:>10}   (max-min)/2 {:>10}   last adjustment {:>10}",
            seconds, none ? std::string("-") : fmt::format("{:.6f}", fit.twoSigma),
            none ? std::string("-") : fmt::format("{:.6f}", fit.halfRange()),
            none ? std::string("-") : fmt::format("{:.6f}", fit.maxAdjust));
        // A shorter text would leave the tail of the previous one on screen. After 90 characters,
        // a text of 86 gets 4 spaces.
        const std::size_t pad = width_ > text.size() ? width_ - text.size() : 0;
        fmt::print(stderr, "\r{}{:{}}", text, "", pad);
        std::fflush(stderr);
        // The padding is not counted, since those cells are blank already.
        width_ = text.size();
    }
    void clear() {
        // Prints nothing when no progress was shown, so redirected error output gets no stray
        // carriage returns.
        if (width_ == 0) return;
        fmt::print(stderr, "\r{:{}}\r", "", width_);
        std::fflush(stderr);
        width_ = 0;
    }

private:
    std::size_t width_ = 0;
};

// One run of the library on readings, from the report's starting values;
// fills in the values, the time and whether it was stopped. Returns false
// when the run could not start (the reason is printed).
bool runLibrary(const CalibrateOptions& options, const std::vector<ReadingRecord>& readings,
                const std::vector<int>& lineNumbers, CalibrationReport& report) {
    // The worker uses both events during the run. They are locals, so once it has started this
    // function must not return before the done event is set.
    HostEvent abortEvent;
    HostEvent doneEvent;
    if (!abortEvent.valid() || !doneEvent.valid()) {
        fmt::print(stderr, "verrin calibrate: cannot create the events\n");
        return false;
    }
    // The target and the log names are not arguments of the start call, so they are set ahead of
    // it. A log name that was not given leaves the library's own setting alone.
    KovaSetTargetAccuracy(options.target);
    if (!options.probeLog.empty()) KovaSetProbeLogFileName(options.probeLog.c_str());
    if (!options.sphereLog.empty()) KovaSetSphereLogFileName(options.sphereLog.c_str());

    // The list form reads single-precision nodes; they must outlive the run.
    std::vector<ReadingNode> nodes;
    if (options.form == "list") {
        // Sized in full before the loop: the nodes point at each other, and growing the vector
        // later could move them and leave the links dangling.
        nodes.resize(readings.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const ReadingRecord& r = readings[i];
            // lineNumbers must be as long as readings, since i indexes both. The last node's link
            // is null, which ends the list.
            nodes[i] = ReadingNode{static_cast<float>(r.x),
                                   static_cast<float>(r.y),
                                   static_cast<float>(r.z),
                                   static_cast<float>(r.angle1),
                                   static_cast<float>(r.angle2),
                                   static_cast<float>(r.angle3),
                                   static_cast<uint32_t>(lineNumbers[i]),
                                   i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
        }
    }

    // The progress line depends on carriage returns, so it is shown only on a terminal; in a
    // redirected file the updates would pile up.
    const bool terminal = stderrIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // A second run (--drop-outliers) is accepted as soon as the first one's
    // done event is set.
    const int started =
        options.form == "list"
            ? KovaSphereCalibrate(0, abortEvent.handle(), doneEvent.handle(), nodes.data(),
                                  &report.startProbe, &report.startSphere)
            : KovaVerrinCalibrate(0, abortEvent.handle(), doneEvent.handle(), readings.data(),
                                  static_cast<int>(readings.size()), &report.startProbe,
                                  &report.startSphere);
    // Zero means that no run began. The done event could then not be relied on, so the wait below
    // must not be entered.
    if (started == 0) {
        fmt::print(stderr, "verrin calibrate: the library refused to start the calibration\n");
        return false;
    }

    ProgressLine progress;
    // One interval in the past, so that the first poll already shows a line: at 0.03 s the
    // difference is 0.28, which is over 0.25.
    double shownAt = -progressEverySeconds;
    // Goes on waiting after an abort too, because the worker may still be reading the readings or
    // the nodes until it sets the done event.
    while (!doneEvent.wait(pollMs)) {
        // The flag keeps the abort event from being set again on later polls. Once it is set the
        // run counts as stopped, even if the worker was about to finish by itself.
        if (interruptRequested() && !report.aborted) {
            abortEvent.set();
            report.aborted = true;
        }
        const double now = elapsed();
        if (terminal && now - shownAt >= progressEverySeconds) {
            progress.show(now, tools::readCalibrationValues(linkedLibraryExports()));
            shownAt = now;
        }
    }
    report.seconds = elapsed();
    progress.clear();
    // Read again now that the worker has ended, since the figures last shown may belong to an
    // earlier pass.
    report.values = tools::readCalibrationValues(linkedLibraryExports());
    return true;
}

// Checks the input, settles the starting values, runs the library once or twice, then writes the
// report and the plot. Bad input is refused before the worker starts. The readings used and their
// line numbers are kept in step throughout, because outliers are reported as indexes into them.
int runCalibrate(const CalibrateOptions& options) {
    const std::string& path = options.readingsPath;
    tools::ReadingsFile file = tools::readReadingsFile(path);
    if (!file.errors.empty()) {
        printReadErrors(path, file.errors);
        return refuse(fmt::format("{} has bad lines; nothing was calibrated", path));
    }

    std::string error;
    const StartingBall probe = startingBall(options.probe, "probe", file.probe, error);
    if (!error.empty()) return refuse(error);
    const StartingBall sphere = startingBall(options.sphere, "sphere", file.sphere, error);
    if (!error.empty()) return refuse(error);
    // The joint solve further down can supply missing centres, but it takes both radii as given,
    // so nothing can stand in for a missing radius.
    if (!probe.radius) {
        return refuse(fmt::format(
            "no probe-ball radius: give --probe R (or X,Y,Z,R with a starting offset) or a line "
            "'# probe X Y Z R' in {}",
            path));
    }
    if (!sphere.radius) {
        return refuse(fmt::format(
            "no sphere radius: give --sphere R (or X,Y,Z,R with a starting centre) or a line "
            "'# sphere X Y Z R' in {}",
            path));
    }
    // The finite test is needed besides the comparison, since infinity is greater than zero.
    if (!std::isfinite(options.target) || !(options.target > 0.0)) {
        return refuse(fmt::format("--target must be a positive number, not {}", options.target));
    }

    const int inFile = static_cast<int>(file.readings.size());
    if (inFile < tools::minReadings) {
        return refuse(fmt::format(
            "{} has {} reading{}; a calibration needs at least {}: every probe solve starts "
            "from a closed-form sphere fit, which needs five",
            path, inFile, inFile == 1 ? "" : "s", tools::minReadings));
    }

    CalibrationReport report;
    report.readingsFile = path;
    report.form = options.form;
    report.readingsInFile = inFile;
    report.readingsUsed = std::min(inFile, tools::maxReadings);
    report.target = options.target;
    report.truthProbe = file.truthProbe;
    report.truthSphere = file.truthSphere;
    // The warning names the file line of the last reading that is used. With 620 readings and a
    // maximum of 500, that is the line at index 499.
    if (inFile > tools::maxReadings) {
        report.warnings.push_back(fmt::format(
            "{} has {} readings; the library uses at most {}, so the calibration runs on the "
            "first {} (up to line {})",
            path, inFile, tools::maxReadings, tools::maxReadings,
            file.lineNumbers[tools::maxReadings - 1]));
        fmt::print(stderr, "verrin calibrate: warning: {}\n", report.warnings.back());
    }
    // Both lists are cut to the same length, so that one index means the same touch in each.
    file.readings.resize(static_cast<std::size_t>(report.readingsUsed));
    file.lineNumbers.resize(file.readings.size());
    report.lineNumbers = file.lineNumbers;

    // Without starting values, the check's joint solve from a coarse start
    // along the last link's axis provides both.
    if (probe.values && sphere.values) {
        report.startProbe = *probe.values;
        report.startSphere = *sphere.values;
    } else {
        double offset[3];
        double centre[3];
        // Solves for both centres together from the readings that are left after the cut, with the
        // two radii held as given.
        if (!VerrinCheckStartingValues(file.readings.data(), report.readingsUsed, *probe.radius,
                                       *sphere.radius, offset, centre)) {
            return refuse(fmt::format(
                "no starting values given and none found from the readings of {}: give --probe "
                "X,Y,Z,R and --sphere X,Y,Z,R",
                path));
        }
        report.startProbe = BallValues{offset[0], offset[1], offset[2], *probe.radius};
        report.startSphere = BallValues{centre[0], centre[1], centre[2], *sphere.radius};
        // A ball whose centre was given keeps its own values and only the other one comes from the
        // solve. With --probe 0,0,150,10 and --sphere 12, the solved offset is discarded and the
        // solved sphere centre is used. startFromCheck is set in this case too.
        if (probe.values) report.startProbe = *probe.values;
        if (sphere.values) report.startSphere = *sphere.values;
        report.startFromCheck = true;
    }

    // The single-precision list cannot carry every double.
    if (options.form == "list") {
        // Goes through all readings before refusing, so that one attempt lists each line that does
        // not fit.
        std::vector<tools::ReadError> tooLarge;
        for (std::size_t i = 0; i < file.readings.size(); ++i) {
            const ReadingRecord& r = file.readings[i];
            const double fields[6] = {r.x, r.y, r.z, r.angle1, r.angle2, r.angle3};
            for (const double v : fields) {
                // Tests the range only: 1e39 is beyond the float maximum of about 3.4e38, while
                // digits lost by rounding are accepted. A NaN fails the comparison and is listed
                // as well.
                if (std::fabs(v) <= std::numeric_limits<float>::max()) continue;
                tooLarge.push_back(tools::ReadError{
                    file.lineNumbers[i],
                    fmt::format("{} does not fit the list form's single precision", v)});
                // One entry per reading is enough, and it keeps the count in the message a count
                // of readings.
                break;
            }
        }
        const std::size_t bad = tooLarge.size();
        printReadErrors(path, tooLarge);
        if (bad > 0) {
            return refuse(fmt::format(
                "{} reading{} of {} cannot be passed as single precision; use --form array", bad,
                bad == 1 ? "" : "s", path));
        }
    }

    // The plot goes to a temporary name first and takes its own only when it
    // is complete, so a stopped run or a full disk never leaves half a plot.
    std::unique_ptr<std::ofstream> plot;
    const std::string plotTemporary = options.plotPath + ".part";
    if (!options.plotPath.empty()) {
        // Opened before the calibration, so that a path that cannot be written is reported before
        // the wait and not after it. Binary mode keeps the line ends as they are generated.
        plot = std::make_unique<std::ofstream>(plotTemporary, std::ios::binary | std::ios::trunc);
        if (!*plot) return refuse(fmt::format("cannot write the plot to {}", options.plotPath));
    }

    // From here on Ctrl-C is a request that runLibrary polls for, which lets a stopped run still
    // be reported.
    catchInterrupt();
    if (!runLibrary(options, file.readings, file.lineNumbers, report)) return exitTargetMissed;
    // Done for a stopped run as well, because the code below dereferences report.check without
    // testing it.
    report.check = tools::checkCalibration(report, file.readings);

    // Again without the outliers, from the same starting values.
    std::vector<ReadingRecord> readings = file.readings;
    // readings and lineNumbers describe the latest run, and the residuals and the plot are made
    // from them. file keeps the full set to filter from.
    std::vector<int> lineNumbers = file.lineNumbers;
    const std::vector<tools::OutlierLine> outliers =
        tools::outlierLines(*report.check, file.lineNumbers);
    const int kept = report.readingsUsed - static_cast<int>(outliers.size());
    if (options.dropOutliers && !report.aborted && !outliers.empty()) {
        // Exactly the minimum is still enough. Below it the first result stands, with a warning in
        // the report.
        if (kept < tools::minReadings) {
            report.warnings.push_back(fmt::format(
                "--drop-outliers: {} of {} readings are outliers; too few would be left to "
                "calibrate again",
                outliers.size(), report.readingsUsed));
            fmt::print(stderr, "verrin calibrate: warning: {}\n", report.warnings.back());
        } else {
            // The indexes refer to the full list, so the outliers are marked first and filtered
            // afterwards; erasing one at a time would shift those that follow. With six readings
            // and outliers 1 and 4, positions 0, 2, 3 and 5 remain.
            std::vector<bool> drop(readings.size(), false);
            for (const tools::OutlierLine& o : outliers)
                drop[static_cast<std::size_t>(o.index)] = true;
            readings.clear();
            lineNumbers.clear();
            for (std::size_t i = 0; i < drop.size(); ++i) {
                if (drop[i]) continue;
                readings.push_back(file.readings[i]);
                lineNumbers.push_back(file.lineNumbers[i]);
            }
            auto first = std::make_shared<CalibrationReport>(report);
            // Filled field by field and not copied from report, so that the first run's values,
            // time and check cannot pass for results of the second.
            CalibrationReport again;
            again.readingsFile = report.readingsFile;
            again.form = report.form;
            again.readingsInFile = report.readingsInFile;
            again.readingsUsed = kept;
            again.target = report.target;
            again.startProbe = report.startProbe;
            again.startSphere = report.startSphere;
            again.startFromCheck = report.startFromCheck;
            again.truthProbe = report.truthProbe;
            again.truthSphere = report.truthSphere;
            again.warnings = report.warnings;
            again.lineNumbers = lineNumbers;
            again.dropped = outliers;
            if (!runLibrary(options, readings, lineNumbers, again)) return exitTargetMissed;
            again.check = tools::checkCalibration(again, readings);
            first->residuals.reset();
            again.firstRun = first;
            // From here report is the second run, and the exit code is judged on it alone. The
            // first stays reachable through firstRun.
            report = std::move(again);
        }
    }

    tools::ResidualReport residuals =
        tools::computeResiduals(readings, report.fittedProbe(), report.fittedSphere());
    // One notion of a bad touch in every output: the check's.
    const VerrinCheckResult& check = *report.check;
    // Without a finite threshold from the check, the limit and flags that computeResiduals chose
    // stay in place.
    if (std::isfinite(check.outlierThreshold)) {
        residuals.median = check.residualMedian;
        residuals.spread = check.residualSpread;
        residuals.limit = check.outlierThreshold;
        // Clears the flags first, so that none set by the other limit survives.
        residuals.flagged.assign(residuals.residuals.size(), false);
        // Worked out again from the current check, because after a second run the earlier outlier
        // indexes refer to the longer list.
        for (const tools::OutlierLine& o : tools::outlierLines(check, lineNumbers)) {
            residuals.flagged[static_cast<std::size_t>(o.index)] = true;
        }
    }
    if (plot) {
        *plot << tools::residualPlotSvg(residuals, lineNumbers,
                                        fmt::format("Residuals of {}", path), &*report.check);
    }
    if (options.residuals) report.residuals = residuals;

    const std::string text =
        options.json ? tools::formatReportJson(report) : tools::formatReportText(report);
    // A failed write is remembered and not returned at once, so that the plot is still completed
    // or its temporary file removed.
    bool written = writeStandardOutput(text, "calibrate");

    if (plot) {
        // Closing writes out what is still buffered, so a full disk may show only now. The stream
        // is therefore tested after it, and the file is closed before it is renamed or removed.
        plot->close();
        std::error_code fileError;
        if (!*plot) {
            fmt::print(stderr, "verrin calibrate: writing {} failed\n", options.plotPath);
            std::filesystem::remove(plotTemporary, fileError);
            written = false;
        } else {
            // Replaces an earlier plot of the same name. The error code form reports a failure
            // without throwing, so the exit code below is still reached.
            std::filesystem::rename(plotTemporary, options.plotPath, fileError);
            if (fileError) {
                fmt::print(stderr, "verrin calibrate: cannot write {}: {}\n", options.plotPath,
                           fileError.message());
                std::filesystem::remove(plotTemporary, fileError);
                written = false;
            }
        }
    }
    // The order sets which outcome wins. A stopped run gives exitAborted even if its values
    // already meet the target, and the check's verdict counts only once the target is met.
    if (!written) return exitOutputFailed;
    if (report.aborted) return exitAborted;
    if (!report.targetMet()) return exitTargetMissed;
    return report.accepted() ? exitSuccess : exitCheckRejected;
}

}  // namespace

// CLI11 writes into the options when it parses, which is after this function has returned. They
// are therefore held by a shared pointer, and the returned runner's copy of it keeps them alive
// until the command runs.
CommandRunner addCalibrateCommand(CLI::App& app) {
    auto options = std::make_shared<CalibrateOptions>();
    CLI::App* cmd = app.add_subcommand(
        "calibrate",
        "Calibrate the probe from a readings file and check the result. Exit 0 when the probe "
        "two sigma meets the target and the check finds the calibration good, 1 when the target "
        "is not met, 3 when it is met but the check rejects the calibration, 2 on bad input, 4 "
        "when the result or the plot could not be written, 130 when stopped with Ctrl-C.");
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
    // The default shown in the help is read from the field itself, so it follows a change there.
    // Whether the number is positive is tested later, in runCalibrate.
    cmd->add_option("--target", options->target,
                    "Target accuracy of the probe two sigma, in the readings' unit. It has to "
                    "sit above what the readings' noise allows: about 2.5 x the arm's position "
                    "noise (0.005 suits noise of 0.002; the simulator's default noise of 0.01 "
                    "allows about 0.025). When it is missed only because of the noise, the "
                    "report suggests one")
        ->capture_default_str();
    // Other words are rejected during parsing, which is why runLibrary can treat whatever is not
    // "list" as the array form.
    cmd->add_option("--form", options->form,
                    "array: double readings (KovaVerrinCalibrate); list: single-precision "
                    "linked list (KovaSphereCalibrate)")
        ->check(CLI::IsMember({"array", "list"}))
        ->capture_default_str();
    cmd->add_option("--probe-log", options->probeLog, "Probe model's calibration log file");
    cmd->add_option("--sphere-log", options->sphereLog, "Sphere model's calibration log file");
    cmd->add_flag("--json", options->json, "Print the result as one JSON object");
    cmd->add_flag("--residuals", options->residuals,
                  "List each reading's distance from the fitted sphere surface and flag outliers");
    cmd->add_option("--plot", options->plotPath, "Draw the residuals into this SVG file");
    cmd->add_flag("--drop-outliers", options->dropOutliers,
                  "Calibrate again without the readings the check flags as outliers, and report "
                  "both runs");
    return [options] { return runCalibrate(*options); };
}

}  // namespace verrin::cli
