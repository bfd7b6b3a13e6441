#pragma once

#include "numeric/vector3.h"

namespace verrin {

// What a closed-form sphere fit reports.
struct SphereFitResult {
    Vector3 centre;
    double radius = 0.0;    // fitted radius corrected by the probe radius
    double maxError = 0.0;  // largest |distance - fitted radius| of a fitted point
    double minError = 0.0;  // smallest such deviation
};

}  // namespace verrin
