// What a calibrate export hands to the worker thread. The worker's thread
// handle doubles as the single-calibration lock: a calibration runs exactly
// while it is not null.
#pragma once

#include <cstdint>
#include <mutex>

#include "calibration/calibration_input.h"
#include "platform/platform.h"

namespace verrin {

struct CalibrationRequest {
    platform::EventHandle abortEvent = nullptr;
    platform::EventHandle doneEvent = nullptr;
    CalibrationInput input;
    platform::ThreadHandle workerThread = nullptr;
};

// Serialises the test of workerThread with the recording of a new handle,
// and the worker's clearing of it.
std::mutex& calibrationRequestLock();
CalibrationRequest& calibrationRequest();

// The worker thread's routine; argument is the request.
std::uint32_t calibrationWorker(void* argument);

}  // namespace verrin
