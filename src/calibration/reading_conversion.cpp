#include "calibration/reading_conversion.h"

#include <cstring>

namespace verrin {

int posesFromList(const ReadingNode* first, ArmPose* poses, int capacity) {
    if (capacity < 1) return 0;
    std::memset(static_cast<void*>(poses), 0, static_cast<std::size_t>(capacity) * sizeof(ArmPose));
    int count = 0;
    for (const ReadingNode* node = first; node != nullptr && count < capacity; node = node->next) {
        ArmPose& pose = poses[count];
        pose.translation = Vector3{static_cast<double>(node->x), static_cast<double>(node->y),
                                   static_cast<double>(node->z)};
        eulerToRotation(static_cast<double>(node->angle1), static_cast<double>(node->angle2),
                        static_cast<double>(node->angle3), pose.rotation);
        ++count;
    }
    return count;
}

int posesFromArray(const ReadingRecord* records, ArmPose* poses, int count) {
    if (count < 1) return 0;
    std::memset(static_cast<void*>(poses), 0, static_cast<std::size_t>(count) * sizeof(ArmPose));
    for (int i = 0; i < count; ++i) {
        const ReadingRecord& record = records[i];
        poses[i].translation = Vector3{record.x, record.y, record.z};
        eulerToRotation(record.angle1, record.angle2, record.angle3, poses[i].rotation);
    }
    return count;
}

}  // namespace verrin
