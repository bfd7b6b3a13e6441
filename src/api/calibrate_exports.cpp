// The two calibrate exports: they hand their arguments to the engine.
#include "calibration/calibration_engine.h"
#include "verrin/verrin.h"

extern "C" {

// A null firstReading does not stop the start: the worker finds no readings, leaves the models
// unchanged and still signals doneEvent.
VERRIN_API int VERRIN_CALL KovaSphereCalibrate(int /*reserved*/, VerrinEvent abortEvent,
                                               VerrinEvent doneEvent,
                                               const ReadingNode* firstReading,
                                               const BallValues* probe, const BallValues* sphere) {
    // Refused before the engine is reached, so doneEvent is not signalled for this call.
    if (probe == nullptr || sphere == nullptr) return 0;
    // The ball values are copied into the input, but the readings go by pointer, so the host must
    // keep them alive until doneEvent is signalled.
    return verrin::startCalibration(
        abortEvent, doneEvent, verrin::CalibrationInput{firstReading, nullptr, 0, *probe, *sphere});
}

// Records past the context's 500 poses are ignored, and a count below 1 gives a run without poses.
VERRIN_API int VERRIN_CALL KovaVerrinCalibrate(int /*reserved*/, VerrinEvent abortEvent,
                                               VerrinEvent doneEvent, const ReadingRecord* readings,
                                               int count, const BallValues* probe,
                                               const BallValues* sphere) {
    if (probe == nullptr || sphere == nullptr) return 0;
    return verrin::startCalibration(
        abortEvent, doneEvent, verrin::CalibrationInput{nullptr, readings, count, *probe, *sphere});
}

}  // extern "C"
