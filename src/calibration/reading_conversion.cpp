#include "calibration/reading_conversion.h"

#include <cstring>

namespace verrin {
namespace {

// eulerToRotation, with the rotation of angles equal bit for bit to the
// previous reading's copied rather than worked out again: the correctly
// rounded sine and cosine cost some microseconds a reading, and a host may
// send hundreds of readings all alike (an arm that did not move, a buffer
// never filled).
class RotationOfAngles {
public:
    void of(double angle1, double angle2, double angle3, double rotation[9]) {
        const double angles[3] = {angle1, angle2, angle3};
        if (previous_ != nullptr && std::memcmp(angles, previousAngles_, sizeof angles) == 0) {
            std::memcpy(rotation, previous_, 9 * sizeof(double));
        } else {
            eulerToRotation(angle1, angle2, angle3, rotation);
            std::memcpy(previousAngles_, angles, sizeof angles);
        }
        previous_ = rotation;
    }

private:
    double previousAngles_[3] = {};
    const double* previous_ = nullptr;  // the rotation of previousAngles_
};

}  // namespace

int posesFromList(const ReadingNode* first, ArmPose* poses, int capacity) {
    if (capacity < 1) return 0;
    std::memset(static_cast<void*>(poses), 0, static_cast<std::size_t>(capacity) * sizeof(ArmPose));
    int count = 0;
    RotationOfAngles rotations;
    for (const ReadingNode* node = first; node != nullptr && count < capacity; node = node->next) {
        ArmPose& pose = poses[count];
        pose.translation = Vector3{static_cast<double>(node->x), static_cast<double>(node->y),
                                   static_cast<double>(node->z)};
        rotations.of(static_cast<double>(node->angle1), static_cast<double>(node->angle2),
                     static_cast<double>(node->angle3), pose.rotation);
        ++count;
    }
    return count;
}

int posesFromArray(const ReadingRecord* records, ArmPose* poses, int count) {
    if (count < 1) return 0;
    std::memset(static_cast<void*>(poses), 0, static_cast<std::size_t>(count) * sizeof(ArmPose));
    RotationOfAngles rotations;
    for (int i = 0; i < count; ++i) {
        const ReadingRecord& record = records[i];
        poses[i].translation = Vector3{record.x, record.y, record.z};
        rotations.of(record.angle1, record.angle2, record.angle3, poses[i].rotation);
    }
    return count;
}

}  // namespace verrin
