// What a calibrate export hands over to be calibrated: the readings, as a
// list or an array, and the start values and radii of probe and sphere.
#pragma once

#include "verrin/verrin.h"

namespace verrin {

struct CalibrationInput {
    const ReadingNode* readingList = nullptr;  // taken when not null
    const ReadingRecord* readingArray = nullptr;
    int readingCount = 0;
    BallValues probe = {};
    BallValues sphere = {};
};

}  // namespace verrin
