// The verification tests on their usual recordings: the test sphere in 3
// positions of 25 points, 5 articulations of 25 points, a bar in 7 positions
// of 2 x 25 points; each with its per-group records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "simulation/verification_simulator.h"
#include "verrin/verrin_analysis.h"

namespace {

using verrin::tools::VerificationKind;

// The fixed seed gives each run the same readings, so timings can be compared between builds.
// Apart from kind and seed, the settings keep their defaults.
verrin::tools::VerificationSimulation recording(VerificationKind kind) {
    verrin::tools::VerificationSimulationSettings settings;
    settings.kind = kind;
    settings.seed = 10;
    return verrin::tools::simulateVerification(settings);
}

void BM_VerifyProbingSizeForm(benchmark::State& state) {
    const auto sim = recording(VerificationKind::size);
    // This test takes four probe values, where the location and length tests below take three.
    const double probe[4] = {0.0, 0.0, 150.0, 1.5};
    // The 8 passed after groups.data() is this vector's size, so the two must change together. The
    // largest usual recording, the bar in 7 positions, fits.
    std::vector<VerrinVerificationGroup> groups(8);
    VerrinVerificationResult result;
    for (auto _ : state) {
        VerrinVerifyProbingSizeForm(sim.readings.data(), sim.groups.data(),
                                    static_cast<int>(sim.readings.size()), probe, 25.4, 0.001, 0.05,
                                    0.05, &result, groups.data(), 8);
        benchmark::DoNotOptimize(result);
    }
    // The number of readings stands beside the time, so that a change in the simulator's defaults
    // shows up as a change of workload.
    state.counters["readings"] = static_cast<double>(sim.readings.size());
}
BENCHMARK(BM_VerifyProbingSizeForm)->Unit(benchmark::kMillisecond);

void BM_VerifyLocation(benchmark::State& state) {
    // The recording is simulated before the loop, so its cost stays out of the timing.
    const auto sim = recording(VerificationKind::location);
    const double probe[3] = {0.0, 0.0, 150.0};
    std::vector<VerrinVerificationGroup> groups(8);
    VerrinVerificationResult result;
    for (auto _ : state) {
        VerrinVerifyLocation(sim.readings.data(), sim.groups.data(),
                             static_cast<int>(sim.readings.size()), probe, 0.05, &result,
                             groups.data(), 8);
        benchmark::DoNotOptimize(result);
    }
    state.counters["readings"] = static_cast<double>(sim.readings.size());
}
BENCHMARK(BM_VerifyLocation)->Unit(benchmark::kMillisecond);

void BM_VerifyLength(benchmark::State& state) {
    // The length recording also carries ends. Readings, groups and ends go in with a single count,
    // so the three arrays must run parallel, one entry per reading.
    const auto sim = recording(VerificationKind::length);
    const double probe[3] = {0.0, 0.0, 150.0};
    std::vector<VerrinVerificationGroup> groups(8);
    VerrinVerificationResult result;
    for (auto _ : state) {
        VerrinVerifyLength(sim.readings.data(), sim.groups.data(), sim.ends.data(),
                           static_cast<int>(sim.readings.size()), probe, 500.0, 0.001, 0.05,
                           &result, groups.data(), 8);
        // Keeps the compiler from dropping the work, since the loop itself never reads the result.
        benchmark::DoNotOptimize(result);
    }
    state.counters["readings"] = static_cast<double>(sim.readings.size());
}
BENCHMARK(BM_VerifyLength)->Unit(benchmark::kMillisecond);

}  // namespace
