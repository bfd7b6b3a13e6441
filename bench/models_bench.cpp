// The calibration models on simulated touches of a reference sphere: the
// closed-form fit of the centre, a sphere solve, and probe solves in both
// sphere modes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "models/probe_model.h"
#include "models/sphere_model.h"
#include "numeric/vector3.h"
#include "support/poses.h"
#include "support/readings.h"

namespace {

using verrin::ArmPose;
using verrin::Vector3;

// Times a closed-form sphere fit and two iterative solves against one simulated truth shared by
// every benchmark here. The constants below are derived from truth and rely on being initialised
// after it, in the order written. Each solve loop first puts the model back to a displaced start,
// because a solve leaves its answer in the parameters.
const verrin_test::SimulationTruth truth;
const Vector3 centre = verrin_test::centreOf(truth.sphere);
const Vector3 probeOffset = verrin_test::centreOf(truth.probe);
const double sphereRadius = truth.sphere.r;
const double probeRadius = truth.probe.r;
constexpr double threshold = 1e-5;
constexpr std::uint32_t timeLimitMs = 60000;

// count touches of the simulator's spread layout, noise on X, Y and Z.
std::vector<ArmPose> touches(int count, double noise) {
    return verrin_test::posesOf(verrin_test::spreadReadings(truth, count, noise, 31));
}

// Parameters 0, 1 and 2 are X, Y and Z for the sphere and probe models alike, so one helper sets
// either start.
void setVector(verrin::LeastSquaresModel& model, const Vector3& v) {
    model.setParameter(0, v.x);
    model.setParameter(1, v.y);
    model.setParameter(2, v.z);
}

// Sets no starting centre and no sphere radius, unlike the iterative solve below.
void BM_FitSphereCentre(benchmark::State& state) {
    const std::vector<ArmPose> poses = touches(static_cast<int>(state.range(0)), 0.002);
    verrin::SphereModel sphere;
    sphere.setPoses(poses.data(), static_cast<int>(poses.size()));
    sphere.probeOffset = probeOffset;
    sphere.probeRadius = probeRadius;
    for (auto _ : state) {
        Vector3 fitted;
        benchmark::DoNotOptimize(sphere.fitSphereCentre(fitted));
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_FitSphereCentre)->Arg(500);

void BM_SolveSphere(benchmark::State& state) {
    const std::vector<ArmPose> poses = touches(static_cast<int>(state.range(0)), 0.002);
    verrin::SphereModel sphere;
    sphere.setPoses(poses.data(), static_cast<int>(poses.size()));
    sphere.probeOffset = probeOffset;
    sphere.sphereRadius = sphereRadius;
    sphere.probeRadius = probeRadius;
    for (auto _ : state) {
        // Starts about 2.7 from the true centre (the root of 4 + 2.25 + 1). Without this reset,
        // later iterations would start from the previous answer and need fewer passes.
        setVector(sphere, Vector3{centre.x + 2.0, centre.y - 1.5, centre.z + 1.0});
        verrin::HostSolveEnvironment environment(nullptr);
        benchmark::DoNotOptimize(sphere.solveSphere(environment, threshold, timeLimitMs));
    }
    state.counters["passes"] = sphere.lastPassCount();
}
BENCHMARK(BM_SolveSphere)->Arg(500)->Unit(benchmark::kMicrosecond);

// range(0): sphere mode (0 closed form, 1 iterative); range(1): poses.
void BM_SolveProbe(benchmark::State& state) {
    // Argument 1 is the pose count here, while the other two benchmarks have it as argument 0.
    const std::vector<ArmPose> poses = touches(static_cast<int>(state.range(1)), 0.002);
    verrin::ProbeModel probe;
    probe.setPoses(poses.data(), static_cast<int>(poses.size()));
    probe.sphereRadius = sphereRadius;
    probe.probeRadius = probeRadius;
    probe.sphereMode =
        state.range(0) == 0 ? verrin::SphereMode::ClosedForm : verrin::SphereMode::Iterative;
    double offsetError = 0.0;
    for (auto _ : state) {
        setVector(probe, Vector3{probeOffset.x + 0.6, probeOffset.y - 0.4, probeOffset.z + 0.5});
        // The nested sphere model keeps state between solves too, so its centre and probe offset
        // are reset along with the probe's own start, about 0.9 off.
        setVector(probe.sphere, Vector3{centre.x + 0.8, centre.y - 0.6, centre.z + 0.5});
        probe.sphere.probeOffset = Vector3{};
        verrin::HostSolveEnvironment environment(nullptr);
        benchmark::DoNotOptimize(probe.solveProbe(environment, threshold, timeLimitMs));
        // Parameter 2 is Z, so this reports the error of that one coordinate, from the last
        // iteration, as a check that the solve arrived.
        offsetError = std::fabs(probe.getParameter(2) - probeOffset.z);
    }
    state.counters["passes"] = probe.lastPassCount();
    state.counters["offsetZError"] = offsetError;
}
BENCHMARK(BM_SolveProbe)
    ->ArgNames({"mode", "poses"})
    ->Args({0, 60})
    ->Args({0, 500})
    ->Args({1, 60})
    ->Args({1, 500})
    ->Unit(benchmark::kMillisecond);

}  // namespace
