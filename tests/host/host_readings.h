// Readings of probe touches on a reference sphere, made the way a host would
// record them from a known probe offset and sphere centre.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "verrin/verrin.h"

namespace verrin_host {

inline constexpr double kDegree = 0.017453292519943295;

struct Geometry {
    double probe[3] = {0.0, 0.0, 150.0};
    double probeRadius = 1.5;
    double sphere[3] = {300.0, -120.0, 45.0};
    double sphereRadius = 6.35;
};

// Deterministic, so a calibration of the same readings can be repeated bit
// for bit.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    double uniform() {
        state_ = state_ * 1664525u + 1013904223u;
        return (static_cast<double>(state_ >> 8) + 0.5) / 16777216.0;
    }
    double gaussian() {
        const double u = uniform();
        const double v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint32_t state_;
};

// R = Rz(a1) Rx(a2) Rz(a3), angles in degrees; r[row][column].
inline void zxzRotation(double a1, double a2, double a3, double r[3][3]) {
    const double c1 = std::cos(a1 * kDegree), s1 = std::sin(a1 * kDegree);
    const double c2 = std::cos(a2 * kDegree), s2 = std::sin(a2 * kDegree);
    const double c3 = std::cos(a3 * kDegree), s3 = std::sin(a3 * kDegree);
    r[0][0] = c1 * c3 - s1 * c2 * s3;
    r[0][1] = -c1 * s3 - s1 * c2 * c3;
    r[0][2] = s1 * s2;
    r[1][0] = s1 * c3 + c1 * c2 * s3;
    r[1][1] = c1 * c2 * c3 - s1 * s3;
    r[1][2] = -c1 * s2;
    r[2][0] = s2 * s3;
    r[2][1] = s2 * c3;
    r[2][2] = c2;
}

// count touches spread over the upper hemisphere, a fifth of them around the
// equator, each from its own orientation of the last link. noise is the
// standard deviation added to each position coordinate.
inline std::vector<ReadingRecord> makeReadings(const Geometry& geometry, int count,
                                               double noise = 0.0, std::uint32_t seed = 7) {
    Noise random(seed);
    std::vector<ReadingRecord> readings;
    const double reach = geometry.sphereRadius + geometry.probeRadius;
    for (int i = 0; i < count; ++i) {
        const double azimuth = 137.50776405 * i * kDegree;
        const double elevation =
            (i % 5 == 0 ? 2.0 * ((i / 5) % 3) - 2.0 : 5.0 + 80.0 * ((i * 37) % count) / count) *
            kDegree;
        const double direction[3] = {std::cos(elevation) * std::cos(azimuth),
                                     std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
        const double a1 = std::fmod(53.0 * i + 17.0, 360.0) - 180.0;
        const double a2 = 20.0 + std::fmod(29.0 * i, 140.0);
        const double a3 = std::fmod(71.0 * i + 5.0, 360.0);
        double r[3][3];
        zxzRotation(a1, a2, a3, r);
        double position[3];
        for (int k = 0; k < 3; ++k) {
            const double tip = geometry.sphere[k] + reach * direction[k];
            position[k] = tip - (r[k][0] * geometry.probe[0] + r[k][1] * geometry.probe[1] +
                                 r[k][2] * geometry.probe[2]);
            if (noise > 0.0) position[k] += noise * random.gaussian();
        }
        readings.push_back(ReadingRecord{position[0], position[1], position[2], a1, a2, a3});
    }
    return readings;
}

// The readings rounded to single precision, as list nodes linked in order.
inline std::vector<ReadingNode> asNodes(const std::vector<ReadingRecord>& records) {
    std::vector<ReadingNode> nodes(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ReadingRecord& r = records[i];
        nodes[i] = ReadingNode{static_cast<float>(r.x),
                               static_cast<float>(r.y),
                               static_cast<float>(r.z),
                               static_cast<float>(r.angle1),
                               static_cast<float>(r.angle2),
                               static_cast<float>(r.angle3),
                               0xC0FFEEu + static_cast<std::uint32_t>(i),
                               nullptr};
    }
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    return nodes;
}

// The nodes' values widened back to double, as an array.
inline std::vector<ReadingRecord> widened(const std::vector<ReadingNode>& nodes) {
    std::vector<ReadingRecord> records;
    for (const ReadingNode& n : nodes) {
        records.push_back(ReadingRecord{n.x, n.y, n.z, n.angle1, n.angle2, n.angle3});
    }
    return records;
}

// Starting values a few millimetres off the truth.
inline BallValues startProbe(const Geometry& geometry) {
    return BallValues{geometry.probe[0] + 2.0, geometry.probe[1] - 1.5, geometry.probe[2] + 3.0,
                      geometry.probeRadius};
}

inline BallValues startSphere(const Geometry& geometry) {
    return BallValues{geometry.sphere[0] - 2.5, geometry.sphere[1] + 1.0, geometry.sphere[2] + 2.0,
                      geometry.sphereRadius};
}

}  // namespace verrin_host
