// The widest cone of directions that no touch came from, as the calibration
// check reports it: searched on a Fibonacci lattice of test directions.
#pragma once

#include <Eigen/Core>
#include <array>
#include <vector>

namespace verrin::check {

// Test directions for the widest empty cone: a Fibonacci lattice whose
// points lie about 4.5 degrees apart, so the cone is found to within about 3.
inline constexpr int latticeSize = 2000;

// The lattice, ordered from +Z to -Z.
const std::array<Eigen::Vector3d, latticeSize>& coneLattice();

// The half-angle in degrees of the widest cone about a lattice direction
// that holds none of the unit vectors given: the angle from the lattice point
// furthest from all of them to its nearest. 180 when none are given. The
// figure is the one that testing every lattice point against every direction
// gives, to the last bit.
double largestEmptyCone(const std::vector<Eigen::Vector3d>& directions);

}  // namespace verrin::check
