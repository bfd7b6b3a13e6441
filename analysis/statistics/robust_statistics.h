// Robust statistics of a sample: the median and the median absolute deviation,
// shared by the calibration check, the cone-seat solves and the hosts' residual
// report so that all of them name the same reading as typical.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace verrin::statistics {

// Scales the median absolute deviation to the standard deviation of a normal
// distribution.
inline constexpr double madToSigma = 1.4826;

// The middle value, or the mean of the two middle ones; NaN for no values.
inline double sampleMedian(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half),
                     values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1) return upper;
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
    return 0.5 * (lower + upper);
}

// The median of |v - centre|; NaN for no values.
inline double medianAbsoluteDeviation(const std::vector<double>& values, double centre) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - centre));
    return sampleMedian(std::move(deviations));
}

}  // namespace verrin::statistics
