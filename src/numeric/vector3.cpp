#include "numeric/vector3.h"

#include <cmath>

namespace verrin {

namespace {
constexpr double radiansPerDegree = 0.017453292519943295;
}

const Vector3& addVectors(const Vector3& a, const Vector3& b) {
    static Vector3 result;
    result.x = a.x + b.x;
    result.y = a.y + b.y;
    result.z = a.z + b.z;
    return result;
}

const Vector3& subtractVectors(const Vector3& a, const Vector3& b) {
    static Vector3 result;
    result.x = a.x - b.x;
    result.y = a.y - b.y;
    result.z = a.z - b.z;
    return result;
}

const Vector3& rotateVector(const double rotation[9], const Vector3& v) {
    static Vector3 result;
    const double x = 0.0 + rotation[0] * v.x + rotation[3] * v.y + rotation[6] * v.z;
    const double y = 0.0 + rotation[1] * v.x + rotation[4] * v.y + rotation[7] * v.z;
    const double z = 0.0 + rotation[2] * v.x + rotation[5] * v.y + rotation[8] * v.z;
    result.x = x;
    result.y = y;
    result.z = z;
    return result;
}

double dotProduct(const Vector3& a, const Vector3& b) {
    return 0.0 + a.x * b.x + a.y * b.y + a.z * b.z;
}

void eulerToRotation(double first, double second, double third, double rotation[9]) {
    const double a = first * radiansPerDegree;
    const double b = second * radiansPerDegree;
    const double c = third * radiansPerDegree;
    const double cA = std::cos(a);
    const double sA = std::sin(a);
    const double cB = std::cos(b);
    const double sB = std::sin(b);
    const double cC = std::cos(c);
    const double sC = std::sin(c);
    rotation[0] = cA * cC - sA * cB * sC;
    rotation[1] = sA * cC + cA * cB * sC;
    rotation[2] = sB * sC;
    rotation[3] = -cA * sC - sA * cB * cC;
    rotation[4] = cA * cB * cC - sA * sC;
    rotation[5] = sB * cC;
    rotation[6] = sA * sB;
    rotation[7] = -cA * sB;
    rotation[8] = cB;
}

Vector3 tipPosition(const ArmPose& pose, const Vector3& offset) {
    const Vector3& rotated = rotateVector(pose.rotation, offset);
    return addVectors(rotated, pose.translation);
}

}  // namespace verrin
