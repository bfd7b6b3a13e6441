// The cells of the sphere the advisor keeps its mask in: the 20 faces of an
// icosahedron, each split into 4 by the midpoints of its edges, projected onto
// the unit sphere. 80 cells of nearly equal area (the corner cells are about
// 10 % smaller than the middle ones), each some 25 degrees across.
//
// Orientation: one vertex of the icosahedron on +Z, one edge from it in the
// X-Z plane towards +X. Order: faces by their centre's Z, highest first, then
// by azimuth from +X towards +Y; within a face its middle cell, then the
// corner cells in the order of the face's vertices (by the same rule).
#pragma once

#include <Eigen/Dense>
#include <array>

#include "verrin/verrin_analysis.h"

namespace verrin::advisor {

inline constexpr int cellCount = VERRIN_ADVISOR_CELL_COUNT;
inline constexpr int faceCount = 20;
inline constexpr int cellsPerFace = 4;

struct Tessellation {
    std::array<Eigen::Vector3d, cellCount> centres;  // unit vectors
};

// Built once, on first use (thread-safe static).
const Tessellation& tessellation();

// The cell whose centre is nearest the direction (need not be a unit vector);
// -1 for a direction that is zero or not finite.
int cellOf(const Eigen::Vector3d& direction);

inline int faceOf(int cell) { return cell / cellsPerFace; }

}  // namespace verrin::advisor
