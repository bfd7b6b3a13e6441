/*
 * Steps a 64-bit state by a constant and scrambles a copy of it; the doubles draw on that, so the
 * order of calls matters.
 */
#include "statistics/random.h"

#include <cmath>

namespace verrin::tools {

namespace {

constexpr double pi = 3.141592653589793;

}  // namespace

std::uint64_t Random::next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// 53 bits convert to a double exactly, so the largest result is 1 - 2^-53.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Random::uniform(double low, double high) { return low + (high - low) * uniform(); }

double Random::gaussian(double sigma) {
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
}

}  // namespace verrin::tools
