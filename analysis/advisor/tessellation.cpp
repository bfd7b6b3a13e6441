#include "advisor/tessellation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace verrin::advisor {

namespace {

using Eigen::Vector3d;

constexpr double pi = 3.14159265358979323846;

// Azimuth from +X towards +Y in [0, 2 pi); 0 on the Z axis.
double azimuthOf(const Vector3d& v) {
    if (std::abs(v.x()) < 1e-12 && std::abs(v.y()) < 1e-12) return 0.0;
    const double a = std::atan2(v.y(), v.x());
    return a < -1e-12 ? a + 2.0 * pi : std::max(a, 0.0);
}

// Highest first, then by azimuth; heights within 1e-9 count as equal.
bool before(const Vector3d& a, const Vector3d& b) {
    if (std::abs(a.z() - b.z()) > 1e-9) return a.z() > b.z();
    return azimuthOf(a) < azimuthOf(b) - 1e-9;
}

std::vector<Vector3d> icosahedronVertices() {
    // A vertex on +Z, five at height 1/sqrt(5) 72 degrees apart (the first at
    // azimuth 0, which puts its edge from the top in the X-Z plane), five at
    // -1/sqrt(5) turned by 36 degrees, and one on -Z.
    std::vector<Vector3d> v;
    v.emplace_back(0.0, 0.0, 1.0);
    const double h = 1.0 / std::sqrt(5.0);
    const double ring = 2.0 / std::sqrt(5.0);
    for (int k = 0; k < 5; ++k) {
        const double a = 2.0 * pi * k / 5.0;
        v.emplace_back(ring * std::cos(a), ring * std::sin(a), h);
    }
    for (int k = 0; k < 5; ++k) {
        const double a = 2.0 * pi * (k + 0.5) / 5.0;
        v.emplace_back(ring * std::cos(a), ring * std::sin(a), -h);
    }
    v.emplace_back(0.0, 0.0, -1.0);
    return v;
}

Tessellation build() {
    const std::vector<Vector3d> v = icosahedronVertices();
    // Faces: the triples of vertices whose three edges have the edge's length
    // (the shortest distance between two vertices).
    double edge = 10.0;
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j) edge = std::min(edge, (v[i] - v[j]).norm());
    const auto adjacent = [&](std::size_t i, std::size_t j) {
        return std::abs((v[i] - v[j]).norm() - edge) < 1e-9;
    };
    std::vector<std::array<Vector3d, 3>> faces;
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j)
            for (std::size_t k = j + 1; k < v.size(); ++k)
                if (adjacent(i, j) && adjacent(j, k) && adjacent(i, k)) {
                    std::array<Vector3d, 3> f{v[i], v[j], v[k]};
                    std::sort(f.begin(), f.end(), before);
                    faces.push_back(f);
                }
    const auto centreOf = [](const std::array<Vector3d, 3>& f) {
        return ((f[0] + f[1] + f[2]) / 3.0).normalized();
    };
    std::sort(faces.begin(), faces.end(),
              [&](const auto& a, const auto& b) { return before(centreOf(a), centreOf(b)); });

    Tessellation t;
    int cell = 0;
    for (const auto& f : faces) {
        const Vector3d m01 = (f[0] + f[1]) / 2.0;
        const Vector3d m12 = (f[1] + f[2]) / 2.0;
        const Vector3d m02 = (f[0] + f[2]) / 2.0;
        t.centres[static_cast<std::size_t>(cell++)] = ((m01 + m12 + m02) / 3.0).normalized();
        t.centres[static_cast<std::size_t>(cell++)] = ((f[0] + m01 + m02) / 3.0).normalized();
        t.centres[static_cast<std::size_t>(cell++)] = ((f[1] + m01 + m12) / 3.0).normalized();
        t.centres[static_cast<std::size_t>(cell++)] = ((f[2] + m12 + m02) / 3.0).normalized();
    }
    return t;
}

}  // namespace

const Tessellation& tessellation() {
    static const Tessellation t = build();
    return t;
}

int cellOf(const Eigen::Vector3d& direction) {
    const double norm = direction.norm();
    if (!std::isfinite(norm) || !(norm > 0.0)) return -1;
    const Vector3d u = direction / norm;
    const Tessellation& t = tessellation();
    int best = 0;
    double bestDot = -2.0;
    for (int c = 0; c < cellCount; ++c) {
        const double d = u.dot(t.centres[static_cast<std::size_t>(c)]);
        if (d > bestDot) {
            bestDot = d;
            best = c;
        }
    }
    return best;
}

}  // namespace verrin::advisor
