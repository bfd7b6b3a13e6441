// The attitude of a touch: where on the sphere, how the probe leans there and
// how the last link is turned about the probe's axis, and the pose of the
// last link that makes the touch for a given offset and centre.
//
// With n the outward normal at the touch point and e the tangent there
// pointing towards the stem, the probe's axis (the offset's direction in the
// arm's frame, from the last link to the ball) is
//     a = -cos(lean) n + sin(lean) (cos(azimuth) e + sin(azimuth) n x e).
// The reference attitude turns the offset's direction onto a and the link's
// X axis, taken perpendicular to the offset, onto the stem's direction taken
// perpendicular to a; roll turns the link from there about a, right-handed.
#pragma once

#include <Eigen/Dense>

#include "verrin/verrin.h"

namespace verrin::advisor {

struct Attitude {
    double lean = 0.0;     // degrees, 0 to 90
    double azimuth = 0.0;  // degrees
    double roll = 0.0;     // degrees
};

// The frame of the stem: up (away from the stem), and two horizontal axes,
// the first the arm's X axis made perpendicular to up (its Y axis when X is
// along the stem).
struct StemFrame {
    Eigen::Vector3d up{0.0, 0.0, 1.0};
    Eigen::Vector3d first{1.0, 0.0, 0.0};
    Eigen::Vector3d second{0.0, 1.0, 0.0};
};
StemFrame stemFrame(const Eigen::Vector3d& stemDirection);

// Degrees above the equator of the stem's axis (negative below it).
double latitudeOf(const StemFrame& frame, const Eigen::Vector3d& direction);
// The unit direction at a latitude and an azimuth about the stem's axis (from
// the frame's first axis towards its second), degrees.
Eigen::Vector3d directionAt(const StemFrame& frame, double latitude, double azimuth);

// The probe's axis a of a touch in direction n (unit).
Eigen::Vector3d probeAxis(const StemFrame& frame, const Eigen::Vector3d& n,
                          const Attitude& attitude);

// The rotation of the last link for the attitude, for an offset of that
// direction in the link's frame (its Z axis when the offset is zero).
Eigen::Matrix3d linkRotation(const StemFrame& frame, const Eigen::Vector3d& n,
                             const Attitude& attitude, const Eigen::Vector3d& offset);

// The reading that puts the ball on the sphere at n: the rotation's z-x-z
// angles, and the position centre + (probe R + sphere R) n - R offset with R
// built back from those angles, so that the reading's own rotation is used.
ReadingRecord poseFor(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& n,
                      const Eigen::Vector3d& offset, const Eigen::Vector3d& centre,
                      double radiusSum);

}  // namespace verrin::advisor
