/*
 * Turns the pixels of a disc into directions on the unit sphere, gives each pixel the cell whose
 * centre is nearest, and puts directions and probe attitudes into words. discCells walks the
 * square around a disc, sends each pixel inside the rim through directionOnDisc and hands the
 * result to nearestCell. The describing functions stand apart from that path and work from their
 * arguments and the constants here.
 */
#include "advice_sphere.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace verrin::host {

namespace {

constexpr double degreesPerRadian = 57.29577951308232;

// Within this of a pole a touch is at the top or the bottom; within this of
// the equator it is on it.
constexpr double poleDegrees = 80.0;
constexpr double equatorDegrees = 5.0;

// The eight sides by azimuth, from +X towards +Y, 45 degrees apart.
constexpr std::array<const char*, 8> sides = {
    "the right", "the back right", "the back",  "the back left",
    "the left",  "the front left", "the front", "the front right",
};

}  // namespace

tools::Vec3 directionOnDisc(tools::Half half, double x, double y) {
    // projectOnto puts a direction of height z at radius sqrt(1 - |z|),
    // its horizontal part scaled by 1 / sqrt(1 + |z|).
    double rho2 = x * x + y * y;
    if (rho2 > 1.0) {
        const double rho = std::sqrt(rho2);
        x /= rho;
        y /= rho;
        rho2 = 1.0;
    }
    // For x = 0.5, y = 0 on the upper half, rho2 is 0.25, height 0.75 and scale sqrt(1.75), about
    // 1.323, which gives (0.661, 0, 0.75), of length 1. The lower half negates x as well as z, so
    // +X lies on the left of that disc.
    const double height = 1.0 - rho2;
    const double scale = std::sqrt(1.0 + height);
    if (half == tools::Half::upper) return tools::Vec3{x * scale, y * scale, height};
    return tools::Vec3{-x * scale, y * scale, -height};
}

int nearestCell(const std::vector<tools::Vec3>& centres, const tools::Vec3& direction) {
    int best = -1;
    // Below the dot product of any two unit vectors, so the first centre replaces it; the strict
    // comparison then keeps the earlier of equals.
    double bestDot = -2.0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double d = tools::dot(centres[i], direction);
        if (d > bestDot) {
            bestDot = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::vector<int> discCells(tools::Half half, int radius, const std::vector<tools::Vec3>& centres) {
    const int side = 2 * radius + 1;
    std::vector<int> cells(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), -1);
    // Both coordinates are divided by radius below.
    if (radius <= 0) return cells;
    for (int row = 0; row < side; ++row) {
        const double y = static_cast<double>(radius - row) / radius;
        for (int column = 0; column < side; ++column) {
            const double x = static_cast<double>(column - radius) / radius;
            if (x * x + y * y > 1.0) continue;
            cells[static_cast<std::size_t>(row) * side + column] =
                nearestCell(centres, directionOnDisc(half, x, y));
        }
    }
    return cells;
}

std::string describeDirection(const tools::Vec3& direction) {
    const double norm = tools::length(direction);
    // The negated test also catches a NaN length, which norm <= 0.0 would let through.
    if (!(norm > 0.0) || !std::isfinite(norm)) return "no direction";
    const tools::Vec3 u = (1.0 / norm) * direction;
    const double elevation = std::asin(std::clamp(u.z, -1.0, 1.0)) * degreesPerRadian;
    if (elevation >= poleDegrees) return "the top";
    if (elevation <= -poleDegrees) return "the bottom";
    double azimuth = std::atan2(u.y, u.x) * degreesPerRadian;
    if (azimuth < 0.0) azimuth += 360.0;
    // An azimuth of 350 rounds to sector 8, which the remainder brings back to 0, the right.
    const auto sector = static_cast<std::size_t>(std::lround(azimuth / 45.0)) % sides.size();
    const long degrees = std::lround(std::fabs(elevation));
    if (std::fabs(elevation) < equatorDegrees) {
        return fmt::format("the equator, to {}", sides[sector]);
    }
    return fmt::format("{} degrees {} the equator, to {}", degrees,
                       elevation > 0.0 ? "above" : "below", sides[sector]);
}

std::string describeAttitude(double leanDegrees, double rollDegrees) {
    if (!std::isfinite(leanDegrees) || !std::isfinite(rollDegrees)) return "any attitude";
    const long lean = std::lround(std::fabs(leanDegrees));
    const long roll = std::lround(rollDegrees);
    if (lean == 0) return fmt::format("square to the surface, rolled {} degrees", roll);
    return fmt::format("leaning {} degrees from square, rolled {} degrees", lean, roll);
}

}  // namespace verrin::host
