// The progress of a calibration where standard error is not a terminal (a
// log file, a pipe, a build job): a whole line now and then, so that a run
// that goes on for minutes is seen to go on, rather than a line rewritten in
// place many times a second.
#pragma once

#include "reports/calibration_report.h"

namespace verrin::cli {

// Seconds between two lines unless --progress-every says otherwise.
inline constexpr double defaultProgressEverySeconds = 5.0;

class ProgressLog {
public:
    // everySeconds 0 or less: no lines at all.
    explicit ProgressLog(double everySeconds) : every_(everySeconds), next_(everySeconds) {}

    // Called as the run goes, seconds after its start: prints a line on
    // standard error once every everySeconds, with the latest solver pass's
    // statistics (v).
    void update(double seconds, const tools::CalibrationValues& v);

private:
    double every_;
    double next_;
};

}  // namespace verrin::cli
