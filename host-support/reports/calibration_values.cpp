#include "reports/calibration_report.h"

namespace verrin::tools {

CalibrationValues readCalibrationValues(const LibraryExports& library) {
    CalibrationValues v;
    library.GetCurrentProbeValues(v.probe);
    library.GetCurrentSphereValues(v.sphere);
    v.probeFit.twoSigma = library.GetCurrentProbe2Sigma();
    v.probeFit.minError = library.GetCurrentProbeMinError();
    v.probeFit.maxError = library.GetCurrentProbeMaxError();
    v.probeFit.maxAdjust = library.GetCurrentProbeMaxAdjust();
    v.sphereFit.twoSigma = library.GetCurrentSphere2Sigma();
    v.sphereFit.minError = library.GetCurrentSphereMinError();
    v.sphereFit.maxError = library.GetCurrentSphereMaxError();
    v.sphereFit.maxAdjust = library.GetCurrentSphereMaxAdjust();
    return v;
}

}  // namespace verrin::tools
