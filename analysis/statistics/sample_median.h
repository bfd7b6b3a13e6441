// The median of a sample, shared by the calibration check and the tools'
// residual report so that both name the same reading as typical.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace verrin::check {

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

}  // namespace verrin::check
