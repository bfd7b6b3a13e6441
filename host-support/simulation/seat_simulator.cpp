/*
 * Makes noisy arm readings of a probe ball that stays at one seat point while the last link takes
 * random orientations, and formats them as a readings file. simulateSeat first finds the turn that
 * hangs the probe straight down, then for each reading adds a roll and a tilt and places the link
 * so that the ball centre meets the seat. The draws come in a fixed order from one generator, so a
 * larger count with the same seed only adds readings at the end.
 */
#include "simulation/seat_simulator.h"

#include <cmath>

#include "text/append_format.h"
#include "verrin/verrin_analysis.h"

namespace verrin::tools {

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;

// The turn by angle (radians) about the unit axis k (Rodrigues).
Rotation turnAbout(Vec3 k, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double kk[3] = {k.x, k.y, k.z};
    const double skew[3][3] = {{0.0, -k.z, k.y}, {k.z, 0.0, -k.x}, {-k.y, k.x, 0.0}};
    Rotation r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = (i == j ? c : 0.0) + s * skew[i][j] + (1.0 - c) * kk[i] * kk[j];
        }
    }
    return r;
}

// The smallest turn that takes the unit vector from onto the unit vector to.
Rotation turnOnto(Vec3 from, Vec3 to) {
    const Vec3 axis = cross(from, to);
    const double s = length(axis);
    const double c = dot(from, to);
    // The cross product vanishes both for equal and for opposite vectors; the sign of the cosine
    // tells them apart.
    if (s < 1e-15) {
        if (c > 0.0) return Rotation{};
        // Half a turn about any axis at right angles to from.
        const Vec3 other = std::fabs(from.x) < 0.6 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        // The choice of other keeps this cross product at least 0.6 long. The default probe
        // offset, along +Z, comes this way: Z x X = Y, and half a turn about Y takes it to
        // straight down.
        return turnAbout(normalized(cross(from, other)), 3.141592653589793);
    }
    return turnAbout((1.0 / s) * axis, std::atan2(s, c));
}

}  // namespace

SeatSimulation simulateSeat(const SeatSimulationSettings& settings) {
    SeatSimulation simulation;
    Random random(settings.seed);
    const Vec3 offset = centre(settings.probe);
    const Vec3 down{0.0, 0.0, -1.0};
    // The offset's direction onto straight down; then roll about the vertical,
    // then tilt: every orientation is near this one when the cone and the
    // roll are small.
    const Rotation hang = turnOnto(normalized(offset), down);
    const double cosCone = std::cos(settings.cone * radiansPerDegree);
    for (int i = 0; i < settings.count; ++i) {
        // Uniform over the cap: cos(tilt) uniform in [cos(cone), 1].
        const double cosTilt = 1.0 - random.uniform() * (1.0 - cosCone);
        const double tilt = std::acos(std::fmax(-1.0, std::fmin(1.0, cosTilt)));
        const double azimuth = random.uniform(0.0, 2.0 * 3.141592653589793);
        const double roll = random.uniform(-settings.roll, settings.roll) * radiansPerDegree;
        const Vec3 axis{std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth),
                        -std::cos(tilt)};
        // Read from right to left. The roll is about the line the probe already hangs along, so it
        // leaves the probe's axis alone, and the last turn carries that axis to the drawn one.
        const Rotation orientation = turnOnto(down, axis) * turnAbout(down, roll) * hang;
        double angles[3] = {};
        VerrinRotationToZxzAngles(&orientation.m[0][0], angles);
        const Rotation r = rotationFromAngles(angles[0], angles[1], angles[2]);
        // r comes from the reported angles, so position and angles agree. With the default seat
        // and probe and no tilt, r * offset is (0, 0, -150) and the link stands at (300, 200, 50).
        const Vec3 link = settings.seat - r * offset;
        const ReadingRecord exact{link.x, link.y, link.z, angles[0], angles[1], angles[2]};
        ReadingRecord reading = exact;
        reading.x += random.gaussian(settings.noise.position);
        reading.y += random.gaussian(settings.noise.position);
        reading.z += random.gaussian(settings.noise.position);
        reading.angle1 += random.gaussian(settings.noise.angle);
        reading.angle2 += random.gaussian(settings.noise.angle);
        reading.angle3 += random.gaussian(settings.noise.angle);
        simulation.exact.push_back(exact);
        simulation.readings.push_back(reading);
    }
    return simulation;
}

std::string formatSeatReadingsFile(const SeatSimulation& simulation,
                                   const SeatSimulationSettings& settings,
                                   const std::string& commandLine) {
    const BallValues& p = settings.probe;
    const Vec3& s = settings.seat;
    std::string out;
    appendFormat(out, "# Simulated cone-seat recording");
    if (!commandLine.empty()) appendFormat(out, ": {}", commandLine);
    appendFormat(out,
                 "\n# {} readings, probe axis within {} degrees of straight down, roll "
                 "within +-{} degrees; seed {}\n",
                 simulation.readings.size(), settings.cone, settings.roll, settings.seed);
    appendFormat(out, "# Noise (standard deviation): position {}, angles {} degrees\n",
                 settings.noise.position, settings.noise.angle);
    appendFormat(out, "# The truth the readings were made from:\n");
    appendFormat(out, "# truth probe {} {} {} {}\n", p.x, p.y, p.z, p.r);
    appendFormat(out, "# truth seat {} {} {}\n", s.x, s.y, s.z);
    appendFormat(out, "x,y,z,angle1,angle2,angle3\n");
    // Only the noisy readings are written, rounded to six decimals; those in simulation keep their
    // full precision.
    for (const ReadingRecord& r : simulation.readings) {
        appendFormat(out, "{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f}\n", r.x, r.y, r.z, r.angle1,
                     r.angle2, r.angle3);
    }
    return out;
}

}  // namespace verrin::tools
