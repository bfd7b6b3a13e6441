// The getter and setter exports. They read and write the live context; the
// calibrate exports are in calibrate_exports.cpp.
#include "calibration/calibration_engine.h"
#include "verrin/verrin.h"

using verrin::calibrationContext;

namespace {

verrin::ProbeModel& probe() { return calibrationContext().probeModel(); }
// The sphere model is a member of the probe model, so the probe's solves and these getters work on
// the same object.
verrin::SphereModel& sphere() { return calibrationContext().probeModel().sphere; }

// Writes x, y and z, so values needs room for three doubles. A null pointer writes nothing and
// still returns 1.
int copyCentre(const verrin::LeastSquaresModel& model, double* values) {
    if (values != nullptr) {
        values[0] = model.getParameter(0);
        values[1] = model.getParameter(1);
        values[2] = model.getParameter(2);
    }
    return 1;
}

}  // namespace

extern "C" {

VERRIN_API int VERRIN_CALL KovaGetCurrentProbeValues(double* values) {
    return copyCentre(probe(), values);
}

VERRIN_API int VERRIN_CALL KovaGetCurrentSphereValues(double* values) {
    return copyCentre(sphere(), values);
}

VERRIN_API double VERRIN_CALL KovaGetCurrentProbe2Sigma(void) { return probe().getTwoSigma(); }
// A run ends with a sphere solve only if the probe's two sigma finishes below ten times the
// target, 0.05 at the default 0.005.
VERRIN_API double VERRIN_CALL KovaGetCurrentSphere2Sigma(void) { return sphere().getTwoSigma(); }
VERRIN_API double VERRIN_CALL KovaGetCurrentProbeMaxError(void) { return probe().getMaxError(); }
VERRIN_API double VERRIN_CALL KovaGetCurrentSphereMaxError(void) { return sphere().getMaxError(); }
VERRIN_API double VERRIN_CALL KovaGetCurrentProbeMinError(void) { return probe().getMinError(); }
VERRIN_API double VERRIN_CALL KovaGetCurrentSphereMinError(void) { return sphere().getMinError(); }
VERRIN_API double VERRIN_CALL KovaGetCurrentProbeMaxAdjust(void) { return probe().getMaxAdjust(); }
VERRIN_API double VERRIN_CALL KovaGetCurrentSphereMaxAdjust(void) {
    return sphere().getMaxAdjust();
}

VERRIN_API void VERRIN_CALL KovaSetProbeLogFileName(const char* fileName) {
    probe().setLogFileName(fileName);
}

VERRIN_API void VERRIN_CALL KovaSetSphereLogFileName(const char* fileName) {
    sphere().setLogFileName(fileName);
}

// A change during a run reaches the stop test of the next pass to finish, since the schedule reads
// the target again each time. The adjustment limit does not follow: it is fixed at the run's start
// as 100 times the target, 0.5 for 0.005.
VERRIN_API void VERRIN_CALL KovaSetTargetAccuracy(double accuracy) {
    calibrationContext().setTargetAccuracy(accuracy);
}

VERRIN_API int VERRIN_CALL KovaGetVersionDLL(void) { return VERRIN_VERSION; }

}  // extern "C"
