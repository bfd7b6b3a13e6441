// Small vector and rotation helpers for hosts: the host-side twin of the
// library's pose arithmetic, used to simulate readings and to report the
// residual of each reading after a calibration.
#pragma once

#include <cmath>

#include "verrin/verrin.h"

namespace verrin::tools {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 v) { return std::sqrt(dot(v, v)); }
inline Vec3 normalized(Vec3 v) { return (1.0 / length(v)) * v; }

// A 3x3 rotation, m[row][column].
struct Rotation {
    double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
};

Vec3 operator*(const Rotation& r, Vec3 v);
Rotation operator*(const Rotation& a, const Rotation& b);
Rotation transposed(const Rotation& r);

// The rotation of a reading: R = Rz(first) * Rx(second) * Rz(third), angles in
// degrees, as the library builds it.
Rotation rotationFromAngles(double first, double second, double third);

// The three z-x-z angles in degrees of a rotation; the second is in [0, 180].
// When the second is 0 or 180 only the sum (or difference) of the other two is
// defined, and the third is returned as 0.
struct EulerAngles {
    double first = 0.0;
    double second = 0.0;
    double third = 0.0;
};
EulerAngles anglesFromRotation(const Rotation& r);

// The probe-ball centre of a reading for a probe offset: position + R * offset.
Vec3 ballCentre(const ReadingRecord& reading, Vec3 probeOffset);

inline Vec3 position(const ReadingRecord& r) { return {r.x, r.y, r.z}; }
inline Vec3 centre(const BallValues& b) { return {b.x, b.y, b.z}; }

}  // namespace verrin::tools
