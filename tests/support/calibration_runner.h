// Running calibrations through the exports as a host does, and reading back
// everything the getters give.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/export_table.h"
#include "support/host_events.h"
#include "support/scratch_folder.h"
#include "verrin/verrin.h"

namespace verrin_test {

struct Results {
    double probe[3] = {};
    double sphere[3] = {};
    double probeTwoSigma = 0, sphereTwoSigma = 0;
    double probeMaxError = 0, sphereMaxError = 0;
    double probeMinError = 0, sphereMinError = 0;
    double probeMaxAdjust = 0, sphereMaxAdjust = 0;

    // Bit for bit, so NaN results compare too.
    bool operator==(const Results& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};

// For test failure messages.
inline void PrintTo(const Results& r, std::ostream* out) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "probe (%.17g, %.17g, %.17g) 2s %.17g, sphere (%.17g, %.17g, %.17g) 2s %.17g",
                  r.probe[0], r.probe[1], r.probe[2], r.probeTwoSigma, r.sphere[0], r.sphere[1],
                  r.sphere[2], r.sphereTwoSigma);
    *out << text;
}

// Every getter once. The default is the library the program links; a test
// of a library loaded at run time passes its table.
inline Results readResults(const VerrinExports& dll = linkedExports()) {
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

// Generous: sanitizer builds and Wine are slow.
constexpr unsigned doneTimeoutMs = 600000;

// Starts a calibration; the library's answer (1 accepted, 0 refused).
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

// Runs a calibration to its end; false when it was refused or did not end.
inline bool calibrateArray(const ReadingRecord* readings, int count, const BallValues& probe,
                           const BallValues& sphere, VerrinEvent abortEvent = nullptr,
                           const VerrinExports& dll = linkedExports()) {
    HostEvent done(dll);
    // A calibration is accepted once the previous one's done event is set.
    if (dll.VerrinCalibrate(0, abortEvent, done.handle(), readings, count, &probe, &sphere) != 1)
        return false;
    return done.wait(doneTimeoutMs);
}

inline bool calibrateArray(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                           const BallValues& sphere, VerrinEvent abortEvent = nullptr,
                           const VerrinExports& dll = linkedExports()) {
    return calibrateArray(readings.data(), static_cast<int>(readings.size()), probe, sphere,
                          abortEvent, dll);
}

inline bool calibrateList(const ReadingNode* first, const BallValues& probe,
                          const BallValues& sphere, VerrinEvent abortEvent = nullptr,
                          const VerrinExports& dll = linkedExports()) {
    HostEvent done(dll);
    if (startList(dll, abortEvent, done.handle(), first, probe, sphere) != 1) return false;
    return done.wait(doneTimeoutMs);
}

// A text file's content with CR LF line ends read as LF.
inline std::string readText(const std::string& path) {
    std::string text = readBytes(path);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    }
    return out;
}

}  // namespace verrin_test
