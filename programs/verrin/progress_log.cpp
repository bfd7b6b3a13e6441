/*
 * Prints a calibration's state to standard error at most once per interval, judged from the
 * seconds its caller passes in.
 */
#include "progress_log.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace verrin::cli {

void ProgressLog::update(double seconds, const tools::CalibrationValues& v) {
    // With every_ at 5, a call at 12 s prints once and moves next_ from 5 to 15; a NaN every_
    // prints nothing.
    if (!(every_ > 0.0) || seconds < next_) return;
    // One line however late the call: the times shown stay whole intervals apart.
    while (next_ <= seconds) next_ += every_;
    const tools::FitStatistics& fit = v.probeFit;
    const std::string statistics =
        fit.twoSigma
            ? fmt::format("probe two sigma {:.6f}, (max-min)/2 {:.6f}, last adjustment {:.6f}",
                          *fit.twoSigma, fit.halfRange(), fit.maxAdjust)
            : std::string("no solver pass has ended yet");
    fmt::print(stderr, "verrin calibrate: still running after {:.1f} s: {}\n", seconds, statistics);
    std::fflush(stderr);
}

}  // namespace verrin::cli
