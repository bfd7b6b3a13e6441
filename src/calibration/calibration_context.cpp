/*
 * Guards the target accuracy with shared loads and stores, as host and worker threads both use it,
 * and turns a calibration's readings into poses, preferring the list when both forms are given.
 */
#include "calibration/calibration_context.h"

#include "calibration/reading_conversion.h"
#include "numeric/shared_value.h"

namespace verrin {

double CalibrationContext::getTargetAccuracy() const { return loadShared(targetAccuracy_); }

void CalibrationContext::setTargetAccuracy(double accuracy) {
    storeShared(targetAccuracy_, accuracy);
}

bool CalibrationContext::loadPoses(const CalibrationInput& input) {
    if (input.readingList != nullptr) {
        poseCount_ = posesFromList(input.readingList, poseBuffer_, poseCapacity);
    } else if (input.readingArray == nullptr) {
        return false;
    } else {
        // A count of 800 becomes 500; a negative one passes through and yields 0 poses.
        const int count = input.readingCount > poseCapacity ? poseCapacity : input.readingCount;
        poseCount_ = posesFromArray(input.readingArray, poseBuffer_, count);
    }
    return true;
}

}  // namespace verrin
