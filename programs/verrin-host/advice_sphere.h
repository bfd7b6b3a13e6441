// What the advised-touch window draws and says, free of Windows: the sphere's
// cells on the two halves of the main dialog's picture (Lambert's projection
// of plots/coverage_plot.h), each pixel of a disc given the cell whose centre
// is nearest, and a touch direction and attitude in an operator's words.
//
// Frame of the sphere as the simulated arm has it: X to the right, Y to the
// back (away from the operator), Z up.
#pragma once

#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "plots/coverage_plot.h"

namespace verrin::host {

// The colours of the advised-touch picture, 0xRRGGBB: a cell with one touch,
// with two or more, one within reach and not yet touched, one out of reach;
// the touch to take next and the other suggestions.
inline constexpr unsigned touchedOnceColour = 0x9ed99eu;
inline constexpr unsigned touchedMoreColour = 0x3fa34du;
inline constexpr unsigned openCellColour = 0xf4f4f4u;
inline constexpr unsigned outOfReachColour = 0xb4b4b4u;
inline constexpr unsigned cellEdgeColour = 0x8c8c8cu;
inline constexpr unsigned nextTouchColour = 0xd62728u;
inline constexpr unsigned otherTouchColour = 0xff8c00u;

// The direction a point of a half's disc shows: the inverse of
// tools::projectOnto. x, y: on the disc, the equator at radius 1; a point
// beyond the rim is taken on the rim.
tools::Vec3 directionOnDisc(tools::Half half, double x, double y);

// The index of the centre nearest to direction (largest dot product; the
// first of equals), -1 when there are none.
int nearestCell(const std::vector<tools::Vec3>& centres, const tools::Vec3& direction);

// The cell shown by each pixel of a disc of radius pixels, row by row from
// the top, (2 radius + 1) pixels a side; -1 outside the disc.
std::vector<int> discCells(tools::Half half, int radius, const std::vector<tools::Vec3>& centres);

// A direction from the sphere centre in words: "the top", "the bottom", or
// how far above or below the equator and towards which side, e.g. "30
// degrees above the equator, to the back right".
std::string describeDirection(const tools::Vec3& direction);

// The probe's attitude for a touch: "square to the surface" or "leaning 20
// degrees from square", with its roll about its own axis.
std::string describeAttitude(double leanDegrees, double rollDegrees);

}  // namespace verrin::host
