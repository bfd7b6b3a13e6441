// A run over the random arguments: the digest of every (sin, cos) a function
// gives, in the order ArgumentStream draws them.
#pragma once

#include <cstdint>

#include "numeric/trig/trig_arguments.h"

namespace verrin_test {

inline constexpr std::uint64_t defaultRandomSeed = 20261225;
inline constexpr std::uint64_t defaultRandomCount = 300000;

struct RandomRun {
    std::uint64_t digest;
};

template <typename SinCos>
RandomRun randomRunOf(std::uint64_t seed, std::uint64_t count, SinCos sinCos) {
    ArgumentStream stream(seed);
    ResultDigest digest;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double x = stream.argument(i);
        double s;
        double c;
        sinCos(x, s, c);
        digest.add(s);
        digest.add(c);
    }
    return {digest.value()};
}

}  // namespace verrin_test
