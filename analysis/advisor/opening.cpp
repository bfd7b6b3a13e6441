#include "advisor/opening.h"

namespace verrin::advisor {

const std::array<OpeningTouch, openingCount>& openingSequence() {
    // Azimuths 0, 120 and 240 in the upper half and at the equator, 60, 180
    // and 300 lower down; leans of 0, 45 and 90 with the lean's direction and
    // the link's roll turned a quarter each time.
    static const std::array<OpeningTouch, openingCount> sequence = {{
        {60.0, 0.0, {0.0, 0.0, 0.0}},
        {10.0, 120.0, {90.0, 90.0, 0.0}},
        {10.0, 240.0, {45.0, 0.0, 90.0}},
        {-15.0, 60.0, {60.0, 0.0, -90.0}},
        {30.0, 180.0, {90.0, 270.0, 180.0}},
        {75.0, 270.0, {60.0, 90.0, 90.0}},
        {-10.0, 300.0, {30.0, 180.0, 180.0}},
    }};
    return sequence;
}

}  // namespace verrin::advisor
