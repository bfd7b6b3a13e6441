// verrin calibrate READINGS: runs one calibration on the library's worker and
// reports what it reached.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration_report.h"
#include "commands.h"
#include "host_platform.h"
#include "readings_file.h"
#include "residual_plot.h"
#include "residuals.h"
#include "verrin/verrin.h"

namespace verrin::cli {

namespace {

using tools::CalibrationReport;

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
};

constexpr int shownErrors = 20;
constexpr unsigned pollMs = 25;
constexpr double progressEverySeconds = 0.25;

int refuse(const std::string& message) {
    fmt::print(stderr, "verrin calibrate: {}\n", message);
    return exitBadInput;
}

// The starting values: the option when given, else the file's comment line.
std::optional<BallValues> startingValues(const std::string& option, const char* name,
                                         const std::optional<BallValues>& fromFile,
                                         std::string& error) {
    if (option.empty()) return fromFile;
    BallValues values{};
    if (!tools::parseBallValues(option, fmt::format("--{}", name), values, error)) {
        return std::nullopt;
    }
    return values;
}

// The progress line: rewritten in place, padded over the previous one.
class ProgressLine {
public:
    void show(double seconds, const tools::CalibrationValues& v) {
        const double twoSigma = v.probeFit.twoSigma;
        const std::string text = fmt::format(
            "{:7.1f} s   probe two sigma {:>10}   probe offset ({:.4f}, {:.4f}, {:.4f})", seconds,
            twoSigma < 0.0 ? std::string("-") : fmt::format("{:.6f}", twoSigma), v.probe[0],
            v.probe[1], v.probe[2]);
        const std::size_t pad = width_ > text.size() ? width_ - text.size() : 0;
        fmt::print(stderr, "\r{}{:{}}", text, "", pad);
        std::fflush(stderr);
        width_ = text.size();
    }
    void clear() {
        if (width_ == 0) return;
        fmt::print(stderr, "\r{:{}}\r", "", width_);
        std::fflush(stderr);
        width_ = 0;
    }

private:
    std::size_t width_ = 0;
};

int runCalibrate(const CalibrateOptions& options) {
    const std::string& path = options.readingsPath;
    tools::ReadingsFile file = tools::readReadingsFile(path);
    if (!file.errors.empty()) {
        int shown = 0;
        for (const tools::ReadError& e : file.errors) {
            if (shown++ == shownErrors) {
                fmt::print(stderr, "{}: ... and {} more bad lines\n", path,
                           file.errors.size() - shownErrors);
                break;
            }
            if (e.line == 0) {
                fmt::print(stderr, "{}: {}\n", path, e.reason);
            } else {
                fmt::print(stderr, "{}:{}: {}\n", path, e.line, e.reason);
            }
        }
        return refuse(fmt::format("{} has bad lines; nothing was calibrated", path));
    }

    std::string error;
    const std::optional<BallValues> probe =
        startingValues(options.probe, "probe", file.probe, error);
    if (!error.empty()) return refuse(error);
    const std::optional<BallValues> sphere =
        startingValues(options.sphere, "sphere", file.sphere, error);
    if (!error.empty()) return refuse(error);
    if (!probe) {
        return refuse(
            fmt::format("no starting probe offset and ball radius: give --probe X,Y,Z,R or a line "
                        "'# probe X Y Z R' in {}",
                        path));
    }
    if (!sphere) {
        return refuse(
            fmt::format("no starting sphere centre and radius: give --sphere X,Y,Z,R or a line "
                        "'# sphere X Y Z R' in {}",
                        path));
    }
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
    report.startProbe = *probe;
    report.startSphere = *sphere;
    report.truthProbe = file.truthProbe;
    report.truthSphere = file.truthSphere;
    if (inFile > tools::maxReadings) {
        report.warnings.push_back(fmt::format(
            "{} has {} readings; the library uses at most {}, so the calibration runs on the "
            "first {} (up to line {})",
            path, inFile, tools::maxReadings, tools::maxReadings,
            file.lineNumbers[tools::maxReadings - 1]));
        fmt::print(stderr, "verrin calibrate: warning: {}\n", report.warnings.back());
    }
    file.readings.resize(static_cast<std::size_t>(report.readingsUsed));
    file.lineNumbers.resize(file.readings.size());

    std::unique_ptr<std::ofstream> plot;
    if (!options.plotPath.empty()) {
        plot = std::make_unique<std::ofstream>(options.plotPath, std::ios::binary);
        if (!*plot) return refuse(fmt::format("cannot write the plot to {}", options.plotPath));
    }

    HostEvent abortEvent;
    HostEvent doneEvent;
    if (!abortEvent.valid() || !doneEvent.valid()) {
        fmt::print(stderr, "verrin calibrate: cannot create the events\n");
        return exitTargetMissed;
    }
    KovaSetTargetAccuracy(options.target);
    if (!options.probeLog.empty()) KovaSetProbeLogFileName(options.probeLog.c_str());
    if (!options.sphereLog.empty()) KovaSetSphereLogFileName(options.sphereLog.c_str());

    // The list form reads single-precision nodes; they must outlive the run.
    std::vector<ReadingNode> nodes;
    if (options.form == "list") {
        nodes.resize(file.readings.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const ReadingRecord& r = file.readings[i];
            nodes[i] = ReadingNode{static_cast<float>(r.x),
                                   static_cast<float>(r.y),
                                   static_cast<float>(r.z),
                                   static_cast<float>(r.angle1),
                                   static_cast<float>(r.angle2),
                                   static_cast<float>(r.angle3),
                                   static_cast<uint32_t>(file.lineNumbers[i]),
                                   i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
        }
    }

    catchInterrupt();
    const bool terminal = stderrIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const int started =
        options.form == "list"
            ? KovaSphereCalibrate(0, abortEvent.handle(), doneEvent.handle(), nodes.data(),
                                  &report.startProbe, &report.startSphere)
            : KovaVerrinCalibrate(0, abortEvent.handle(), doneEvent.handle(), file.readings.data(),
                                  report.readingsUsed, &report.startProbe, &report.startSphere);
    if (started == 0) {
        fmt::print(stderr, "verrin calibrate: the library refused to start the calibration\n");
        return exitTargetMissed;
    }

    ProgressLine progress;
    double shownAt = -progressEverySeconds;
    while (!doneEvent.wait(pollMs)) {
        if (interruptRequested() && !report.aborted) {
            abortEvent.set();
            report.aborted = true;
        }
        const double now = elapsed();
        if (terminal && now - shownAt >= progressEverySeconds) {
            progress.show(now, tools::readCalibrationValues());
            shownAt = now;
        }
    }
    report.seconds = elapsed();
    progress.clear();
    report.values = tools::readCalibrationValues();

    if (options.residuals || plot) {
        const tools::ResidualReport residuals =
            tools::computeResiduals(file.readings, report.fittedProbe(), report.fittedSphere());
        if (plot) {
            *plot << tools::residualPlotSvg(residuals, file.lineNumbers,
                                            fmt::format("Residuals of {}", path));
        }
        if (options.residuals) {
            report.residuals = residuals;
            report.lineNumbers = file.lineNumbers;
        }
    }

    const std::string text =
        options.json ? tools::formatReportJson(report) : tools::formatReportText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);

    if (plot) {
        plot->close();
        if (!*plot) fmt::print(stderr, "verrin calibrate: writing {} failed\n", options.plotPath);
    }
    if (report.aborted) return exitAborted;
    return report.targetMet() ? exitSuccess : exitTargetMissed;
}

}  // namespace

CommandRunner addCalibrateCommand(CLI::App& app) {
    auto options = std::make_shared<CalibrateOptions>();
    CLI::App* cmd = app.add_subcommand(
        "calibrate",
        "Calibrate the probe from a readings file. Exit 0 when the probe two sigma meets the "
        "target, 1 when not, 2 on bad input, 130 when stopped with Ctrl-C.");
    cmd->add_option("READINGS", options->readingsPath,
                    "Readings file: X, Y, Z and three z-x-z angles in degrees per line")
        ->required();
    cmd->add_option("--probe", options->probe,
                    "Starting probe offset and ball radius X,Y,Z,R (overrides '# probe')");
    cmd->add_option("--sphere", options->sphere,
                    "Starting sphere centre and radius X,Y,Z,R (overrides '# sphere')");
    cmd->add_option("--target", options->target, "Target accuracy of the probe two sigma")
        ->capture_default_str();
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
    return [options] { return runCalibrate(*options); };
}

}  // namespace verrin::cli
