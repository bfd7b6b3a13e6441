// One calibration on the library's worker: the two events, the readings kept
// alive until the worker is done with them, and the report of what it reached.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "calibration_report.h"
#include "verrin_library.h"

namespace verrin::host {

struct CalibrationInput {
    std::string source;  // the readings file, or "digitized"
    std::vector<ReadingRecord> readings;
    std::vector<int> lineNumbers;  // of a file's readings; empty for digitized points
    int readingsInSource = 0;      // before the cut to the library's 500
    BallValues probe{};
    BallValues sphere{};
    std::optional<BallValues> truthProbe;
    std::optional<BallValues> truthSphere;
    double target = 0.005;
};

class CalibrationRun {
public:
    explicit CalibrationRun(const VerrinLibrary& library);
    // A run still going is stopped, and waited for: the worker reads the
    // readings this object owns.
    ~CalibrationRun();
    CalibrationRun(const CalibrationRun&) = delete;
    CalibrationRun& operator=(const CalibrationRun&) = delete;

    // Starts the worker on input (at most 500 readings are passed on); false
    // with a reason when the events cannot be made or the library refuses.
    bool start(CalibrationInput input, std::string& error);
    // Starts again on the same input once the previous run is done.
    bool restart(std::string& error);

    bool started() const { return started_; }
    // The done event is set: the worker has ended, whatever the outcome.
    bool finished();
    void wait();
    // Sets the abort event; the worker stops at its next pass.
    void abort();
    bool abortRequested() const { return abortRequested_; }

    HANDLE doneEvent() const { return done_; }
    const CalibrationInput& input() const { return input_; }
    double seconds() const;

    // The outcome as the getters give it now: final once finished() is true,
    // and then judged by the calibration check.
    tools::CalibrationReport report() const;

private:
    bool launch(std::string& error);

    const VerrinLibrary& library_;
    CalibrationInput input_;
    HANDLE abort_ = nullptr;
    HANDLE done_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    bool abortRequested_ = false;
    std::chrono::steady_clock::time_point startTime_{};
    std::chrono::steady_clock::time_point endTime_{};
};

}  // namespace verrin::host
