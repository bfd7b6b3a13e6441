#include "calibration/calibration_engine.h"
#include "calibration/calibration_request.h"
#include "calibration/calibration_run.h"

namespace verrin {

std::uint32_t calibrationWorker(void* argument) {
    auto& request = *static_cast<CalibrationRequest*>(argument);
    HostSolveEnvironment environment(request.abortEvent);
    runCalibration(calibrationContext(), request.input, environment);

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
