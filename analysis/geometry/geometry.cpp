/*
 * Builds the rotation matrix of a reading from its three angles in degrees, takes the angles back
 * out of a matrix, and applies rotations to vectors and to each other. Matrices act on column
 * vectors, so in a product a * b the right-hand one acts first. ballCentre chains the pieces:
 * angles to matrix, matrix times probe offset, plus the reading's position. The functions share no
 * state.
 */
#include "geometry/geometry.h"

namespace verrin::tools {

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

}  // namespace

Vec3 operator*(const Rotation& r, Vec3 v) {
    return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
            r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
            r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

Rotation operator*(const Rotation& a, const Rotation& b) {
    Rotation product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return product;
}

Rotation transposed(const Rotation& r) {
    Rotation t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t.m[i][j] = r.m[j][i];
    }
    return t;
}

Rotation rotationFromAngles(double first, double second, double third) {
    const double cA = std::cos(first * radiansPerDegree);
    const double sA = std::sin(first * radiansPerDegree);
    const double cB = std::cos(second * radiansPerDegree);
    const double sB = std::sin(second * radiansPerDegree);
    const double cC = std::cos(third * radiansPerDegree);
    const double sC = std::sin(third * radiansPerDegree);
    Rotation r;
    r.m[0][0] = cA * cC - sA * cB * sC;
    r.m[1][0] = sA * cC + cA * cB * sC;
    r.m[2][0] = sB * sC;
    r.m[0][1] = -cA * sC - sA * cB * cC;
    r.m[1][1] = cA * cB * cC - sA * sC;
    r.m[2][1] = sB * cC;
    r.m[0][2] = sA * sB;
    r.m[1][2] = -cA * sB;
    r.m[2][2] = cB;
    return r;
}

EulerAngles anglesFromRotation(const Rotation& r) {
    // Third column (sA sB, -cA sB, cB), third row (sB sC, sB cC, cB). atan2
    // keeps the second angle accurate near 0 and 180, where acos would not.
    const double sB = std::hypot(r.m[0][2], r.m[1][2]);
    EulerAngles angles;
    angles.second = std::atan2(sB, r.m[2][2]) * degreesPerRadian;
    // Both atan2 arguments below carry the factor sB, which is positive here and cancels, so each
    // angle lands in its right quadrant. At sB = 0 both would vanish and the angle would be lost.
    if (sB > 1e-12) {
        angles.first = std::atan2(r.m[0][2], -r.m[1][2]) * degreesPerRadian;
        angles.third = std::atan2(r.m[2][0], r.m[2][1]) * degreesPerRadian;
    } else {
        // Gimbal lock: the top-left block is a rotation by first +- third.
        angles.first = std::atan2(r.m[1][0], r.m[0][0]) * degreesPerRadian;
        // With third at 0, first carries the whole turn: 30 and 20 come back as 50 and 0 when
        // second is 0, and as 10 and 0 when it is 180.
        angles.third = 0.0;
    }
    return angles;
}

Vec3 ballCentre(const ReadingRecord& reading, Vec3 probeOffset) {
    const Rotation r = rotationFromAngles(reading.angle1, reading.angle2, reading.angle3);
    return position(reading) + r * probeOffset;
}

}  // namespace verrin::tools
