// One calibration as both hosts run it: the library's worker started on a
// checked input (array or list form, log names, target), watched until its
// done event is set, stopped on request, started again, and its outcome read
// back through the export table into a report judged by the calibration
// check. The verrin command and the Windows host only present what it gives.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/calibration_report.h"
#include "reports/residuals.h"
#include "session/calibration_input.h"
#include "session/library_exports.h"
#include "session/session_event.h"

namespace verrin::tools {

class CalibrationSession {
public:
    static constexpr unsigned defaultPollMs = 25;

    // library must outlive the session.
    explicit CalibrationSession(const LibraryExports& library);
    // A run still going is stopped and waited for: the worker reads the
    // readings this object owns.
    ~CalibrationSession();
    CalibrationSession(const CalibrationSession&) = delete;
    CalibrationSession& operator=(const CalibrationSession&) = delete;

    // Starts the worker on input; false with a reason when a run is still
    // going, the events cannot be made or the library refuses.
    bool start(CalibrationInput input, std::string& error);
    // Starts again on the whole input of start() once the latest run is done.
    bool restart(std::string& error);

    bool started() const { return started_; }
    // The done event is set: the worker has ended, whatever the outcome.
    bool finished();
    // Returns once the worker is done; meanwhile calls poll (when given) each
    // time pollMs pass without it, where the caller may show progress or
    // call abort().
    void wait(const std::function<void()>& poll = {}, unsigned pollMs = defaultPollMs);
    // Sets the abort event; the worker stops at the end of its current pass.
    void abort();
    bool abortRequested() const { return abortRequested_; }
    VerrinEvent doneEvent() const { return done_.handle(); }

    const CalibrationInput& input() const { return input_; }
    // The getters now: the latest pass while a run goes.
    CalibrationValues currentValues() const;
    // Since the latest start, up to its end once finished.
    double seconds() const;
    // The input's warnings and any the session added since.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Adds warnings found about the input while its run goes on (a screening
    // made beside the library's run), as if the input had held them: every
    // report after it, and a restart, has them after the input's own.
    void addInputWarnings(const std::vector<std::string>& warnings);

    // The latest run as the getters left it, judged by the check once it has
    // finished (before then: the live values, no check). After a run without
    // outliers it names the readings left out and holds the run before.
    CalibrationReport report();

    // After a finished run that was not stopped: calibrates again without the
    // readings the check flags as outliers, from the same starting values.
    enum class SecondRun {
        started,
        nothingToDrop,  // the run was stopped, or the check flags no outlier
        tooFewLeft,     // fewer than minReadings would be left; a warning says so
        refused,        // no finished run, or the start failed: see error
    };
    SecondRun startWithoutOutliers(std::string& error);

    // The residuals of the latest run at one answer (residualsOfRun), with the
    // check's median, spread, threshold and outliers where it found them, and
    // the readings a run without outliers left out: one notion of a bad touch
    // in every output.
    ResidualReport residuals();
    // The readings the latest run was given (without the outliers after
    // startWithoutOutliers), in the order of the report's line numbers.
    const std::vector<ReadingRecord>& readings() const { return readings_; }

private:
    bool launch(std::string& error);
    void noteFinished();
    CalibrationReport buildReport() const;

    const LibraryExports& library_;
    SessionEvent abort_;
    SessionEvent done_;
    CalibrationInput input_;
    // What the latest run was given: the input's readings, or those left
    // after dropping outliers. The list form's nodes point into nothing else
    // and must outlive the worker too.
    std::vector<ReadingRecord> readings_;
    std::vector<int> lineNumbers_;
    std::vector<ReadingNode> nodes_;
    std::vector<std::string> warnings_;
    std::vector<OutlierLine> dropped_;
    std::shared_ptr<const CalibrationReport> firstRun_;

    bool started_ = false;
    bool finished_ = false;
    bool abortRequested_ = false;
    std::chrono::steady_clock::time_point startTime_{};
    std::chrono::steady_clock::time_point endTime_{};
    CalibrationValues finalValues_;
    std::optional<CalibrationReport> finalReport_;  // built once, the check is costly
};

}  // namespace verrin::tools
