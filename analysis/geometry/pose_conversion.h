// Poses from other systems in the readings' form: 4 x 4 homogeneous matrices
// and position + unit quaternion, turned into X, Y, Z and the z-x-z angles
// a, b, c in degrees with R = Rz(a) Rx(b) Rz(c).
//
// The angles: b in [0, 180], a and c in (-180, 180]. At b = 0 only a + c is
// defined (R is a turn about Z), at b = 180 only a - c; there c is written as
// 0 and a carries the sum (or difference). Near those two, a comes from the
// third column of R and c from the well-conditioned a + c (b below 90) or
// a - c (b above 90) of the top-left block, so the angles rebuild the matrix
// to its rounding however close b is to the lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.h"
#include "verrin/verrin.h"

namespace verrin::tools {

// sin b at or below this counts as the lock itself: a and c are then not told
// apart, and setting c = 0 changes the rebuilt matrix by at most 2 pi times
// it, far below the 1e-9 to which a text file gives a matrix.
inline constexpr double gimbalLockSine = 1e-12;

// A matrix from a file is accepted as a rotation when R^T R is within this of
// I in every entry and det R > 0: six significant digits per entry, as other
// systems write them, leave errors near 1e-6; anything further is not a
// rotation (a scaled, sheared or transposed-with-translation matrix).
inline constexpr double rotationTolerance = 1e-4;
// A quaternion is accepted when its norm is within this of 1, and is then
// normalised.
inline constexpr double quaternionNormTolerance = 1e-3;

EulerAngles zxzAngles(const Rotation& r);

// Hamilton convention, scalar last: q = (x, y, z, w), w = cos(angle / 2).
Rotation rotationFromQuaternion(double x, double y, double z, double w);

enum class PoseFormat { matrix, quaternion };

struct ConvertError {
    int line = 0;
    std::string reason;
};

struct ConvertedPoses {
    std::vector<ReadingRecord> readings;
    std::vector<int> lineNumbers;
    std::vector<ConvertError> errors;
};

// Lines of 16 numbers (a 4 x 4 matrix row by row: rotation and translation
// in the top three rows, 0 0 0 1 below) or of x y z qx qy qz qw, separated by
// commas or blanks. Blank lines and lines starting with '#' are skipped, as
// is a first line of column names.
ConvertedPoses convertPoses(std::string_view text, PoseFormat format);

}  // namespace verrin::tools
