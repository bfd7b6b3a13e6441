// Simulated calibrations for the uncertainty's tests: readings of the
// host's simulator, the true offset and centre, and the input at the truth
// (the uncertainty's own refit takes it to the optimum).
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/simulator.h"
#include "verrin/verrin_analysis.h"

namespace verrin_test {

struct SimulatedCalibration {
    std::vector<ReadingRecord> readings;
    verrin::tools::SimulationTruth truth;
    VerrinUncertaintyInput input{};
};

inline SimulatedCalibration simulatedCalibration(int count, std::uint64_t seed,
                                                 std::vector<int> groups = {},
                                                 double noise = 0.01) {
    verrin::tools::SimulationSettings settings;
    settings.count = count;
    settings.seed = seed;
    settings.groups = std::move(groups);
    settings.noise.position = noise;
    const verrin::tools::Simulation simulation = verrin::tools::simulate(settings);
    SimulatedCalibration c;
    c.truth = simulation.truth;
    for (const auto& touch : simulation.touches) c.readings.push_back(touch.reading);
    c.input.readings = c.readings.data();
    c.input.count = static_cast<int>(c.readings.size());
    c.input.probeRadius = c.truth.probe.r;
    c.input.sphereRadius = c.truth.sphere.r;
    c.input.probe[0] = c.truth.probe.x;
    c.input.probe[1] = c.truth.probe.y;
    c.input.probe[2] = c.truth.probe.z;
    c.input.sphere[0] = c.truth.sphere.x;
    c.input.sphere[1] = c.truth.sphere.y;
    c.input.sphere[2] = c.truth.sphere.z;
    return c;
}

}  // namespace verrin_test
