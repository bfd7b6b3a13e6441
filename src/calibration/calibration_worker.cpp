#include "calibration/calibration_engine.h"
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

    // Done is signalled and the calibration released in one step under the
    // request's lock: a call made once done is seen is accepted, and one made
    // before cannot slip in between.
    std::lock_guard lock(calibrationRequestLock());
    platform::setEvent(request.doneEvent);
    platform::closeThreadHandle(request.workerThread);
    request.workerThread = nullptr;
    return 0;
}

}  // namespace verrin
