// The library's calibration state, one instance of each record for the
// process, defined together so that they are destroyed in a known order: the
// shutdown first, then the request and its lock, then the context, then the
// logs' shared state.
#include "calibration/calibration_engine.h"

#include <mutex>

#include "calibration/calibration_request.h"
#include "log/calibration_log.h"
#include "models/host_environment.h"
#include "platform/platform.h"

namespace verrin {
namespace {

// Longer than any solver pass takes to end after an abort.
constexpr std::uint32_t shutdownWaitMs = 30000;

// The logs' shared state first: the worker uses it up to its last pass.
const bool logStateReady = (initialiseLogState(), true);
CalibrationContext context;
std::mutex requestLock;
CalibrationRequest request;

// When the library is unloaded or the process ends while a calibration runs,
// its worker is stopped and waited for before the state it uses is destroyed.
// (On Windows the worker keeps the DLL loaded itself, and at process exit it
// is gone before this runs; nothing waits there.)
struct Shutdown {
    Shutdown() = default;
    Shutdown(const Shutdown&) = delete;
    Shutdown& operator=(const Shutdown&) = delete;
    ~Shutdown() {
        HostSolveEnvironment::stopRequested().store(true, std::memory_order_relaxed);
        platform::joinWorkerThread(shutdownWaitMs);
    }
} shutdown;

// A child forked while a calibration runs has no worker: the request it
// inherits would say "running" for ever. The child forgets it, so that its
// first calibration starts. The request's lock is held across fork() (taken
// before the worker's, as startCalibration takes them), so that the child
// does not inherit it taken by a thread it does not have.
void lockRequest() { requestLock.lock(); }
void unlockRequest() { requestLock.unlock(); }
void forgetRequestInChild() {
    request.workerThread = nullptr;
    requestLock.unlock();
}
const bool forkHandled = [] {
    platform::setForkHandlers({lockRequest, unlockRequest, forgetRequestInChild});
    return true;
}();

}  // namespace

CalibrationContext& calibrationContext() { return context; }
std::mutex& calibrationRequestLock() { return requestLock; }
CalibrationRequest& calibrationRequest() { return request; }

int startCalibration(platform::EventHandle abortEvent, platform::EventHandle doneEvent,
                     const CalibrationInput& input) {
    std::lock_guard lock(requestLock);
    if (request.workerThread != nullptr) return 0;
    HostSolveEnvironment::stopRequested().store(false, std::memory_order_relaxed);
    request.abortEvent = abortEvent;
    request.doneEvent = doneEvent;
    request.input = input;
    // The worker clears this under the same lock, so it cannot do so before
    // the handle is recorded.
    request.workerThread = platform::startWorkerThread(calibrationWorker, &request);
    return request.workerThread != nullptr ? 1 : 0;
}

}  // namespace verrin
