// The calibration schedule: probe solves with the sphere centre refitted in
// closed form, refined by solves with nested sphere solves once the fit is
// good, a halving of one probe coordinate per pass while it stays poor, and a
// last sphere solve when the target is nearly met.
#include "calibration/calibration_engine.h"

namespace verrin {
namespace {

constexpr double refinementError = 0.1;
constexpr int passLimitAtStart = 25;
constexpr int passLimitOnceGood = 20;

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

}  // namespace

void CalibrationContext::runCalibration(platform::EventHandle abortEvent, double probeRadius,
                                        double sphereRadius) {
    if (poseCount == 0) return;
    CalibrationRunSummary& lastRun = engine::runSummary();
    lastRun = CalibrationRunSummary{};
    ProbeModel& probe = probeModel;
    SphereModel& sphere = probeModel.sphere;

    probe.setPoses(poseBuffer, poseCount);
    probe.sphereRadius = sphereRadius;
    probe.probeRadius = probeRadius;
    probe.setAdjustMask(probeAdjustMask);
    sphere.setAdjustMask(sphereAdjustMask);
    probe.setParameter(0, initialProbe.x);
    probe.setParameter(1, initialProbe.y);
    probe.setParameter(2, initialProbe.z);
    sphere.setParameter(0, initialSphere.x);
    sphere.setParameter(1, initialSphere.y);
    sphere.setParameter(2, initialSphere.z);

    double error = 1e11;
    convergenceThreshold = 1e-5;
    probe.sphereMode = ClosedFormSphere;
    const double adjustLimit = 100.0 * getTargetAccuracy();
    probe.setAdjustLimit(adjustLimit);
    sphere.setAdjustLimit(adjustLimit);

    // One environment for the whole run, so that an abort seen by any poll is
    // seen by every later one.
    HostSolveEnvironment run(abortEvent);
    std::uint32_t timeLimitMs = 5000;
    int passLimit = passLimitAtStart;
    for (int pass = 1;; ++pass) {
        if (error < refinementError) {
            passLimit = pass < passLimitOnceGood ? pass : passLimitOnceGood;
        } else if (const int index = halvedParameterOfPass(pass); index >= 0) {
            halveParameter(probe, index);
        }
        lastRun.passes = pass;
        engine::notifyPass(pass, PassPhase::Scheduled, probe);

        probe.sphereMode = ClosedFormSphere;
        error = probe.solveProbe(run, convergenceThreshold, timeLimitMs);
        noteTimeLimit(lastRun, probe);

        if (error >= 0.0 && error < refinementError) {
            probe.sphereMode = IterativeSphere;
            timeLimitMs = 10000;
            ++lastRun.refinements;
            error = probe.solveProbe(run, convergenceThreshold, timeLimitMs);
            noteTimeLimit(lastRun, probe);
            sphere.probeOffset =
                Vector3{probe.getParameter(0), probe.getParameter(1), probe.getParameter(2)};
        }

        engine::notifyPass(pass, PassPhase::Solved, probe);

        if (run.abortRequested()) {
            lastRun.aborted = true;
            break;
        }
        if (!(error > getTargetAccuracy())) break;
        if (!(pass < passLimit)) break;
    }

    const double target = getTargetAccuracy();
    if (error < 10.0 * target && error >= 0.0) {
        lastRun.finalSphereSolve = true;
        sphere.solveSphere(run, convergenceThreshold, timeLimitMs);
        if (sphere.lastStop() == SolveStop::TimeLimit) lastRun.timeLimitReached = true;
    }
}

}  // namespace verrin
