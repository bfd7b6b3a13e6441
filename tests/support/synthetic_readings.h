// Arm readings of touches on a reference sphere, made from a known probe
// offset and sphere centre, for tests that calibrate and compare.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "verrin/verrin.h"

namespace verrin_test {

// The known answer that makeReadings() works back from. Probe offset, sphere centre and both radii
// share one length unit. With these defaults a touch puts the tip centre 6.35 + 1.5 = 7.85 from
// the sphere centre.
struct Truth {
    double probe[3] = {0.0, 0.0, 150.0};
    double probeRadius = 1.5;
    double sphere[3] = {300.0, -120.0, 45.0};
    double sphereRadius = 6.35;
};

// Small deterministic generator, the same on every platform.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    // Takes the top 24 bits plus a half over 2^24, so the result lies strictly between 0 and 1.
    // gaussian() needs that, since the logarithm of 0 would be infinite.
    double uniform() {
        state_ = state_ * 1664525u + 1013904223u;
        return (static_cast<double>(state_ >> 8) + 0.5) / 16777216.0;
    }
    // Box-Muller, keeping the cosine half only. The two draws are separate statements so that
    // their order, and with it the sequence, is fixed.
    double gaussian() {
        const double u = uniform();
        const double v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint32_t state_;
};

// R = Rz(a) Rx(b) Rz(c), row-major here.
inline void rotationOf(double a, double b, double c, double r[3][3]) {
    const double k = 0.017453292519943295;
    const double cA = std::cos(a * k), sA = std::sin(a * k);
    const double cB = std::cos(b * k), sB = std::sin(b * k);
    const double cC = std::cos(c * k), sC = std::sin(c * k);
    r[0][0] = cA * cC - sA * cB * sC;
    r[1][0] = sA * cC + cA * cB * sC;
    r[2][0] = sB * sC;
    r[0][1] = -cA * sC - sA * cB * cC;
    r[1][1] = cA * cB * cC - sA * sC;
    r[2][1] = sB * cC;
    r[0][2] = sA * sB;
    r[1][2] = -cA * sB;
    r[2][2] = cB;
}

// count readings over the upper hemisphere and around the equator, each with
// its own orientation; positionNoise is the standard deviation added to X, Y, Z.
inline std::vector<ReadingRecord> makeReadings(const Truth& truth, int count,
                                               double positionNoise = 0.0, std::uint32_t seed = 1) {
    Noise noise(seed);
    std::vector<ReadingRecord> readings;
    // Distance between the two ball centres at contact.
    const double reach = truth.sphereRadius + truth.probeRadius;
    for (int i = 0; i < count; ++i) {
        // Steps by the golden angle, so successive touches spread round the sphere without lining
        // up.
        const double azimuth = 0.017453292519943295 * (137.50776405 * i);
        // From -10 up to, but not reaching, 85 degrees. The factor 7 shuffles the heights: for
        // count 10, i = 3 gives 21 % 10 = 1, so -0.5 degrees.
        const double elevation = 0.017453292519943295 * (-10.0 + 95.0 * ((i * 7) % count) / count);
        const double n[3] = {std::cos(elevation) * std::cos(azimuth),
                             std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
        const double a1 = std::fmod(41.0 * i, 360.0) - 180.0;
        // Stays in 15 to 165 degrees, away from 0 and 180, where the first and third rotations
        // turn about the same axis.
        const double a2 = 15.0 + std::fmod(23.0 * i, 150.0);
        const double a3 = std::fmod(67.0 * i + 11.0, 360.0);
        double r[3][3];
        rotationOf(a1, a2, a3, r);
        double position[3];
        for (int k = 0; k < 3; ++k) {
            const double tip = truth.sphere[k] + reach * n[k];
            // Solves tip = position + R * probe for the position, so without noise the readings
            // fit the truth to rounding.
            position[k] = tip - (r[k][0] * truth.probe[0] + r[k][1] * truth.probe[1] +
                                 r[k][2] * truth.probe[2]);
            if (positionNoise > 0.0) position[k] += positionNoise * noise.gaussian();
        }
        readings.push_back(ReadingRecord{position[0], position[1], position[2], a1, a2, a3});
    }
    return readings;
}

// The same readings as a linked list of single-precision nodes.
inline std::vector<ReadingNode> asList(const std::vector<ReadingRecord>& records) {
    // Sized once, before any link is set: a later reallocation, or a copy of the vector, would
    // leave next pointing into the old storage.
    std::vector<ReadingNode> nodes(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ReadingRecord& r = records[i];
        nodes[i] = ReadingNode{static_cast<float>(r.x),
                               static_cast<float>(r.y),
                               static_cast<float>(r.z),
                               static_cast<float>(r.angle1),
                               static_cast<float>(r.angle2),
                               static_cast<float>(r.angle3),
                               0u,
                               nullptr};
    }
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty list. The last
    // node keeps its null next.
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    return nodes;
}

// A start deliberately off the truth, by about 3.9 in length, with the radius exact.
inline BallValues startProbe(const Truth& truth) {
    return BallValues{truth.probe[0] + 2.0, truth.probe[1] - 1.5, truth.probe[2] + 3.0,
                      truth.probeRadius};
}

inline BallValues startSphere(const Truth& truth) {
    return BallValues{truth.sphere[0] - 2.5, truth.sphere[1] + 1.0, truth.sphere[2] + 2.0,
                      truth.sphereRadius};
}

}  // namespace verrin_test
