// What every host test needs around the loaded DLL: events, starting a
// calibration once the previous one has let go, and reading the results.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include "host_readings.h"
#include "support/host_events.h"
#include "verrin_module.h"

namespace verrin_test {

// Everything the getters report, read in one go after a calibration.
struct Outcome {
    double probe[3] = {};
    double sphere[3] = {};
    double probe2Sigma = 0, sphere2Sigma = 0;
    double probeMaxError = 0, sphereMaxError = 0;
    double probeMinError = 0, sphereMinError = 0;
    double probeMaxAdjust = 0, sphereMaxAdjust = 0;

    bool operator==(const Outcome& other) const {
        return std::memcmp(this, &other, sizeof(Outcome)) == 0;
    }
};

// For test failure messages.
inline void PrintTo(const Outcome& o, std::ostream* out) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "probe (%.17g, %.17g, %.17g) 2s %.17g, sphere (%.17g, %.17g, %.17g) 2s %.17g",
                  o.probe[0], o.probe[1], o.probe[2], o.probe2Sigma, o.sphere[0], o.sphere[1],
                  o.sphere[2], o.sphere2Sigma);
    *out << text;
}

inline Outcome readOutcome(const VerrinExports& dll) {
    Outcome o;
    dll.GetCurrentProbeValues(o.probe);
    dll.GetCurrentSphereValues(o.sphere);
    o.probe2Sigma = dll.GetCurrentProbe2Sigma();
    o.sphere2Sigma = dll.GetCurrentSphere2Sigma();
    o.probeMaxError = dll.GetCurrentProbeMaxError();
    o.sphereMaxError = dll.GetCurrentSphereMaxError();
    o.probeMinError = dll.GetCurrentProbeMinError();
    o.sphereMinError = dll.GetCurrentSphereMinError();
    o.probeMaxAdjust = dll.GetCurrentProbeMaxAdjust();
    o.sphereMaxAdjust = dll.GetCurrentSphereMaxAdjust();
    return o;
}

inline int startArray(const VerrinExports& dll, HANDLE abortEvent, HANDLE doneEvent,
                      const std::vector<ReadingRecord>& readings, const BallValues& probe,
                      const BallValues& sphere) {
    return dll.VerrinCalibrate(0, abortEvent, doneEvent, readings.data(),
                               static_cast<int>(readings.size()), &probe, &sphere);
}

inline int startList(const VerrinExports& dll, HANDLE abortEvent, HANDLE doneEvent,
                     const ReadingNode* first, const BallValues& probe, const BallValues& sphere) {
    return dll.SphereCalibrate(0, abortEvent, doneEvent, first, &probe, &sphere);
}

// Runs a calibration of readings to its end and returns what it left.
inline bool calibrateArray(const VerrinExports& dll, const std::vector<ReadingRecord>& readings,
                           const BallValues& probe, const BallValues& sphere, Outcome& outcome,
                           HANDLE abortEvent = nullptr) {
    HostEvent done;
    if (startArray(dll, abortEvent, done.handle(), readings, probe, sphere) != 1) return false;
    if (!done.waitDone()) return false;
    outcome = readOutcome(dll);
    return true;
}

}  // namespace verrin_test
