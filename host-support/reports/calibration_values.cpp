/*
 * Copies what the library's getters report into one CalibrationValues, passing each fit's two
 * sigma through twoSigmaFromLibrary so that a negative becomes an empty optional, while the
 * errors, adjustments and coordinates are stored exactly as the getters give them.
 */
#include <optional>

#include "reports/calibration_report.h"

namespace verrin::tools {

std::optional<double> twoSigmaFromLibrary(double value) {
    // Any negative: a two sigma never is one, whatever the library returns.
    if (value < 0.0) return std::nullopt;
    // NaN compares false with 0.0, so it gets past the test and is kept as a value.
    return value;
}

CalibrationValues readCalibrationValues(const LibraryExports& library) {
    CalibrationValues v;
    library.GetCurrentProbeValues(v.probe);
    library.GetCurrentSphereValues(v.sphere);
    v.probeFit.twoSigma = twoSigmaFromLibrary(library.GetCurrentProbe2Sigma());
    v.probeFit.minError = library.GetCurrentProbeMinError();
    v.probeFit.maxError = library.GetCurrentProbeMaxError();
    v.probeFit.maxAdjust = library.GetCurrentProbeMaxAdjust();
    v.sphereFit.twoSigma = twoSigmaFromLibrary(library.GetCurrentSphere2Sigma());
    v.sphereFit.minError = library.GetCurrentSphereMinError();
    v.sphereFit.maxError = library.GetCurrentSphereMaxError();
    v.sphereFit.maxAdjust = library.GetCurrentSphereMaxAdjust();
    return v;
}

}  // namespace verrin::tools
