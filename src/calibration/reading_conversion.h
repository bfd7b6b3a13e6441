// The host's readings as poses: translation from the reading's position, the
// rotation from its three z-x-z angles. Single-precision readings widen exactly.
#pragma once

#include "numeric/vector3.h"
#include "verrin/verrin.h"

namespace verrin {

// Each zeroes poses[0 .. capacity or count) and returns the number of poses
// written: up to capacity nodes of the list, or the count records of the
// array (none for a count below 1).
int posesFromList(const ReadingNode* first, ArmPose* poses, int capacity);
int posesFromArray(const ReadingRecord* records, ArmPose* poses, int count);

}  // namespace verrin
