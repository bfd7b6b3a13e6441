// The calibration schedule: probe solves with the sphere centre refitted in
// closed form, refined by solves with nested sphere solves once the fit is
// good, a halving of one probe coordinate per pass while it stays poor, and a
// last sphere solve when the target is nearly met.
#include "calibration/calibration_run.h"

namespace verrin {
namespace {

constexpr double refinementError = 0.1;
constexpr int passLimitAtStart = 25;
constexpr int passLimitOnceGood = 20;
// Every solve of the schedule stops once its largest adjustment is below this.
constexpr double convergenceThreshold = 1e-5;
// The schedule adjusts all three coordinates of the offset and of the centre.
constexpr std::uint32_t allCoordinates = 7;
// The error before the first pass: poor, so that no pass limit applies yet.
constexpr double errorBeforeAnySolve = 1e11;
// The error a failed solve counts as: below the refinement error, and below
// any target the host can set but one under -1.
constexpr double failedSolveError = -1.0;

// The error the schedule weighs a pass by, from the pass's last solve.
double passError(const SolveSummary& fit) {
    return fit.succeeded() ? fit.twoSigma : failedSolveError;
}

void halveParameter(LeastSquaresModel& model, int index) {
    const double v = model.getParameter(index);
    model.setParameter(index, v - v * 0.5);
}

// Passes 6-10 halve Z, 11-15 Y, 16-20 X; others change nothing.
int halvedParameterOfPass(int pass) {
    if (pass >= 6 && pass <= 10) return 2;
    if (pass >= 11 && pass <= 15) return 1;
    if (pass >= 16 && pass <= 20) return 0;
    return -1;
}

// A run whose solve ended at its time limit has a result that depends on the
// machine's speed.
void noteTimeLimit(CalibrationRunSummary& run, const ProbeModel& probe) {
    if (probe.lastStop() == SolveStop::TimeLimit || probe.nestedTimeLimitReached())
        run.timeLimitReached = true;
}

void tell(CalibrationObserver* observer, int pass, PassPhase phase, const ProbeModel& probe) {
    if (observer != nullptr) observer->passReached(pass, phase, probe);
}

}  // namespace

CalibrationRunSummary runCalibration(CalibrationContext& context, const CalibrationInput& input,
                                     HostSolveEnvironment& environment,
                                     CalibrationObserver* observer) {
    CalibrationRunSummary run;
    if (!context.loadPoses(input) || context.poseCount() == 0) return run;
    ProbeModel& probe = context.probeModel();
    SphereModel& sphere = probe.sphere;

    probe.setPoses(context.poses(), context.poseCount());
    probe.sphereRadius = input.sphere.r;
    probe.probeRadius = input.probe.r;
    probe.setAdjustMask(allCoordinates);
    sphere.setAdjustMask(allCoordinates);
    probe.setParameter(0, input.probe.x);
    probe.setParameter(1, input.probe.y);
    probe.setParameter(2, input.probe.z);
    sphere.setParameter(0, input.sphere.x);
    sphere.setParameter(1, input.sphere.y);
    sphere.setParameter(2, input.sphere.z);

    double error = errorBeforeAnySolve;
    probe.sphereMode = SphereMode::ClosedForm;
    const double adjustLimit = 100.0 * context.getTargetAccuracy();
    probe.setAdjustLimit(adjustLimit);
    sphere.setAdjustLimit(adjustLimit);

    std::uint32_t solveTimeLimitMs = schedule::timeLimitMs;
    int passLimit = passLimitAtStart;
    SolveSummary fit;
    for (int pass = 1;; ++pass) {
        if (error < refinementError) {
            passLimit = pass < passLimitOnceGood ? pass : passLimitOnceGood;
        } else if (const int index = halvedParameterOfPass(pass); index >= 0) {
            halveParameter(probe, index);
        }
        run.passes = pass;
        tell(observer, pass, PassPhase::Scheduled, probe);

        probe.sphereMode = SphereMode::ClosedForm;
        fit = probe.solveProbe(environment, convergenceThreshold, solveTimeLimitMs);
        noteTimeLimit(run, probe);

        if (fit.succeeded() && fit.twoSigma < refinementError) {
            probe.sphereMode = SphereMode::Iterative;
            solveTimeLimitMs = schedule::refinedTimeLimitMs;
            ++run.refinements;
            fit = probe.solveProbe(environment, convergenceThreshold, solveTimeLimitMs);
            noteTimeLimit(run, probe);
            sphere.probeOffset =
                Vector3{probe.getParameter(0), probe.getParameter(1), probe.getParameter(2)};
        }
        error = passError(fit);

        tell(observer, pass, PassPhase::Solved, probe);

        if (environment.abortRequested()) {
            run.aborted = true;
            break;
        }
        if (!(error > context.getTargetAccuracy())) break;
        if (!(pass < passLimit)) break;
    }

    const double target = context.getTargetAccuracy();
    if (fit.succeeded() && fit.twoSigma < schedule::finalSphereSolveTargetFactor * target) {
        run.finalSphereSolve = true;
        const SolveSummary last =
            sphere.solveSphere(environment, convergenceThreshold, solveTimeLimitMs);
        if (last.stop == SolveStop::TimeLimit) run.timeLimitReached = true;
    }
    return run;
}

}  // namespace verrin
