// The calibration engine: the one context and request of the process, the
// start of a calibration on the worker thread, and what a run leaves for
// diagnostics. The exports and the tests reach the calibration only here.
#pragma once

#include "calibration/calibration_context.h"
#include "platform/platform.h"
#include "verrin/verrin.h"

namespace verrin {

// The process's context, constructed when the library loads.
CalibrationContext& calibrationContext();

// Fills the request and starts the worker; returns 1 when it started, 0 when a
// calibration is running or no thread could be created.
int startCalibration(platform::EventHandle abortEvent, platform::EventHandle doneEvent,
                     const ReadingNode* list, const ReadingRecord* array, int count,
                     const BallValues& probe, const BallValues& sphere);

// How the latest run of the calibration schedule went.
struct CalibrationRunSummary {
    int passes = 0;       // driver passes run (0: no poses, nothing ran)
    int refinements = 0;  // passes that ran a refinement solve
    bool aborted = false;
    bool finalSphereSolve = false;
    bool timeLimitReached = false;  // a solve of the run ended at its time limit
};
// Read it once the run's done event is set.
CalibrationRunSummary lastCalibrationRun();

enum class PassPhase {
    Scheduled,  // the schedule's halving is done, the pass's solves follow
    Solved,     // the pass's solves are done, its stop tests follow
};

// Called twice in every driver pass, on the worker thread. For tests and
// diagnostics; null (the default) switches it off. Not while a run is going.
using CalibrationPassObserver = void (*)(void* user, int pass, PassPhase phase,
                                         const ProbeModel& probe);
void setCalibrationPassObserver(CalibrationPassObserver observer, void* user);

namespace engine {
// For the driver: the summary it fills, and the observer to tell.
CalibrationRunSummary& runSummary();
void notifyPass(int pass, PassPhase phase, const ProbeModel& probe);
}  // namespace engine

}  // namespace verrin
