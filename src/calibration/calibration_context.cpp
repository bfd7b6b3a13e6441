#include "calibration/calibration_context.h"

#include "numeric/shared_value.h"

namespace verrin {

double CalibrationContext::getTargetAccuracy() const { return loadShared(targetAccuracy); }

void CalibrationContext::setTargetAccuracy(double accuracy) {
    storeShared(targetAccuracy, accuracy);
}

}  // namespace verrin
