// The simulator's readings (host-support/simulation/simulator.h) as the tests hand them
// to the library: the single-precision list form, and starting values a few
// millimetres off the truth.
#pragma once

#include <cstddef>
#include <vector>

#include "readings/reading_nodes.h"
#include "simulation/simulator.h"
#include "verrin/verrin.h"

namespace verrin_test {

using verrin::tools::SimulationTruth;
using verrin::tools::spreadReadings;

// The same readings as a linked list of single-precision nodes.
inline std::vector<ReadingNode> asList(const std::vector<ReadingRecord>& records) {
    return verrin::tools::readingNodes(records);
}

inline BallValues startProbe(const SimulationTruth& truth) {
    return BallValues{truth.probe.x + 2.0, truth.probe.y - 1.5, truth.probe.z + 3.0, truth.probe.r};
}

inline BallValues startSphere(const SimulationTruth& truth) {
    return BallValues{truth.sphere.x - 2.5, truth.sphere.y + 1.0, truth.sphere.z + 2.0,
                      truth.sphere.r};
}

// Coordinate k of a centre: 0 X, 1 Y, 2 Z.
inline double coordinate(const BallValues& ball, int k) {
    return k == 0 ? ball.x : k == 1 ? ball.y : ball.z;
}

}  // namespace verrin_test
