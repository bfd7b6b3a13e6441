// The pose conversion's sine and cosine: the library's correctly rounded pair
// against the C runtime's, on angles in degrees of the readings' range; the
// sine alone (the pose conversion asks for sine and cosine apart); and the
// phases an argument falls to when the quick one cannot decide: the
// double-word evaluation and, below it, the exact path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numeric/correctly_rounded_trig.h"
#include "numeric/trig/trig_arguments.h"

namespace {

std::vector<double> angles() {
    verrin_test::ArgumentStream stream(3);
    std::vector<double> x(4096);
    for (double& v : x)
        v = (stream.unit() * 1440.0 - 720.0) * verrin_test::ArgumentStream::radiansPerDegree;
    return x;
}

void BM_CorrectlyRoundedSinCos(benchmark::State& state) {
    const std::vector<double> x = angles();
    std::size_t i = 0;
    for (auto _ : state) {
        double s;
        double c;
        verrin::correctlyRoundedSinCos(x[i++ & 4095], s, c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CorrectlyRoundedSinCos);

void BM_CorrectlyRoundedSin(benchmark::State& state) {
    const std::vector<double> x = angles();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(verrin::correctlyRoundedSin(x[i++ & 4095]));
}
BENCHMARK(BM_CorrectlyRoundedSin);

void BM_DoubleWordSinCos(benchmark::State& state) {
    const std::vector<double> x = angles();
    std::size_t i = 0;
    for (auto _ : state) {
        double s;
        double c;
        verrin::trig_detail::withoutQuickPhase(x[i++ & 4095], s, c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_DoubleWordSinCos);

void BM_RuntimeSinCos(benchmark::State& state) {
    const std::vector<double> x = angles();
    std::size_t i = 0;
    for (auto _ : state) {
        const double v = x[i++ & 4095];
        benchmark::DoNotOptimize(std::sin(v));
        benchmark::DoNotOptimize(std::cos(v));
    }
}
BENCHMARK(BM_RuntimeSinCos);

void BM_ExactPathSin(benchmark::State& state) {
    const std::vector<double> x = angles();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(verrin::trig_detail::exactSin(x[i++ & 4095]));
}
BENCHMARK(BM_ExactPathSin);

}  // namespace
