// Vectors and poses of the arm's last link, and the small operations the
// models evaluate in their innermost loops. The operations are inline so that
// the compiler sees through them; their arithmetic is exactly as written.
#pragma once

#include <cmath>

namespace verrin {

struct Vector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Translation of the last link, then its rotation R stored column by column:
// rotation[3 * column + row] is R[row][column].
struct ArmPose {
    Vector3 translation;
    double rotation[9] = {};
};
static_assert(sizeof(ArmPose) == 96, "a pose is twelve doubles");

// addVectors, subtractVectors and rotateVector each return their own static
// result buffer, overwritten by the next call of the same operation: use the
// result at once or copy it. Not for use on two threads at once.
inline const Vector3& addVectors(const Vector3& a, const Vector3& b) {
    static Vector3 result;
    result.x = a.x + b.x;
    result.y = a.y + b.y;
    result.z = a.z + b.z;
    return result;
}

inline const Vector3& subtractVectors(const Vector3& a, const Vector3& b) {
    static Vector3 result;
    result.x = a.x - b.x;
    result.y = a.y - b.y;
    result.z = a.z - b.z;
    return result;
}

inline const Vector3& rotateVector(const double rotation[9], const Vector3& v) {
    static Vector3 result;
    // Each sum starts at 0.0 on purpose: 0.0 + (-0.0) is +0.0, so a product
    // of -0.0 never shows through.
    const double x = 0.0 + rotation[0] * v.x + rotation[3] * v.y + rotation[6] * v.z;
    const double y = 0.0 + rotation[1] * v.x + rotation[4] * v.y + rotation[7] * v.z;
    const double z = 0.0 + rotation[2] * v.x + rotation[5] * v.y + rotation[8] * v.z;
    result.x = x;
    result.y = y;
    result.z = z;
    return result;
}

// Starts at 0.0 like rotateVector's sums.
inline double dotProduct(const Vector3& a, const Vector3& b) {
    return 0.0 + a.x * b.x + a.y * b.y + a.z * b.z;
}

// |point - (cx, cy, cz)| - radii: the arithmetic of subtractVectors, then
// dotProduct of the difference with itself, its square root, less radii.
inline double distanceLessRadii(const Vector3& point, double cx, double cy, double cz,
                                double radii) {
    const double dx = point.x - cx;
    const double dy = point.y - cy;
    const double dz = point.z - cz;
    return std::sqrt(0.0 + dx * dx + dy * dy + dz * dz) - radii;
}

// z-x-z Euler angles in degrees: R = Rz(first) * Rx(second) * Rz(third).
void eulerToRotation(double first, double second, double third, double rotation[9]);

// The probe-ball centre of a pose: translation + R * offset.
inline Vector3 tipPosition(const ArmPose& pose, const Vector3& offset) {
    const Vector3& rotated = rotateVector(pose.rotation, offset);
    return addVectors(rotated, pose.translation);
}

}  // namespace verrin
