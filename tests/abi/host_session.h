// What every test of the loaded library needs around it: events, starting a
// calibration once the previous one has let go, and reading the results, all
// through the table of its exports.
#pragma once

#include <vector>

#include "host_readings.h"
#include "support/calibration_runner.h"
#include "support/host_events.h"
#include "support/loaded_library.h"

namespace verrin_test {

inline Results readResults(const VerrinExports& dll) {
    Results r;
    dll.GetCurrentProbeValues(r.probe);
    dll.GetCurrentSphereValues(r.sphere);
    r.probeTwoSigma = dll.GetCurrentProbe2Sigma();
    r.sphereTwoSigma = dll.GetCurrentSphere2Sigma();
    r.probeMaxError = dll.GetCurrentProbeMaxError();
    r.sphereMaxError = dll.GetCurrentSphereMaxError();
    r.probeMinError = dll.GetCurrentProbeMinError();
    r.sphereMinError = dll.GetCurrentSphereMinError();
    r.probeMaxAdjust = dll.GetCurrentProbeMaxAdjust();
    r.sphereMaxAdjust = dll.GetCurrentSphereMaxAdjust();
    return r;
}

inline int startArray(const VerrinExports& dll, VerrinEvent abortEvent, VerrinEvent doneEvent,
                      const std::vector<ReadingRecord>& readings, const BallValues& probe,
                      const BallValues& sphere) {
    return dll.VerrinCalibrate(0, abortEvent, doneEvent, readings.data(),
                               static_cast<int>(readings.size()), &probe, &sphere);
}

inline int startList(const VerrinExports& dll, VerrinEvent abortEvent, VerrinEvent doneEvent,
                     const ReadingNode* first, const BallValues& probe, const BallValues& sphere) {
    return dll.SphereCalibrate(0, abortEvent, doneEvent, first, &probe, &sphere);
}

// Runs a calibration of readings to its end and returns what it left.
inline bool calibrateArray(const VerrinExports& dll, const std::vector<ReadingRecord>& readings,
                           const BallValues& probe, const BallValues& sphere, Results& results,
                           VerrinEvent abortEvent = nullptr) {
    HostEvent done(dll);
    if (startArray(dll, abortEvent, done.handle(), readings, probe, sphere) != 1) return false;
    if (!done.wait(doneTimeoutMs)) return false;
    results = readResults(dll);
    return true;
}

// The same from a list.
inline bool calibrateList(const VerrinExports& dll, const ReadingNode* first,
                          const BallValues& probe, const BallValues& sphere, Results& results,
                          VerrinEvent abortEvent = nullptr) {
    HostEvent done(dll);
    if (startList(dll, abortEvent, done.handle(), first, probe, sphere) != 1) return false;
    if (!done.wait(doneTimeoutMs)) return false;
    results = readResults(dll);
    return true;
}

}  // namespace verrin_test
