// The exit codes of every program (the verrin command, verrin-host.exe and its
// --auto run): one outcome, one code, whichever program reports it. Scripts
// and integrators' build steps branch on these numbers, so they never change
// meaning; README.md lists them.
#pragma once

#include "verrin/verrin_analysis.h"

namespace verrin::exit_code {

inline constexpr int success = 0;  // target met and the check finds the calibration good
// The target was not met, a solve failed, or the run could not start (the
// library refused it, or could not be loaded).
inline constexpr int targetMissed = 1;
// A pivot calibration or an articulation test the check finds poor. The same
// number as a missed target, as documented, but its own outcome.
inline constexpr int poor = 1;
inline constexpr int badInput = 2;       // also input too large to hold in memory
inline constexpr int checkRejected = 3;  // target met, but the check rejects the calibration
// A result could not be written (stdout, a file, the plot, a log file).
inline constexpr int outputFailed = 4;
// A cone-seat figure whose uncertainty band straddles the limit: neither
// conformance nor non-conformance is shown (ISO 14253-1). More readings
// narrow the band.
inline constexpr int undecided = 6;
// A fault of the program itself (an exception nothing else caught): never a
// calibration's outcome.
inline constexpr int internalError = 5;
inline constexpr int aborted =
    130;  // stopped by the operator: 128 + SIGINT, as shells report Ctrl-C

// A cone-seat procedure's outcome: a recording with reasons against it is
// poor whatever its figure; otherwise the decision against the limit.
// Without a limit 0 says only that the recording is sound and its figures
// are reported: nothing was decided.
constexpr int ofConeSeat(unsigned reasons, int decision) {
    if (reasons != 0) return poor;
    switch (decision) {
        case VERRIN_NO_LIMIT:
        case VERRIN_CONFORMS:
            return success;
        case VERRIN_DOES_NOT_CONFORM:
            return poor;
        default:
            return undecided;
    }
}

}  // namespace verrin::exit_code
