/*
 * Starts a calibration on a worker thread, with the host's readings given either as a linked list
 * or as an array. Both exports turn away null ball values and then share one start function, which
 * fills the process's single request under its lock and launches the worker on it. A worker handle
 * that is not null marks a calibration as running, and a further start then returns 0.
 */
#include "calibration/calibration_request.h"
#include "models/host_environment.h"
#include "verrin/verrin.h"

namespace verrin {

int startCalibration(platform::EventHandle abortEvent, platform::EventHandle doneEvent,
                     const ReadingNode* list, const ReadingRecord* array, int count,
                     const BallValues& probe, const BallValues& sphere) {
    std::lock_guard lock(calibrationRequestLock());
    CalibrationRequest& request = calibrationRequest();
    // Leaves before any write, because the running worker still uses the request's fields.
    if (request.workerThread != nullptr) return 0;
    // Reset only once no worker is running, or it would cancel a stop meant for that one, and
    // before the new thread starts, which could otherwise see the old stop.
    HostSolveEnvironment::stopRequested().store(false, std::memory_order_relaxed);
    request.abortEvent = abortEvent;
    request.doneEvent = doneEvent;
    request.readingList = list;
    request.readingArray = array;
    request.readingCount = count;
    request.probeValues = probe;
    request.sphereValues = sphere;
    // The worker clears this under the same lock, so it cannot do so before
    // the handle is recorded.
    request.workerThread = platform::startWorkerThread(calibrationWorker, &request);
    // A failed thread start leaves the handle null, so the next call can try again.
    return request.workerThread != nullptr ? 1 : 0;
}

}  // namespace verrin

extern "C" {

VERRIN_API int VERRIN_CALL KovaSphereCalibrate(int /*reserved*/, VerrinEvent abortEvent,
                                               VerrinEvent doneEvent,
                                               const ReadingNode* firstReading,
                                               const BallValues* probe, const BallValues* sphere) {
    if (probe == nullptr || sphere == nullptr) return 0;
    return verrin::startCalibration(abortEvent, doneEvent, firstReading, nullptr, 0, *probe,
                                    *sphere);
}

VERRIN_API int VERRIN_CALL KovaVerrinCalibrate(int /*reserved*/, VerrinEvent abortEvent,
                                               VerrinEvent doneEvent, const ReadingRecord* readings,
                                               int count, const BallValues* probe,
                                               const BallValues* sphere) {
    if (probe == nullptr || sphere == nullptr) return 0;
    return verrin::startCalibration(abortEvent, doneEvent, nullptr, readings, count, *probe,
                                    *sphere);
}

}  // extern "C"
