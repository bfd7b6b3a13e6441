// The shared calibration helpers (support/calibration_runner.h) as the tests
// of the loaded library call them: the table of its exports first, the
// results handed back.
#pragma once

#include <vector>

#include "host_readings.h"
#include "support/calibration_runner.h"
#include "support/host_events.h"
#include "support/loaded_library.h"

namespace verrin_test {

// Runs a calibration of readings to its end and returns what it left.
inline bool calibrateArray(const VerrinExports& dll, const std::vector<ReadingRecord>& readings,
                           const BallValues& probe, const BallValues& sphere, Results& results,
                           VerrinEvent abortEvent = nullptr) {
    if (!calibrateArray(readings, probe, sphere, abortEvent, dll)) return false;
    results = readResults(dll);
    return true;
}

// The same from a list.
inline bool calibrateList(const VerrinExports& dll, const ReadingNode* first,
                          const BallValues& probe, const BallValues& sphere, Results& results,
                          VerrinEvent abortEvent = nullptr) {
    if (!calibrateList(first, probe, sphere, abortEvent, dll)) return false;
    results = readResults(dll);
    return true;
}

}  // namespace verrin_test
