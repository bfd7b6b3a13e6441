// One calibration, start to end, as a function: the schedule of probe and
// sphere solves over the input's readings, on the context's models.
#pragma once

#include <cstdint>

#include "calibration/calibration_context.h"
#include "calibration/calibration_input.h"
#include "models/host_environment.h"
#include "models/probe_model.h"

namespace verrin {

// The schedule's rules that hosts see the effect of (how long a run may take,
// when the sphere's getters are filled); named here so that the host-side
// support the programs share can be held to them.
namespace schedule {
// The time limit of each solve up to the first refinement, and of every solve
// from the refinement on, whose nested solves take longer.
inline constexpr std::uint32_t timeLimitMs = 5000;
inline constexpr std::uint32_t refinedTimeLimitMs = 10000;
// The last sphere solve runs only when the probe fit's two sigma ends below
// this many times the target.
inline constexpr double finalSphereSolveTargetFactor = 10.0;
}  // namespace schedule

// How a run of the calibration schedule went.
struct CalibrationRunSummary {
    int passes = 0;       // driver passes run (0: no poses, nothing ran)
    int refinements = 0;  // passes that ran a refinement solve
    bool aborted = false;
    bool finalSphereSolve = false;
    bool timeLimitReached = false;  // a solve of the run ended at its time limit
};

enum class PassPhase {
    Scheduled,  // the schedule's halving is done, the pass's solves follow
    Solved,     // the pass's solves are done, its stop tests follow
};

// Sees the schedule pass by pass.
class CalibrationObserver {
public:
    // Twice in every pass, on the thread the run is on.
    virtual void passReached(int pass, PassPhase phase, const ProbeModel& probe) = 0;

protected:
    ~CalibrationObserver() = default;
};

// Loads the input's readings into the context and calibrates them; the
// models are left with the outcome, for the getters. Input without readings,
// or with none that convert, changes nothing. Every solve runs in
// `environment`, so that an abort seen by any poll is seen by every later
// one. observer may be null.
CalibrationRunSummary runCalibration(CalibrationContext& context, const CalibrationInput& input,
                                     HostSolveEnvironment& environment,
                                     CalibrationObserver* observer = nullptr);

}  // namespace verrin
