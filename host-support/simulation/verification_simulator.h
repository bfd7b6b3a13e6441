// Simulated re-verification recordings: the test sphere in several
// positions, one sphere touched in several articulations, or a ball bar in
// several positions, touched by the simulated arm with errors of known size
// put in, so that the verification tests can be checked against them.
//
// Each group is touched at the points of the standard's pattern (a pole, then
// rings of 4, 4, 8 and 8 points at 22.5, 45, 67.5 and 90 degrees from it), the
// probe's axis along the inward normal, the last link rolled at random about
// it; noise goes on the reported values as in the other simulators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "simulation/simulator.h"
#include "verrin/verrin.h"

namespace verrin::tools {

enum class VerificationKind { size, location, length };

// "size", "location", "length"; false for other words.
bool parseVerificationKind(const std::string& word, VerificationKind& kind);
const char* verificationKindName(VerificationKind kind);

// The errors put into the arm.
struct VerificationErrors {
    double scale = 0.0;         // relative length error of the arm: every ball centre (1 + s) x
    double ballRadius = 0.0;    // the true probe ball is larger than calibrated by this (mm)
    double lobing = 0.0;        // mm: a ball centre moves along its touch's normal by
                                // lobing cos(3 azimuth) of the approach direction
    double articulation = 0.0;  // mm: each articulation moves the ball centre by this much,
                                // in a direction of its own
};

struct VerificationSimulationSettings {
    VerificationKind kind = VerificationKind::size;
    BallValues probe{0.0, 0.0, 150.0, 1.5};  // the calibrated offset and ball radius
    SimulationNoise noise;
    std::uint64_t seed = 1;
    int groups = 0;          // positions or articulations; 0: 3 (size), 5 (location), 7 (length)
    int points = 25;         // per group (per end of the bar), the first of the pattern's
    double diameter = 25.4;  // the test sphere's, or each bar sphere's
    double length = 500.0;   // the bar's
    VerificationErrors errors;
};

int defaultVerificationGroups(VerificationKind kind);

struct VerificationSimulation {
    std::vector<ReadingRecord> exact;     // with the errors, without noise
    std::vector<ReadingRecord> readings;  // with noise
    std::vector<int> groups;              // position or articulation, from 1
    std::vector<int> ends;                // the bar's end, 1 or 2 (length only; else 0)
    // What the errors put in, worked out from the noise-free ball centres:
    // size: the worst size error and form error; location: the figure;
    // length: the largest length error.
    double expected = 0.0;
    double expectedForm = 0.0;
};

VerificationSimulation simulateVerification(const VerificationSimulationSettings& settings);

// The readings file: header comments with the settings, the errors and what
// they put in, then each group after its "# position N" line (and "end 1" or
// "end 2" for the bar).
std::string formatVerificationReadingsFile(const VerificationSimulation& simulation,
                                           const VerificationSimulationSettings& settings,
                                           const std::string& commandLine);

}  // namespace verrin::tools
