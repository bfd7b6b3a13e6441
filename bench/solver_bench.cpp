// One Gauss-Newton solve of a three-parameter model over 500 observations.
#include <benchmark/benchmark.h>

#include <cmath>

#include "models/host_environment.h"
#include "numeric/least_squares_model.h"

namespace {

// Points on a sphere of radius 25 about (10, -20, 30): the residual of each is
// its distance from the parameter centre less the radius.
class CentreModel : public verrin::LeastSquaresModel {
public:
    static constexpr int count = 500;
    CentreModel() {
        setComponentsPerObservation(1);
        allocateParameters(3);
        setAdjustMask(7);
        setObservationCount(count);
        for (int i = 0; i < count; ++i) {
            const double t = 0.37 * i;
            const double u = 0.11 * i;
            x_[i] = 10.0 + 25.0 * std::cos(t) * std::sin(u);
            y_[i] = -20.0 + 25.0 * std::sin(t) * std::sin(u);
            z_[i] = 30.0 + 25.0 * std::cos(u);
        }
    }
    double residual(int o, int) override {
        const double dx = x_[o] - getParameter(0);
        const double dy = y_[o] - getParameter(1);
        const double dz = z_[o] - getParameter(2);
        return std::sqrt(dx * dx + dy * dy + dz * dz) - 25.0;
    }

private:
    double x_[count], y_[count], z_[count];
};

void BM_SolveThreeParameters500(benchmark::State& state) {
    CentreModel model;
    verrin::HostSolveEnvironment environment(nullptr);
    for (auto _ : state) {
        model.setParameter(0, 9.0);
        model.setParameter(1, -18.5);
        model.setParameter(2, 31.0);
        benchmark::DoNotOptimize(model.solve(environment, nullptr, 1e-9, 5000).result());
    }
    state.counters["passes"] = model.lastPassCount();
}
BENCHMARK(BM_SolveThreeParameters500);

}  // namespace
