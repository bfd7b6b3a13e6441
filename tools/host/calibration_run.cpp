/*
 * Runs the library's calibration in the background and follows it through two events: one asks it
 * to abort, the other is set when it is done. start() and restart() both go through launch();
 * finished() polls and wait() blocks. The end is recorded in finished_ by finished(), which wait()
 * calls too, while seconds() and report() only read that flag. input_ is kept for restart() and
 * the report.
 */
#include "calibration_run.h"

#include <fmt/format.h>

#include <algorithm>

#include "readings_file.h"

namespace verrin::host {

CalibrationRun::CalibrationRun(const VerrinLibrary& library) : library_(library) {}

// The library was given both handles, so a running calibration is aborted and waited for before
// they are closed.
CalibrationRun::~CalibrationRun() {
    if (started_ && !finished()) {
        abort();
        wait();
    }
    if (abort_ != nullptr) CloseHandle(abort_);
    if (done_ != nullptr) CloseHandle(done_);
}

bool CalibrationRun::start(CalibrationInput input, std::string& error) {
    if (started_ && !finished()) {
        error = "a calibration is still running";
        return false;
    }
    input_ = std::move(input);
    // Taken before the list is cut, so that report() can tell how many readings there were. A
    // larger count set by the caller is kept.
    input_.readingsInSource =
        std::max(input_.readingsInSource, static_cast<int>(input_.readings.size()));
    if (input_.readings.size() > static_cast<std::size_t>(tools::maxReadings)) {
        input_.readings.resize(static_cast<std::size_t>(tools::maxReadings));
    }
    return launch(error);
}

bool CalibrationRun::restart(std::string& error) {
    if (!started_ || !finished()) {
        error = "no finished calibration to run again";
        return false;
    }
    return launch(error);
}

bool CalibrationRun::launch(std::string& error) {
    // Manual-reset: the library tests the abort event at many points and
    // relies on it staying set.
    if (abort_ == nullptr) abort_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Manual-reset as well: wait() and then finished() both wait on this event, and an auto-reset
    // one would be used up by the first.
    if (done_ == nullptr) done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (abort_ == nullptr || done_ == nullptr) {
        error = fmt::format("cannot create the events (error {})", GetLastError());
        return false;
    }
    // Both events may still be set from the last run. A stale done event would make finished()
    // true at once, and a stale abort event would ask the new run to stop.
    ResetEvent(abort_);
    ResetEvent(done_);
    abortRequested_ = false;
    finished_ = false;

    library_.exports.SetTargetAccuracy(input_.target);
    const int count = static_cast<int>(input_.readings.size());
    startTime_ = std::chrono::steady_clock::now();
    // A calibration is accepted as soon as the previous one's done event is set.
    if (library_.exports.VerrinCalibrate(0, abort_, done_, input_.readings.data(), count,
                                         &input_.probe, &input_.sphere) != 0) {
        started_ = true;
        return true;
    }
    error = "the library refused to start the calibration";
    return false;
}

bool CalibrationRun::finished() {
    if (!started_) return false;
    // A timeout of 0 only looks at the event. The end time is that of the first call that sees it
    // set, so a caller that polls rarely gets a longer seconds().
    if (!finished_ && WaitForSingleObject(done_, 0) == WAIT_OBJECT_0) {
        finished_ = true;
        endTime_ = std::chrono::steady_clock::now();
    }
    return finished_;
}

void CalibrationRun::wait() {
    if (!started_) return;
    WaitForSingleObject(done_, INFINITE);
    // Records the end that was just waited for, so that finished_ and endTime_ are set on return.
    finished();
}

// Only asks and returns at once; use wait() to know that the calibration has ended. Before the
// first launch there is no event and nothing happens.
void CalibrationRun::abort() {
    if (abort_ == nullptr) return;
    abortRequested_ = true;
    SetEvent(abort_);
}

double CalibrationRun::seconds() const {
    const auto end = finished_ ? endTime_ : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - startTime_).count();
}

tools::CalibrationReport CalibrationRun::report() const {
    tools::CalibrationReport r;
    r.readingsFile = input_.source;
    r.form = "array";
    r.readingsInFile = input_.readingsInSource;
    r.readingsUsed = static_cast<int>(input_.readings.size());
    r.target = input_.target;
    r.startProbe = input_.probe;
    r.startSphere = input_.sphere;
    r.truthProbe = input_.truthProbe;
    r.truthSphere = input_.truthSphere;
    r.values = library_.values();
    r.seconds = seconds();
    r.aborted = abortRequested_;
    if (input_.readingsInSource > r.readingsUsed) {
        r.warnings.push_back(fmt::format(
            "{} has {} readings; the library uses at most {}, so the calibration ran on the "
            "first {}",
            input_.source, input_.readingsInSource, tools::maxReadings, r.readingsUsed));
    }
    r.lineNumbers = input_.lineNumbers;
    // Keeps one line number per reading: surplus ones go when the readings were cut, and missing
    // ones become 0.
    r.lineNumbers.resize(input_.readings.size(), 0);
    if (finished_) r.check = tools::checkCalibration(r, input_.readings);
    return r;
}

}  // namespace verrin::host
