// The random numbers of the simulators and of the pivot's RANSAC, repeatable
// on every platform: SplitMix64 integers, uniform doubles from their top 53
// bits and Gaussians by Box-Muller. A fixed seed gives the same recording, and
// the same readings kept by RANSAC, on Linux and on Windows.
#pragma once

#include <cstdint>

namespace verrin::tools {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform();  // [0, 1)
    double uniform(double low, double high);
    double gaussian(double sigma);  // mean 0

private:
    std::uint64_t state_;
};

}  // namespace verrin::tools
