/*
 * Runs a simulated sphere calibration in which the advisor sees all readings so far before each
 * new touch, and writes the run as commented text. runGuided draws the starting values, then
 * alternates between VerrinAdvise and one touch until the advisor stops it, the cap is reached or
 * no suggestion is left. simulateTouchAs turns a told direction and link rotation into an exact
 * pose and a noisy reading. One generator feeds the starting values and then the touches, so the
 * order of the draws decides the numbers a seed gives.
 */
#include "simulation/guided_simulation.h"

#include <fmt/format.h>

#include <cmath>

#include "advisor/attitude.h"

namespace verrin::tools {

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double handJitter = 3.0;  // degrees off the direction told
constexpr double handWobble = 2.0;  // degrees off the attitude told

// The rotation by angle (radians) about a unit axis.
Rotation aboutAxis(Vec3 axis, double angle) {
    // The axis must have length 1, or the matrix is no rotation. A quarter turn about Z has c = 0,
    // s = 1, t = 1, so r.m[1][0] = 1 and r.m[0][1] = -1: X goes to Y.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    Rotation r;
    r.m[0][0] = t * x * x + c;
    r.m[0][1] = t * x * y - s * z;
    r.m[0][2] = t * x * z + s * y;
    r.m[1][0] = t * x * y + s * z;
    r.m[1][1] = t * y * y + c;
    r.m[1][2] = t * y * z - s * x;
    r.m[2][0] = t * x * z - s * y;
    r.m[2][1] = t * y * z + s * x;
    r.m[2][2] = t * z * z + c;
    return r;
}

// A unit vector drawn evenly from the sphere.
Vec3 randomAxis(Random& random) {
    // Points of the cube outside the unit ball are drawn again, since the corners would favour the
    // diagonals; about half the tries pass. The lower bound keeps the division by l well away from
    // zero.
    for (;;) {
        const Vec3 v{random.uniform(-1.0, 1.0), random.uniform(-1.0, 1.0),
                     random.uniform(-1.0, 1.0)};
        const double l = length(v);
        if (l > 0.1 && l <= 1.0) return (1.0 / l) * v;
    }
}

Rotation toRotation(const Eigen::Matrix3d& m) {
    Rotation r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m(i, j);
    return r;
}

}  // namespace

SimulatedTouch simulateTouchAs(const SimulationTruth& truth, const SimulationNoise& noise,
                               Vec3 normal, const Rotation& rotation, double normalJitter,
                               double wobble, Random& random) {
    // Every draw is made whatever the values, so a run depends only on the
    // seed and the touches asked for.
    const Vec3 tilt = randomAxis(random);
    const double tiltAngle = random.uniform(0.0, normalJitter) * radiansPerDegree;
    const Vec3 turn = randomAxis(random);
    const double turnAngle = random.uniform(-wobble, wobble) * radiansPerDegree;

    SimulatedTouch touch;
    touch.touch.kind = TouchKind::perpendicular;
    // The direction turned about an axis across it.
    Vec3 across = cross(normal, tilt);
    if (length(across) < 1e-9) across = cross(normal, Vec3{1.0, 0.0, 0.0});
    // across is at right angles to the normal, so the normal moves by the full tiltAngle; about a
    // slanted axis it would move less.
    touch.touch.normal = normalized(aboutAxis(normalized(across), tiltAngle) * normal);
    const Rotation held = aboutAxis(turn, turnAngle) * rotation;
    const EulerAngles angles = anglesFromRotation(held);
    // Rebuilt from the angles that are reported, so that the link position below fits those angles
    // and not just held.
    const Rotation r = rotationFromAngles(angles.first, angles.second, angles.third);
    const Vec3 offset = centre(truth.probe);
    touch.touch.approach = normalized(r * offset);
    // Uses the jittered normal: the hand's error moves the contact round the sphere, not off it.
    // With radii of 10 and 1.5 the two centres stay 11.5 apart.
    const Vec3 ball = centre(truth.sphere) + (truth.sphere.r + truth.probe.r) * touch.touch.normal;
    const Vec3 link = ball - r * offset;
    touch.exact = ReadingRecord{link.x, link.y, link.z, angles.first, angles.second, angles.third};
    touch.reading = touch.exact;
    touch.reading.x += random.gaussian(noise.position);
    touch.reading.y += random.gaussian(noise.position);
    touch.reading.z += random.gaussian(noise.position);
    touch.reading.angle1 += random.gaussian(noise.angle);
    touch.reading.angle2 += random.gaussian(noise.angle);
    touch.reading.angle3 += random.gaussian(noise.angle);
    return touch;
}

GuidedRun runGuided(const GuidedSettings& settings) {
    GuidedRun run;
    const SimulationSettings& s = settings.simulation;
    run.simulation.truth = s.truth;
    Random random(s.seed);
    const double e = s.startError;
    const BallValues& p = s.truth.probe;
    const BallValues& c = s.truth.sphere;
    // Elements in braces are evaluated from left to right, which fixes the draws to x, y, z in
    // that order. These six draws come before any touch, so both touch orders start from the same
    // values for a given seed.
    run.simulation.startProbe = BallValues{p.x + random.uniform(-e, e), p.y + random.uniform(-e, e),
                                           p.z + random.uniform(-e, e), p.r};
    run.simulation.startSphere = BallValues{
        c.x + random.uniform(-e, e), c.y + random.uniform(-e, e), c.z + random.uniform(-e, e), c.r};

    const advisor::StemFrame frame =
        (settings.advisor.given & VERRIN_ADVISOR_GIVEN_STEM) != 0u
            ? advisor::stemFrame(Eigen::Vector3d(settings.advisor.stemDirection[0],
                                                 settings.advisor.stemDirection[1],
                                                 settings.advisor.stemDirection[2]))
            : advisor::stemFrame(Eigen::Vector3d(0.0, 0.0, -1.0));
    std::vector<ReadingRecord> readings;
    // The advice comes before the test of the cap, so run.advice covers the last touch too, and a
    // stop rule met by that touch still counts. A cap of 2 means up to three calls, on 0, 1 and 2
    // readings.
    for (int index = 0;; ++index) {
        VerrinAdvisorInput input{};
        // Set anew each round, because push_back may move the vector's storage.
        input.readings = readings.empty() ? nullptr : readings.data();
        input.count = static_cast<int>(readings.size());
        input.probeRadius = s.truth.probe.r;
        input.sphereRadius = s.truth.sphere.r;
        VerrinAdvise(&input, &settings.advisor, &run.advice);
        if (run.advice.stop != 0) {
            run.stopped = true;
            break;
        }
        if (index >= settings.cap) break;
        SimulatedTouch touch;
        if (settings.order == TouchOrder::fixed) {
            touch = simulateTouch(s.truth, s.noise, touchStepAt(index), random);
        } else {
            if (run.advice.suggestionCount < 1) break;  // nothing within reach
            const VerrinTouchSuggestion& next = run.advice.suggestions[0];
            const Vec3 normal{next.direction[0], next.direction[1], next.direction[2]};
            Rotation rotation;
            // A first angle that is not finite marks a suggestion without a pose; the other two
            // are not tested.
            if (std::isfinite(next.pose.angle1)) {
                rotation = rotationFromAngles(next.pose.angle1, next.pose.angle2, next.pose.angle3);
            } else {
                // The opening: no estimate, so the attitude as the operator
                // sees it on the real probe.
                rotation = toRotation(advisor::linkRotation(
                    frame, Eigen::Vector3d(normal.x, normal.y, normal.z),
                    advisor::Attitude{next.leanDegrees, next.azimuthDegrees, next.rollDegrees},
                    Eigen::Vector3d(p.x, p.y, p.z)));
            }
            touch =
                simulateTouchAs(s.truth, s.noise, normal, rotation, handJitter, handWobble, random);
        }
        // In the advised order this is only a running label: the touch was made at the suggestion,
        // not at that step.
        touch.step = touchStepAt(index);
        // The arm reports six decimals, as the file holds them: the advice
        // on the file is the advice the loop had.
        for (double* v : {&touch.reading.x, &touch.reading.y, &touch.reading.z,
                          &touch.reading.angle1, &touch.reading.angle2, &touch.reading.angle3}) {
            *v = std::round(*v * 1e6) / 1e6;
        }
        // A reading of 12.34567891 is 12.345679 by now, for the advisor and the file alike;
        // touch.exact keeps its full precision.
        readings.push_back(touch.reading);
        run.simulation.touches.push_back(touch);
    }
    return run;
}

// Noise, seed, order and start error are read from settings, so these must be the ones the run was
// made with.
std::string formatGuidedReadingsFile(const GuidedRun& run, const GuidedSettings& settings,
                                     const std::string& commandLine) {
    const BallValues& sp = run.simulation.startProbe;
    const BallValues& ss = run.simulation.startSphere;
    const BallValues& tp = run.simulation.truth.probe;
    const BallValues& ts = run.simulation.truth.sphere;
    const SimulationSettings& s = settings.simulation;
    std::string out;
    out += fmt::format("# Simulated sphere calibration readings");
    if (!commandLine.empty()) out += fmt::format(": {}", commandLine);
    out += fmt::format(
        "\n# {} touches {}, {}; seed {}\n", run.simulation.touches.size(),
        settings.order == TouchOrder::fixed ? "in the order of the 29 instruction steps"
                                            : "where the advisor said",
        run.stopped ? "until the stop rule held" : "up to the cap, the stop rule not met", s.seed);
    out += fmt::format("# Noise (standard deviation): position {}, angles {} degrees\n",
                       s.noise.position, s.noise.angle);
    out +=
        fmt::format("# Starting values, each coordinate up to {} from the truth, with the radii:\n",
                    s.startError);
    // The starting values are rounded to four decimals; the truth is written in the shortest form
    // that reads back exactly.
    out += fmt::format("# probe {:.4f} {:.4f} {:.4f} {}\n", sp.x, sp.y, sp.z, sp.r);
    out += fmt::format("# sphere {:.4f} {:.4f} {:.4f} {}\n", ss.x, ss.y, ss.z, ss.r);
    out += fmt::format("# The truth the readings were made from:\n");
    out += fmt::format("# truth probe {} {} {} {}\n", tp.x, tp.y, tp.z, tp.r);
    out += fmt::format("# truth sphere {} {} {} {}\n", ts.x, ts.y, ts.z, ts.r);
    out += fmt::format("x,y,z,angle1,angle2,angle3\n");
    for (const SimulatedTouch& t : run.simulation.touches) {
        const ReadingRecord& r = t.reading;
        out += fmt::format("{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f}\n", r.x, r.y, r.z, r.angle1,
                           r.angle2, r.angle3);
    }
    return out;
}

}  // namespace verrin::tools
