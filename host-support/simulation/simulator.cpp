#include "simulation/simulator.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "session/library_rules.h"
#include "text/append_format.h"
#include "verrin/verrin_resources.h"

namespace verrin::tools {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

// Azimuths of the sides, degrees from +X towards +Y.
constexpr double right = 0.0;
constexpr double back = 90.0;
constexpr double left = 180.0;
constexpr double front = 270.0;

// How far a hand strays from the nominal touch.
constexpr double azimuthJitter = 8.0;    // degrees
constexpr double elevationJitter = 5.0;  // degrees
constexpr double wobble = 0.05;          // sideways component of the approach, about 3 degrees

// sign: which of the two horizontal tangents, +1 along Z x normal, -1 against
// it, 0 either (the simulator picks one per touch).
struct StepDefinition {
    TouchKind kind;
    double azimuth;
    double elevation;
    int sign;
};

constexpr TouchKind tangent = TouchKind::horizontalTangent;
constexpr TouchKind down = TouchKind::downFacingTangent;
constexpr TouchKind perpendicular = TouchKind::perpendicular;

// Indexed [group - 1][step - 1]; group 6 has four steps. The perpendicular
// point closing groups 1 to 4 shows a group 5 picture, and is that point.
constexpr StepDefinition steps[6][5] = {
    // TOP front, back, left, right: horizontal tangents 45 degrees up; the top.
    {{tangent, front, 45.0, 0},
     {tangent, back, 45.0, 0},
     {tangent, left, 45.0, 0},
     {tangent, right, 45.0, 0},
     {perpendicular, right, 90.0, 0}},
    // FRONT, BACK, LEFT, RIGHT: pointing down past the equator; the top, the
    // probe pointing down as before.
    {{down, front, 0.0, 0},
     {down, back, 0.0, 0},
     {down, left, 0.0, 0},
     {down, right, 0.0, 0},
     {perpendicular, right, 90.0, 0}},
    // RIGHT front, RIGHT back, LEFT back, LEFT front: horizontal, from the side
    // named; straight at the left side, the probe near level as before.
    {{tangent, right, 0.0, +1},
     {tangent, right, 0.0, -1},
     {tangent, left, 0.0, +1},
     {tangent, left, 0.0, -1},
     {perpendicular, left, 10.0, 0}},
    // FRONT left, FRONT right, BACK left, BACK right: horizontal; straight at
    // the front, the probe near level as before.
    {{tangent, front, 0.0, +1},
     {tangent, front, 0.0, -1},
     {tangent, back, 0.0, -1},
     {tangent, back, 0.0, +1},
     {perpendicular, front, 10.0, 0}},
    // Perpendicular on FRONT, BACK, LEFT, RIGHT (a little from above) and TOP.
    {{perpendicular, front, 10.0, 0},
     {perpendicular, back, 10.0, 0},
     {perpendicular, left, 10.0, 0},
     {perpendicular, right, 10.0, 0},
     {perpendicular, right, 90.0, 0}},
    // BOTTOM front, back, left, right: 35 degrees down keeps the ball clear of the stem.
    {{tangent, front, -35.0, 0},
     {tangent, back, -35.0, 0},
     {tangent, left, -35.0, 0},
     {tangent, right, -35.0, 0},
     {tangent, right, -35.0, 0}},
};

Vec3 normalAt(double azimuth, double elevation) {
    const double a = azimuth * radiansPerDegree;
    const double e = elevation * radiansPerDegree;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

Vec3 approachFor(TouchKind kind, Vec3 normal, int sign) {
    switch (kind) {
        case TouchKind::horizontalTangent:
            return (sign < 0 ? -1.0 : 1.0) * normalized(cross(Vec3{0.0, 0.0, 1.0}, normal));
        case TouchKind::downFacingTangent:
            // Straight down, less its part along the normal: tangent, as steep as can be.
            return normalized(Vec3{0.0, 0.0, -1.0} + normal.z * normal);
        case TouchKind::perpendicular:
            break;
    }
    return -1.0 * normal;
}

// Some unit vector at right angles to v.
Vec3 perpendicularTo(Vec3 v) {
    const Vec3 axis = std::fabs(v.x) < 0.6 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    return normalized(cross(v, axis));
}

// A rotation that takes Z to direction.
Rotation aimZ(Vec3 direction) {
    const double first = std::atan2(direction.x, -direction.y) * degreesPerRadian;
    const double second =
        std::acos(std::fmax(-1.0, std::fmin(1.0, direction.z))) * degreesPerRadian;
    return rotationFromAngles(first, second, 0.0);
}

// The true reading of a touch at normal: the probe's offset turned onto
// approach and rolled about it by roll degrees, and the last link where that
// puts the ball centre at sphere radius + ball radius from the sphere centre.
ReadingRecord exactTouch(const SimulationTruth& truth, Vec3 normal, Vec3 approach, double roll) {
    const Vec3 offset = centre(truth.probe);
    const Rotation toApproach = aimZ(approach);
    const Rotation fromOffset = transposed(aimZ(normalized(offset)));
    const Rotation orientation = toApproach * rotationFromAngles(roll, 0.0, 0.0) * fromOffset;
    const EulerAngles angles = anglesFromRotation(orientation);

    const Vec3 ball = centre(truth.sphere) + (truth.sphere.r + truth.probe.r) * normal;
    const Rotation r = rotationFromAngles(angles.first, angles.second, angles.third);
    const Vec3 link = ball - r * offset;
    return ReadingRecord{link.x, link.y, link.z, angles.first, angles.second, angles.third};
}

// The layout of spreadReadings. Touch i of n lies at height
// 1 - (1 - lowestHeight) (i + 0.5) / n on the unit sphere, a golden angle round
// from touch i - 1: equal areas for every touch, with no seam. Its lean, the
// lean's direction and the roll are the fractional parts of i times the
// powers of 1 / g, g^4 = g + 1, a sequence that fills the cube of the three
// evenly for any n and any first n of it.
constexpr double lowestHeight = -0.3420201433256687;  // 20 degrees below the equator
constexpr double goldenAngle = 137.50776405003785;    // degrees
constexpr double largestLean = 45.0;                  // degrees from the inward normal
constexpr double leanStep = 0.8191725133961644;
constexpr double leanDirectionStep = 0.671043606703789;
constexpr double rollStep = 0.5497004779019701;

double fractionalPart(double value) { return value - std::floor(value); }

}  // namespace

int touchStepCount(int group) { return group == touchGroupCount ? 4 : 5; }

int touchStepTotal() {
    int total = 0;
    for (int g = 1; g <= touchGroupCount; ++g) total += touchStepCount(g);
    return total;
}

TouchStep touchStepAt(int index) {
    int rest = index % touchStepTotal();
    for (int g = 1;; ++g) {
        if (rest < touchStepCount(g)) return TouchStep{g, rest + 1};
        rest -= touchStepCount(g);
    }
}

TouchStep touchStepAt(int index, const std::vector<int>& groups) {
    if (groups.empty()) return touchStepAt(index);
    int total = 0;
    for (int g : groups) total += touchStepCount(g);
    int rest = index % total;
    for (int g : groups) {
        if (rest < touchStepCount(g)) return TouchStep{g, rest + 1};
        rest -= touchStepCount(g);
    }
    return TouchStep{groups.front(), 1};
}

int instructionGroupStringId(int group) {
    if (group < 1 || group > touchGroupCount) return 0;
    return instructionGroupHeaderIds[static_cast<std::size_t>(group - 1)];
}

// The step-th row of the group's in the library's table of steps.
int instructionStepStringId(TouchStep step) {
    const int header = instructionGroupStringId(step.group);
    int seen = 0;
    for (const VerrinStepPicture& row : VERRIN_STEP_PICTURES) {
        if (row.groupHeaderId == header && ++seen == step.step) return row.stringId;
    }
    return 0;
}

TouchDirection nominalTouch(TouchStep step) {
    const StepDefinition& d = steps[step.group - 1][step.step - 1];
    TouchDirection touch;
    touch.kind = d.kind;
    touch.normal = normalAt(d.azimuth, d.elevation);
    touch.approach = approachFor(d.kind, touch.normal, d.sign);
    return touch;
}

SimulatedTouch simulateTouch(const SimulationTruth& truth, const SimulationNoise& noise,
                             TouchStep step, Random& random) {
    const StepDefinition& d = steps[step.group - 1][step.step - 1];
    // Every draw is made whatever the step, so a file's readings depend only
    // on the seed and their index.
    const double azimuth = d.azimuth + random.uniform(-azimuthJitter, azimuthJitter);
    double elevation = d.elevation + random.uniform(-elevationJitter, elevationJitter);
    const int sign = d.sign != 0 ? d.sign : (random.uniform() < 0.5 ? -1 : 1);
    const double wobbleA = random.uniform(-wobble, wobble);
    const double wobbleB = random.uniform(-wobble, wobble);
    const double roll = random.uniform(-180.0, 180.0);
    if (elevation > 90.0) elevation = 180.0 - elevation;

    SimulatedTouch touch;
    touch.step = step;
    touch.touch.kind = d.kind;
    touch.touch.normal = normalAt(azimuth, elevation);
    const Vec3 ideal = approachFor(d.kind, touch.touch.normal, sign);
    const Vec3 u = perpendicularTo(ideal);
    const Vec3 v = cross(ideal, u);
    touch.touch.approach = normalized(ideal + wobbleA * u + wobbleB * v);

    touch.exact = exactTouch(truth, touch.touch.normal, touch.touch.approach, roll);

    touch.reading = touch.exact;
    touch.reading.x += random.gaussian(noise.position);
    touch.reading.y += random.gaussian(noise.position);
    touch.reading.z += random.gaussian(noise.position);
    touch.reading.angle1 += random.gaussian(noise.angle);
    touch.reading.angle2 += random.gaussian(noise.angle);
    touch.reading.angle3 += random.gaussian(noise.angle);
    return touch;
}

Simulation simulate(const SimulationSettings& settings) {
    Simulation simulation;
    simulation.truth = settings.truth;
    Random random(settings.seed);
    const double e = settings.startError;
    const BallValues& p = settings.truth.probe;
    const BallValues& s = settings.truth.sphere;
    simulation.startProbe = BallValues{p.x + random.uniform(-e, e), p.y + random.uniform(-e, e),
                                       p.z + random.uniform(-e, e), p.r};
    simulation.startSphere = BallValues{s.x + random.uniform(-e, e), s.y + random.uniform(-e, e),
                                        s.z + random.uniform(-e, e), s.r};
    simulation.touches.reserve(static_cast<std::size_t>(settings.count));
    for (int i = 0; i < settings.count; ++i) {
        simulation.touches.push_back(
            simulateTouch(settings.truth, settings.noise, touchStepAt(i, settings.groups), random));
    }
    // The bad touches come from a generator of their own, so that the good
    // readings of a file do not depend on them.
    Random pick(settings.seed ^ 0x6F75746C69657273ull);
    const int outliers = std::min(settings.outliers, settings.count);
    std::vector<bool> taken(static_cast<std::size_t>(settings.count), false);
    for (int k = 0; k < outliers; ++k) {
        std::size_t i =
            static_cast<std::size_t>(pick.next() % static_cast<std::uint64_t>(settings.count));
        while (taken[i]) i = (i + 1) % taken.size();
        taken[i] = true;
        SimulatedTouch& t = simulation.touches[i];
        const Vec3 move = settings.outlierSize * t.touch.normal;
        t.reading.x += move.x;
        t.reading.y += move.y;
        t.reading.z += move.z;
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i]) simulation.outlierIndices.push_back(static_cast<int>(i));
    }
    return simulation;
}

std::vector<ReadingRecord> spreadReadings(const SimulationTruth& truth, int count,
                                          double positionNoise, std::uint64_t seed) {
    std::vector<ReadingRecord> readings;
    if (count < 1) return readings;
    readings.reserve(static_cast<std::size_t>(count));
    Random random(seed);
    const Vec3 up{0.0, 0.0, 1.0};
    for (int i = 0; i < count; ++i) {
        const double height = 1.0 - (1.0 - lowestHeight) * (i + 0.5) / count;
        const double ring = std::sqrt(1.0 - height * height);
        const double azimuth = goldenAngle * i * radiansPerDegree;
        const Vec3 normal{ring * std::cos(azimuth), ring * std::sin(azimuth), height};
        // The touch's own frame: u horizontal, v up the sphere. No touch lies
        // at the top itself, where u would not be defined.
        const Vec3 u = normalized(cross(up, normal));
        const Vec3 v = cross(normal, u);
        const double lean = largestLean * fractionalPart(0.5 + leanStep * i) * radiansPerDegree;
        const double direction = 2.0 * pi * fractionalPart(0.5 + leanDirectionStep * i);
        const Vec3 side = std::cos(direction) * u + std::sin(direction) * v;
        const Vec3 approach = normalized(-std::cos(lean) * normal + std::sin(lean) * side);
        const double roll = 360.0 * fractionalPart(0.5 + rollStep * i) - 180.0;

        ReadingRecord reading = exactTouch(truth, normal, approach, roll);
        reading.x += random.gaussian(positionNoise);
        reading.y += random.gaussian(positionNoise);
        reading.z += random.gaussian(positionNoise);
        readings.push_back(reading);
    }
    return readings;
}

std::string formatReadingsFile(const Simulation& simulation, const SimulationSettings& settings,
                               const std::string& commandLine) {
    const BallValues& sp = simulation.startProbe;
    const BallValues& ss = simulation.startSphere;
    const BallValues& tp = simulation.truth.probe;
    const BallValues& ts = simulation.truth.sphere;
    std::string out;
    appendFormat(out, "# Simulated sphere calibration readings");
    if (!commandLine.empty()) appendFormat(out, ": {}", commandLine);
    // The steps the touches cycle through: all of them, or those of --groups.
    int stepCount = settings.groups.empty() ? touchStepTotal() : 0;
    for (const int g : settings.groups) stepCount += touchStepCount(g);
    appendFormat(out, "\n# {} touches cycling through the {} instruction steps{}; seed {}\n",
                 simulation.touches.size(), stepCount,
                 settings.groups.empty()
                     ? std::string()
                     : fmt::format(" of group{} {}", settings.groups.size() == 1 ? "" : "s",
                                   fmt::join(settings.groups, ", ")),
                 settings.seed);
    appendFormat(out, "# Noise (standard deviation): position {}, angles {} degrees\n",
                 settings.noise.position, settings.noise.angle);
    appendFormat(out,
                 "# Starting values, each coordinate up to {} from the truth, with the radii:\n",
                 settings.startError);
    appendFormat(out, "# probe {:.4f} {:.4f} {:.4f} {}\n", sp.x, sp.y, sp.z, sp.r);
    appendFormat(out, "# sphere {:.4f} {:.4f} {:.4f} {}\n", ss.x, ss.y, ss.z, ss.r);
    appendFormat(out, "# The truth the readings were made from:\n");
    appendFormat(out, "# truth probe {} {} {} {}\n", tp.x, tp.y, tp.z, tp.r);
    appendFormat(out, "# truth sphere {} {} {} {}\n", ts.x, ts.y, ts.z, ts.r);
    if (!settings.groups.empty()) {
        appendFormat(out, "# Touch groups taken: {}\n", fmt::join(settings.groups, ", "));
    }
    if (!simulation.outlierIndices.empty()) {
        std::vector<int> numbers;
        for (int i : simulation.outlierIndices) numbers.push_back(i + 1);
        appendFormat(out, "# Bad touches, moved {} along the normal: readings {}\n",
                     settings.outlierSize, fmt::join(numbers, ", "));
    }
    appendFormat(out, "x,y,z,angle1,angle2,angle3\n");
    for (const SimulatedTouch& t : simulation.touches) {
        const ReadingRecord& r = t.reading;
        appendFormat(out, "{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f}\n", r.x, r.y, r.z, r.angle1,
                     r.angle2, r.angle3);
    }
    return out;
}

}  // namespace verrin::tools
