/*
 * Runs one calibration at a time on the library's worker and turns its outcome into a report. Each
 * run passes through launch, which resets both events, hands over the settings and buffers and
 * starts the worker; once the done event is set, finished or wait freezes the end time and the
 * values. The worker reads buffers the session owns, so they are replaced only between runs.
 * input_ keeps the whole input while readings_ holds what the latest run got, so a run without
 * outliers can be followed by a restart on all readings.
 */
#include "session/calibration_session.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "readings/reading_nodes.h"
#include "reports/check_report.h"

namespace verrin::tools {

CalibrationSession::CalibrationSession(const LibraryExports& library)
    : library_(library), abort_(library), done_(library) {}

CalibrationSession::~CalibrationSession() {
    // finished() asks the event itself, so a run that ended unnoticed is not aborted. Otherwise
    // the wait must come before the members go, as the worker still reads them.
    if (started_ && !finished()) {
        abort();
        wait();
    }
}

bool CalibrationSession::start(CalibrationInput input, std::string& error) {
    if (started_ && !finished()) {
        error = "a calibration is still running";
        return false;
    }
    input_ = std::move(input);
    readings_ = input_.readings;
    lineNumbers_ = input_.lineNumbers;
    // Missing line numbers become 0, so both vectors can be indexed together when outliers are
    // taken out.
    lineNumbers_.resize(readings_.size(), 0);
    warnings_ = input_.warnings;
    dropped_.clear();
    firstRun_.reset();
    return launch(error);
}

bool CalibrationSession::restart(std::string& error) {
    if (!started_ || !finished()) {
        error = "no finished calibration to run again";
        return false;
    }
    // The by-value parameter takes input_ over before start assigns it back, so nothing is lost.
    // Dropped readings return, and warnings held only in warnings_ go.
    return start(std::move(input_), error);
}

bool CalibrationSession::launch(std::string& error) {
    // Cleared first, so that after a failure below the session counts as not started and the
    // destructor does not wait for a done event that will not come.
    started_ = false;
    if (!library_.complete()) {
        error = "the library's export table is incomplete";
        return false;
    }
    // Manual-reset: the library tests the abort event at many points and
    // relies on it staying set.
    if (!abort_.valid() || !done_.valid()) {
        error = "cannot create the events";
        return false;
    }
    // Both may still be set from the run before: a set done event would end the new run's wait at
    // once, a set abort event would stop the run.
    abort_.reset();
    done_.reset();
    abortRequested_ = false;
    finished_ = false;
    finalReport_.reset();

    // Every setting each time: the library keeps them from one run to the next.
    library_.SetTargetAccuracy(input_.target);
    library_.SetProbeLogFileName(input_.probeLog.c_str());
    library_.SetSphereLogFileName(input_.sphereLog.c_str());

    const bool list = input_.form == ReadingsForm::list;
    // Single precision: the input's check made sure every value fits.
    nodes_ = list ? readingNodes(readings_, lineNumbers_) : std::vector<ReadingNode>{};

    startTime_ = std::chrono::steady_clock::now();
    // A calibration is accepted as soon as the previous one's done event is set.
    const int accepted =
        list ? library_.SphereCalibrate(0, abort_.handle(), done_.handle(), nodes_.data(),
                                        &input_.probe, &input_.sphere)
             : library_.VerrinCalibrate(0, abort_.handle(), done_.handle(), readings_.data(),
                                        static_cast<int>(readings_.size()), &input_.probe,
                                        &input_.sphere);
    if (accepted == 0) {
        error = "the library refused to start the calibration";
        return false;
    }
    started_ = true;
    return true;
}

// Needs the done event set. The end time is when the host noticed it, so with rare polling
// seconds() can exceed the worker's own time.
void CalibrationSession::noteFinished() {
    finished_ = true;
    endTime_ = std::chrono::steady_clock::now();
    finalValues_ = readCalibrationValues(library_);
}

bool CalibrationSession::finished() {
    if (!started_) return false;
    if (!finished_ && done_.wait(0)) noteFinished();
    return finished_;
}

void CalibrationSession::wait(const std::function<void()>& poll, unsigned pollMs) {
    if (!started_ || finished_) return;
    // Calling abort from poll does not leave the loop; it goes on until the worker sets the done
    // event.
    if (poll) {
        while (!done_.wait(pollMs)) poll();
    } else {
        done_.wait(SessionEvent::forever);
    }
    noteFinished();
}

void CalibrationSession::abort() {
    if (!started_) return;
    // Records the request, not its effect: a run that ends by itself just afterwards is still
    // reported as aborted.
    abortRequested_ = true;
    abort_.set();
}

void CalibrationSession::addInputWarnings(const std::vector<std::string>& warnings) {
    input_.warnings.insert(input_.warnings.end(), warnings.begin(), warnings.end());
    warnings_.insert(warnings_.end(), warnings.begin(), warnings.end());
    // The cached report is patched, since building it again would repeat the check.
    if (finalReport_) finalReport_->warnings = warnings_;
}

CalibrationValues CalibrationSession::currentValues() const {
    return readCalibrationValues(library_);
}

double CalibrationSession::seconds() const {
    if (!started_) return 0.0;
    const auto end = finished_ ? endTime_ : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - startTime_).count();
}

CalibrationReport CalibrationSession::buildReport() const {
    CalibrationReport r;
    r.readingsFile = input_.source;
    r.form = formName(input_.form);
    r.readingsInFile = input_.readingsInSource;
    r.readingsUsed = static_cast<int>(readings_.size());
    r.target = input_.target;
    r.startProbe = input_.probe;
    r.startSphere = input_.sphere;
    r.startFromCheck = input_.startFromCheck;
    r.armSigma = input_.armSigma;
    r.truthProbe = input_.truthProbe;
    r.truthSphere = input_.truthSphere;
    r.warnings = warnings_;
    r.lineNumbers = lineNumbers_;
    r.dropped = dropped_;
    r.firstRun = firstRun_;
    r.values = finished_ ? finalValues_ : currentValues();
    r.seconds = seconds();
    r.aborted = abortRequested_;
    // Comes last because the check is given the report filled in above. It tests the flag, not the
    // event, so report calls finished first.
    if (finished_)
        r.check = checkCalibration(r, readings_, &r.findings.emplace(), input_.checkMemo.get());
    return r;
}

CalibrationReport CalibrationSession::report() {
    if (!finished()) return buildReport();
    if (!finalReport_) finalReport_ = buildReport();
    return *finalReport_;
}

CalibrationSession::SecondRun CalibrationSession::startWithoutOutliers(std::string& error) {
    if (!started_ || !finished()) {
        error = "no finished calibration to run again";
        return SecondRun::refused;
    }
    // A copy, because launch empties the cached report.
    const CalibrationReport first = report();
    if (first.aborted || !first.check) return SecondRun::nothingToDrop;
    const std::vector<OutlierLine> outliers = outlierLines(*first.check, lineNumbers_);
    if (outliers.empty()) return SecondRun::nothingToDrop;
    const int used = static_cast<int>(readings_.size());
    const int kept = used - static_cast<int>(outliers.size());
    if (kept < minReadings) {
        warnings_.push_back(
            fmt::format("--drop-outliers: {} of {} readings are outliers; too few would be left to "
                        "calibrate again",
                        outliers.size(), used));
        // The call of report() above has filled finalReport_, as the run is finished.
        finalReport_->warnings = warnings_;
        return SecondRun::tooFewLeft;
    }

    std::vector<bool> drop(readings_.size(), false);
    for (const OutlierLine& o : outliers) {
        // Indices count within readings_, which an earlier call may already have shortened.
        if (o.index >= 0 && o.index < used) drop[static_cast<std::size_t>(o.index)] = true;
    }
    std::vector<ReadingRecord> readings;
    std::vector<int> lineNumbers;
    for (std::size_t i = 0; i < drop.size(); ++i) {
        if (drop[i]) continue;
        readings.push_back(readings_[i]);
        lineNumbers.push_back(lineNumbers_[i]);
    }
    readings_ = std::move(readings);
    lineNumbers_ = std::move(lineNumbers);
    dropped_ = outliers;
    firstRun_ = std::make_shared<const CalibrationReport>(first);
    return launch(error) ? SecondRun::started : SecondRun::refused;
}

ResidualReport CalibrationSession::residuals() {
    return residualsOfRun(report(), readings_, input_.readings);
}

}  // namespace verrin::tools
