// Simulated cone-seat recordings: the probe ball held in a kinematic seat
// while the last link turns, as arm readings with noise.
//
// The probe points down into the seat. Its axis (from the last link towards
// the ball) is drawn uniformly over a cone of directions about straight down,
// the last link rolled about that axis, and the pose set so that the ball
// centre is the seat point; noise goes on the reported values as in the
// sphere simulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "simulation/simulator.h"
#include "verrin/verrin.h"

namespace verrin::tools {

struct SeatSimulationSettings {
    Vec3 seat{300.0, 200.0, -100.0};
    BallValues probe{0.0, 0.0, 150.0, 1.5};  // offset and ball radius
    SimulationNoise noise;
    int count = 60;
    std::uint64_t seed = 1;
    // Half-angle of the cone of probe axes about straight down, degrees. An
    // arm reaches about 45 degrees round a seat from one side; a few degrees
    // make a recording whose orientations are all alike.
    double cone = 45.0;
    // The roll of the last link about the probe's axis is drawn from
    // [-roll, roll] degrees.
    double roll = 180.0;
};

struct SeatSimulation {
    std::vector<ReadingRecord> exact;     // the true poses
    std::vector<ReadingRecord> readings;  // with noise
};

SeatSimulation simulateSeat(const SeatSimulationSettings& settings);

std::string formatSeatReadingsFile(const SeatSimulation& simulation,
                                   const SeatSimulationSettings& settings,
                                   const std::string& commandLine);

}  // namespace verrin::tools
