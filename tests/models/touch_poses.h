// Arm poses of a probe touching a reference sphere, made from a known probe
// offset and sphere centre.
#pragma once

#include <cmath>
#include <vector>

#include "numeric/vector3.h"

namespace verrin_test {

struct TouchScene {
    verrin::Vector3 centre{250.0, -120.0, 310.0};
    verrin::Vector3 probeOffset{0.0, 0.0, 150.0};
    double sphereRadius = 6.35;
    double probeRadius = 1.5;

    double touchDistance() const { return sphereRadius + probeRadius; }
};

// The pose with the given z-x-z angles whose probe-ball centre is point.
inline verrin::ArmPose poseAt(const verrin::Vector3& point, const verrin::Vector3& probeOffset,
                              double first, double second, double third) {
    verrin::ArmPose pose;
    verrin::eulerToRotation(first, second, third, pose.rotation);
    const verrin::Vector3& r = verrin::rotateVector(pose.rotation, probeOffset);
    pose.translation = verrin::Vector3{point.x - r.x, point.y - r.y, point.z - r.z};
    return pose;
}

// The probe-ball centre of touch i of count: spread over the sphere from its
// top down to a little below its equator, at distance distance + noise from
// the centre; the angles vary from touch to touch.
inline verrin::Vector3 touchPoint(const TouchScene& scene, int i, int count, double extra = 0.0) {
    const double z = 1.0 - 1.3 * (i + 0.5) / count;
    const double ring = std::sqrt(1.0 - z * z);
    const double phi = 2.399963229728653 * i;
    const double d = scene.touchDistance() + extra;
    return {scene.centre.x + d * ring * std::cos(phi), scene.centre.y + d * ring * std::sin(phi),
            scene.centre.z + d * z};
}

inline std::vector<verrin::ArmPose> touchPoses(const TouchScene& scene, int count,
                                               double noise = 0.0) {
    std::vector<verrin::ArmPose> poses;
    for (int i = 0; i < count; ++i) {
        // A fixed, sign-changing sequence in [-1, 1] for the noise.
        const double wobble = std::sin(12.9898 * (i + 1));
        poses.push_back(poseAt(touchPoint(scene, i, count, noise * wobble), scene.probeOffset,
                               std::fmod(37.0 * i, 360.0), 15.0 + std::fmod(11.0 * i, 70.0),
                               std::fmod(53.0 * i + 20.0, 360.0)));
    }
    return poses;
}

}  // namespace verrin_test
