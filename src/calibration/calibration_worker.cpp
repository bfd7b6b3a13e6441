#include "api/calibration_context.h"
#include "calibration/calibration_request.h"

namespace verrin {

std::uint32_t calibrationWorker(void* argument) {
    auto& request = *static_cast<CalibrationRequest*>(argument);
    CalibrationContext& context = calibrationContext();

    bool haveReadings = true;
    if (request.readingList != nullptr) {
        context.poseCount = context.posesFromList(request.readingList, context.poseBuffer,
                                                  CalibrationContext::poseCapacity);
    } else if (request.readingArray == nullptr) {
        haveReadings = false;
    } else {
        int count = request.readingCount;
        if (count > CalibrationContext::poseCapacity) count = CalibrationContext::poseCapacity;
        context.poseCount = context.posesFromArray(request.readingArray, context.poseBuffer, count);
    }

    if (haveReadings) {
        context.initialProbe =
            Vector3{request.probeValues.x, request.probeValues.y, request.probeValues.z};
        context.initialSphere =
            Vector3{request.sphereValues.x, request.sphereValues.y, request.sphereValues.z};
        context.runCalibration(request.abortEvent, request.probeValues.r, request.sphereValues.r);
    }

    // Done is signalled before the lock is released, so a calibrate call made
    // on waking may still be refused.
    platform::setEvent(request.doneEvent);
    std::lock_guard lock(calibrationRequestLock());
    platform::closeThreadHandle(request.workerThread);
    request.workerThread = nullptr;
    return 0;
}

}  // namespace verrin
