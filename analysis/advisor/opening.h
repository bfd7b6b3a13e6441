// The touches the advisor asks for before it has an estimate: seven, spread
// over the upper half, round the equator and into the lower band, leaning and
// rolled in turn, so that they fix all six unknowns (the offset needs the
// link turned, the centre touches from several sides).
#pragma once

#include <array>

#include "advisor/attitude.h"
#include "verrin/verrin_analysis.h"

namespace verrin::advisor {

struct OpeningTouch {
    double latitude;  // degrees above the stem's equator
    double azimuth;   // degrees about the stem's axis from the frame's first axis
    Attitude attitude;
};

inline constexpr int openingCount = VERRIN_ADVISOR_OPENING_COUNT;

// The nominal sequence, before the reach limits are applied.
const std::array<OpeningTouch, openingCount>& openingSequence();

}  // namespace verrin::advisor
