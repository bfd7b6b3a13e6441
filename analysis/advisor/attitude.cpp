/*
 * Leads from the stem's direction to a pose of the last link that makes a wanted touch. stemFrame
 * sets the axes for latitudes and tangents, probeAxis leans the probe, linkRotation adds the turn
 * about it, and poseFor joins the rotation with a fitted offset and centre. Latitudes, azimuths
 * and attitudes are in degrees. No state is shared; each result depends on the arguments alone.
 */
#include "advisor/attitude.h"

#include <algorithm>
#include <cmath>

#include "geometry/geometry.h"
#include "uncertainty/fit_model.h"

namespace verrin::advisor {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

// v made perpendicular to axis (unit) and unit; the fallback when v lies
// along the axis.
Vector3d perpendicular(const Vector3d& v, const Vector3d& axis, const Vector3d& fallback) {
    Vector3d p = v - v.dot(axis) * axis;
    // A remainder this short is mostly rounding, and normalizing it would give an arbitrary
    // direction.
    if (p.norm() < 1e-9) p = fallback - fallback.dot(axis) * axis;
    if (p.norm() < 1e-9) {
        // The fallback lies along the axis as well: any perpendicular.
        p = std::abs(axis.x()) < 0.9 ? Vector3d::UnitX() : Vector3d::UnitY();
        // The chosen axis is well clear of the given one: with |x| below 0.9, what remains of X is
        // at least sqrt(1 - 0.81), about 0.44, long.
        p -= p.dot(axis) * axis;
    }
    return p.normalized();
}

}  // namespace

// The length of the direction does not matter: (0, 0, -2) gives up = Z, first = X and second = Y.
// A zero or infinite one falls back to up = Z.
StemFrame stemFrame(const Vector3d& stemDirection) {
    StemFrame f;
    const double norm = stemDirection.norm();
    f.up = norm > 0.0 && std::isfinite(norm) ? Vector3d(-stemDirection / norm) : Vector3d::UnitZ();
    f.first = perpendicular(Vector3d::UnitX(), f.up, Vector3d::UnitY());
    f.second = f.up.cross(f.first);
    return f;
}

double latitudeOf(const StemFrame& frame, const Vector3d& direction) {
    // Rounding can push the product just past 1, where asin would give NaN.
    return std::asin(std::clamp(direction.normalized().dot(frame.up), -1.0, 1.0)) *
           degreesPerRadian;
}

// Latitude 0 with azimuth 90 gives the frame's second axis; latitude 90 gives up for any azimuth.
Vector3d directionAt(const StemFrame& frame, double latitude, double azimuth) {
    const double lat = latitude * radiansPerDegree;
    const double az = azimuth * radiansPerDegree;
    return (std::cos(lat) * (std::cos(az) * frame.first + std::sin(az) * frame.second) +
            std::sin(lat) * frame.up)
        .normalized();
}

Vector3d probeAxis(const StemFrame& frame, const Vector3d& n, const Attitude& attitude) {
    // e: towards the stem along the surface; at the poles, towards the
    // frame's first axis.
    const Vector3d e = perpendicular(-frame.up, n, frame.first);
    const Vector3d side = n.cross(e);
    const double lean = attitude.lean * radiansPerDegree;
    const double az = attitude.azimuth * radiansPerDegree;
    // At lean 0 the axis is -n and the azimuth has no effect; at lean 90 it lies along the
    // surface.
    return (-std::cos(lean) * n + std::sin(lean) * (std::cos(az) * e + std::sin(az) * side))
        .normalized();
}

Matrix3d linkRotation(const StemFrame& frame, const Vector3d& n, const Attitude& attitude,
                      const Vector3d& offset) {
    const Vector3d a = probeAxis(frame, n, attitude);
    const double length = offset.norm();
    const Vector3d along =
        length > 0.0 && std::isfinite(length) ? Vector3d(offset / length) : Vector3d::UnitZ();
    // The link's frame (x, y, along) onto the arm's (w, a x w, a).
    const Vector3d x = perpendicular(Vector3d::UnitX(), along, Vector3d::UnitY());
    Matrix3d link;
    link << x, along.cross(x), along;
    const Vector3d w = perpendicular(-frame.up, a, frame.first);
    Matrix3d arm;
    arm << w, a.cross(w), a;
    // Both matrices are orthonormal and right-handed, so the product is a rotation that takes
    // along to a and x to w. The roll multiplies from the left because a is in the arm's frame; it
    // leaves a, and so the offset's direction, unchanged.
    const Matrix3d reference = arm * link.transpose();
    return Eigen::AngleAxisd(attitude.roll * radiansPerDegree, a).toRotationMatrix() * reference;
}

ReadingRecord poseFor(const Matrix3d& rotation, const Vector3d& n, const Vector3d& offset,
                      const Vector3d& centre, double radiusSum) {
    tools::Rotation r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = rotation(i, j);
    const tools::EulerAngles angles = tools::anglesFromRotation(r);
    const Matrix3d built =
        uncertainty::rotationFromAngles(angles.first, angles.second, angles.third);
    // Solves link + built * offset = centre + radiusSum * n for the link. With no rotation, n =
    // (0, 0, 1), offset (0, 0, -100), centre 0 and a sum of 15, the link stands at z = 115.
    const Vector3d link = centre + radiusSum * n - built * offset;
    return ReadingRecord{link.x(), link.y(), link.z(), angles.first, angles.second, angles.third};
}

}  // namespace verrin::advisor
