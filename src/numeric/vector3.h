// Vectors and poses of the arm's last link, and the small operations the
// models evaluate in their innermost loops.
#pragma once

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
const Vector3& addVectors(const Vector3& a, const Vector3& b);
const Vector3& subtractVectors(const Vector3& a, const Vector3& b);
const Vector3& rotateVector(const double rotation[9], const Vector3& v);
double dotProduct(const Vector3& a, const Vector3& b);

// z-x-z Euler angles in degrees: R = Rz(first) * Rx(second) * Rz(third).
void eulerToRotation(double first, double second, double third, double rotation[9]);

// The probe-ball centre of a pose: translation + R * offset.
Vector3 tipPosition(const ArmPose& pose, const Vector3& offset);

}  // namespace verrin
