/*
 * Produces artificial readings of a probe ball touching a sphere. guidedSteps turns the picture
 * table into a list of steps, and touch hands the pose for such a step to tools::simulateTouch.
 * touchLeaning instead builds a pose from a lean, an azimuth and a roll and passes it to touchAt,
 * which adds the hand's jitter and the measuring noise. The touches share the geometry in start_
 * and the generator random_, so a reading depends on the seed and on the calls made before it.
 */
#include "simulated_arm.h"

#include <cmath>

namespace verrin::host {

namespace {

std::vector<GuidedStep> makeSteps() {
    std::vector<GuidedStep> steps;
    for (const VerrinStepPicture& row : VERRIN_STEP_PICTURES) {
        GuidedStep s;
        s.ids = row;
        for (int group = 1; group <= tools::touchGroupCount; ++group) {
            // The group is the one whose header string id equals the row's; the step is the
            // distance from that header, so header 500 and string 503 give step 3.
            if (tools::instructionGroupStringId(group) == row.groupHeaderId) s.touch.group = group;
        }
        s.touch.step = row.stringId - row.groupHeaderId;
        s.stepsInGroup = tools::touchStepCount(s.touch.group);
        steps.push_back(s);
    }
    return steps;
}

// How far a hand strays from a suggested touch: about 3 degrees off the
// point and up to 2 degrees in each of the pose's angles.
constexpr double pointJitter = 0.05;
constexpr double angleJitter = 2.0;

// Only the truth of this result is used. The fixed seed gives every arm the same geometry,
// whatever seed its constructor gets for random_.
tools::Simulation startingSimulation() {
    tools::SimulationSettings settings;
    settings.count = 0;
    settings.seed = 1;
    return tools::simulate(settings);
}

}  // namespace

const std::vector<GuidedStep>& guidedSteps() {
    static const std::vector<GuidedStep> steps = makeSteps();
    return steps;
}

SimulatedArm::SimulatedArm(std::uint64_t seed) : start_(startingSimulation()), random_(seed) {}

ReadingRecord SimulatedArm::touch(const GuidedStep& step, double probeRadius, double sphereRadius) {
    // Works on a copy, so the caller's radii do not change start_.
    tools::SimulationTruth truth = start_.truth;
    truth.probe.r = probeRadius;
    truth.sphere.r = sphereRadius;
    return tools::simulateTouch(truth, noise_, step.touch, random_).reading;
}

ReadingRecord SimulatedArm::touchAt(const tools::Vec3& direction, const ReadingRecord& pose,
                                    double probeRadius, double sphereRadius) {
    using tools::Vec3;
    const Vec3 d = tools::normalized(direction);
    // Picks an axis well away from d, since the cross product of near-parallel vectors has no
    // reliable direction. If |d.x| is 0.6 or more, |d.y| is at most 0.8, so Y is at least about 37
    // degrees off.
    const Vec3 axis = std::fabs(d.x) < 0.6 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    const Vec3 u = tools::normalized(tools::cross(d, axis));
    const Vec3 v = tools::cross(d, u);
    const double a = random_.uniform(-pointJitter, pointJitter);
    const double b = random_.uniform(-pointJitter, pointJitter);
    const Vec3 normal = tools::normalized(d + a * u + b * v);
    ReadingRecord exact = pose;
    exact.angle1 += random_.uniform(-angleJitter, angleJitter);
    exact.angle2 += random_.uniform(-angleJitter, angleJitter);
    exact.angle3 += random_.uniform(-angleJitter, angleJitter);

    const tools::SimulationTruth& truth = start_.truth;
    // The balls touch when their centres are the sum of the radii apart: 10 and 2 put the probe's
    // centre 12 from the sphere's.
    const Vec3 ball = tools::centre(truth.sphere) + (sphereRadius + probeRadius) * normal;
    const tools::Rotation r = tools::rotationFromAngles(exact.angle1, exact.angle2, exact.angle3);
    // Solves ball = link + r * probe offset for the link; the position in pose is therefore never
    // used.
    const Vec3 link = ball - r * tools::centre(truth.probe);
    ReadingRecord reading = exact;
    reading.x = link.x + random_.gaussian(noise_.position);
    reading.y = link.y + random_.gaussian(noise_.position);
    reading.z = link.z + random_.gaussian(noise_.position);
    // Noise is added only after the position was computed from the exact angles, so it acts as
    // measuring error, while the jitter above really moves the arm.
    reading.angle1 += random_.gaussian(noise_.angle);
    reading.angle2 += random_.gaussian(noise_.angle);
    reading.angle3 += random_.gaussian(noise_.angle);
    return reading;
}

ReadingRecord SimulatedArm::touchLeaning(const tools::Vec3& direction, double leanDegrees,
                                         double azimuthDegrees, double rollDegrees,
                                         const tools::Vec3& stem, double probeRadius,
                                         double sphereRadius) {
    using tools::Vec3;
    constexpr double radiansPerDegree = 0.017453292519943295;
    const Vec3 n = tools::normalized(direction);
    // The tangent down the sphere towards the stem; at the stem's poles the
    // one nearest the arm's X axis.
    const Vec3 s = tools::normalized(stem);
    Vec3 e = s - tools::dot(s, n) * n;
    if (tools::length(e) < 1e-9) e = Vec3{1.0, 0.0, 0.0} - n.x * n;
    e = tools::normalized(e);
    const double lean = leanDegrees * radiansPerDegree;
    const double azimuth = azimuthDegrees * radiansPerDegree;
    // A lean of 0 points straight into the sphere along -n; 90 degrees lies in the tangent plane,
    // towards e at azimuth 0.
    const Vec3 axis = tools::normalized(
        -std::cos(lean) * n +
        std::sin(lean) * (std::cos(azimuth) * e + std::sin(azimuth) * tools::cross(n, e)));
    // A rotation that takes the offset's direction onto the axis, then the
    // roll about it.
    const Vec3 offset = tools::normalized(tools::centre(start_.truth.probe));
    // Finds the angles that turn Z onto a unit vector: (1, 0, 0) gives 90 and 90. The clamp keeps
    // acos from returning NaN when rounding leaves z just beyond 1.
    const auto aim = [](const Vec3& to) {
        const double first = std::atan2(to.x, -to.y) * 57.29577951308232;
        const double second = std::acos(std::fmax(-1.0, std::fmin(1.0, to.z))) * 57.29577951308232;
        return tools::rotationFromAngles(first, second, 0.0);
    };
    // Read from the right: offset direction to Z, roll about Z, then Z to the wanted axis.
    const tools::Rotation r = aim(axis) * tools::rotationFromAngles(rollDegrees, 0.0, 0.0) *
                              tools::transposed(aim(offset));
    const tools::EulerAngles angles = tools::anglesFromRotation(r);
    // The zeros are free to stand because touchAt computes the position; it also jitters the
    // angles, so the lean is met only approximately.
    const ReadingRecord pose{0.0, 0.0, 0.0, angles.first, angles.second, angles.third};
    return touchAt(n, pose, probeRadius, sphereRadius);
}

}  // namespace verrin::host
