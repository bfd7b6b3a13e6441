/*
 * Gathers the library's current results into one CalibrationValues: the probe and sphere values,
 * then four fit figures for each. Every figure is fetched by its own call, so read them when no
 * calibration is changing them.
 */
#include "calibration_report.h"

namespace verrin::tools {

CalibrationValues readCalibrationValues() {
    CalibrationValues v;
    KovaGetCurrentProbeValues(v.probe);
    KovaGetCurrentSphereValues(v.sphere);
    v.probeFit.twoSigma = KovaGetCurrentProbe2Sigma();
    v.probeFit.minError = KovaGetCurrentProbeMinError();
    v.probeFit.maxError = KovaGetCurrentProbeMaxError();
    v.probeFit.maxAdjust = KovaGetCurrentProbeMaxAdjust();
    v.sphereFit.twoSigma = KovaGetCurrentSphere2Sigma();
    v.sphereFit.minError = KovaGetCurrentSphereMinError();
    v.sphereFit.maxError = KovaGetCurrentSphereMaxError();
    v.sphereFit.maxAdjust = KovaGetCurrentSphereMaxAdjust();
    return v;
}

}  // namespace verrin::tools
