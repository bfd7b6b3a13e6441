// Readings as the library's poses, made by its own reading conversion
// (src/calibration), for the tests of its internals.
#pragma once

#include <vector>

#include "calibration/reading_conversion.h"
#include "numeric/vector3.h"
#include "verrin/verrin.h"

namespace verrin_test {

inline std::vector<verrin::ArmPose> posesOf(const std::vector<ReadingRecord>& records) {
    std::vector<verrin::ArmPose> poses(records.size());
    verrin::posesFromArray(records.data(), poses.data(), static_cast<int>(records.size()));
    return poses;
}

inline verrin::Vector3 centreOf(const BallValues& ball) { return {ball.x, ball.y, ball.z}; }

// The pose of a reading with all angles 0 (the identity) whose probe-ball
// centre, for the given offset, is ball: for hand-placed touches.
inline verrin::ArmPose poseWithBallAt(const verrin::Vector3& ball, const verrin::Vector3& offset) {
    const ReadingRecord reading{
        ball.x - offset.x, ball.y - offset.y, ball.z - offset.z, 0.0, 0.0, 0.0};
    return posesOf({reading}).front();
}

}  // namespace verrin_test
