/*
 * Builds test recordings with known errors: spheres are placed according to the kind of
 * verification, each is touched at pattern points, and the touches become arm readings with and
 * without noise. One seeded Random supplies the places, directions, rolls and noise, so the order
 * of the draws decides what a seed produces. Touching appends to four parallel vectors of the
 * result, and once they are complete the library's own analysis of the noise-free readings gives
 * the expected figures. The formatter then turns the finished result into text and draws nothing.
 */
#include "simulation/verification_simulator.h"

#include <cmath>
#include <limits>

#include "statistics/random.h"
#include "text/append_format.h"
#include "verrin/verrin_analysis.h"

namespace verrin::tools {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double radiansPerDegree = pi / 180.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The turn by angle (radians) about the unit axis k (Rodrigues).
Rotation turnAbout(Vec3 k, double angle) {
    // The matrix is cos I + sin K + (1 - cos) k k^T, with K the cross-product matrix of k; it is a
    // rotation only if k has length 1. For k = (0, 0, 1) and 90 degrees the rows are (0, -1, 0),
    // (1, 0, 0), (0, 0, 1).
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
    // Parallel vectors have no cross product to serve as an axis. The default probe meets this at
    // the pole: its direction (0, 0, 1) must turn onto (0, 0, -1), which becomes a half-turn about
    // Y.
    if (s < 1e-15) {
        if (c > 0.0) return Rotation{};
        // Any axis perpendicular to from will do for a half-turn. The 0.6 limit picks a coordinate
        // axis well away from from, so the cross product is at least 0.6 long and can be
        // normalized.
        const Vec3 other = std::fabs(from.x) < 0.6 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        return turnAbout(normalized(cross(from, other)), pi);
    }
    // The division by s gives turnAbout the unit axis it needs; atan2 stays accurate near 0 and
    // 180 degrees, where an arc cosine would not.
    return turnAbout((1.0 / s) * axis, std::atan2(s, c));
}

// The standard's 25 points over the upper half of a sphere, as unit normals:
// the pole, 4 at 22.5 degrees from it, 4 at 45 (turned by 45 degrees), 8 at
// 67.5 and 8 on the equator (turned by 22.5 degrees).
std::vector<Vec3> touchPattern() {
    struct Ring {
        double polar;
        int count;
        double turn;
    };
    const Ring rings[] = {
        {0.0, 1, 0.0}, {22.5, 4, 0.0}, {45.0, 4, 45.0}, {67.5, 8, 0.0}, {90.0, 8, 22.5}};
    std::vector<Vec3> normals;
    for (const Ring& ring : rings) {
        for (int j = 0; j < ring.count; ++j) {
            // In the 45 degree ring, j = 1 gives 360 * 1 / 4 + 45 = 135 degrees.
            const double azimuth = (360.0 * j / ring.count + ring.turn) * radiansPerDegree;
            const double polar = ring.polar * radiansPerDegree;
            normals.push_back(Vec3{std::sin(polar) * std::cos(azimuth),
                                   std::sin(polar) * std::sin(azimuth), std::cos(polar)});
        }
    }
    return normals;
}

// Equal steps of z cut equal areas from a sphere, so a uniform z with a uniform azimuth favours no
// direction, whereas a uniform polar angle would crowd the poles. The root keeps the length at 1:
// z = 0.6 gives s = 0.8.
Vec3 randomDirection(Random& random) {
    const double z = random.uniform(-1.0, 1.0);
    const double a = random.uniform(0.0, 2.0 * pi);
    const double s = std::sqrt(1.0 - z * z);
    return Vec3{s * std::cos(a), s * std::sin(a), z};
}

// Holds references, so it must not outlive the settings, the result or the generator it was made
// with.
struct Touching {
    const VerificationSimulationSettings& settings;
    VerificationSimulation& simulation;
    Random& random;

    // Touches a sphere of the given diameter at centre (true geometry), the
    // ball centre moved by shift (an articulation's error).
    void sphere(Vec3 centre, double diameter, Vec3 shift, int group, int end) {
        const std::vector<Vec3> pattern = touchPattern();
        // Qualified because the parameter centre hides the function of that name.
        const Vec3 offset = tools::centre(settings.probe);
        const VerificationErrors& e = settings.errors;
        // The extra ball radius enters the true distance here but not the probe values given to
        // the analysis, so it shows up there as an error. With the defaults the distance is 12.7 +
        // 1.5 + 0 = 14.2.
        const double distance = diameter / 2.0 + settings.probe.r + e.ballRadius;
        for (int k = 0; k < settings.points; ++k) {
            // More points than the pattern holds start it again: k = 25 is the pole once more,
            // with a new roll.
            const Vec3 n = pattern[static_cast<std::size_t>(k) % pattern.size()];
            const double azimuth = std::atan2(n.y, n.x);
            const Vec3 trueBall = centre + (distance + e.lobing * std::cos(3.0 * azimuth)) * n;
            // The arm reports the ball (1 + scale) as far from its origin.
            const Vec3 reported = (1.0 + e.scale) * trueBall + shift;
            const Vec3 inward = -1.0 * n;
            // Turns the offset's direction onto the inward normal. The roll is applied after it,
            // about that same normal, so it changes the link's orientation without tilting the
            // probe.
            const Rotation hang = turnOnto(normalized(offset), inward);
            const Rotation orientation = turnAbout(inward, random.uniform(-pi, pi)) * hang;
            double angles[3] = {};
            VerrinRotationToZxzAngles(&orientation.m[0][0], angles);
            // Rebuilt from the extracted angles, so that the link position belongs to exactly the
            // angles that are recorded.
            const Rotation r = rotationFromAngles(angles[0], angles[1], angles[2]);
            // Solves R p + t = ball centre for t. At the pole of a sphere centred on the origin,
            // the default probe has R p = (0, 0, -150), so a ball at z = 14.2 puts the link at z =
            // 164.2.
            const Vec3 link = reported - r * offset;
            const ReadingRecord exact{link.x, link.y, link.z, angles[0], angles[1], angles[2]};
            ReadingRecord reading = exact;
            reading.x += random.gaussian(settings.noise.position);
            reading.y += random.gaussian(settings.noise.position);
            reading.z += random.gaussian(settings.noise.position);
            reading.angle1 += random.gaussian(settings.noise.angle);
            reading.angle2 += random.gaussian(settings.noise.angle);
            reading.angle3 += random.gaussian(settings.noise.angle);
            // One entry goes to each vector per touch; the analysis and the formatter rely on
            // equal indices meaning the same touch.
            simulation.exact.push_back(exact);
            simulation.readings.push_back(reading);
            simulation.groups.push_back(group);
            simulation.ends.push_back(end);
        }
    }
};

// A place in the arm's working volume, within 250 mm of (300, 200, -100).
Vec3 somewhere(Random& random) {
    // Braced initialisers are evaluated left to right, which fixes the draws as x, y, z.
    return Vec3{300.0 + random.uniform(-250.0, 250.0), 200.0 + random.uniform(-250.0, 250.0),
                -100.0 + random.uniform(-150.0, 150.0)};
}

// Analyses the exact readings with the calibrated probe, so the figures reflect the injected
// errors and not the noise.
void workOutExpected(const VerificationSimulationSettings& s, VerificationSimulation& sim) {
    const int n = static_cast<int>(sim.exact.size());
    const double probe[4] = {s.probe.x, s.probe.y, s.probe.z, s.probe.r};
    VerrinVerificationResult r;
    // Stays NaN where an analysis does not return 1, and for the form in kinds that have none.
    sim.expected = sim.expectedForm = notANumber;
    switch (s.kind) {
        case VerificationKind::size:
            if (VerrinVerifyProbingSizeForm(sim.exact.data(), sim.groups.data(), n, probe,
                                            s.diameter, 0.0, notANumber, notANumber, &r, nullptr,
                                            0) == 1) {
                sim.expected = r.figure;
                sim.expectedForm = r.form;
            }
            break;
        case VerificationKind::location:
            if (VerrinVerifyLocation(sim.exact.data(), sim.groups.data(), n, probe, notANumber, &r,
                                     nullptr, 0) == 1) {
                sim.expected = r.figure;
            }
            break;
        case VerificationKind::length:
            if (VerrinVerifyLength(sim.exact.data(), sim.groups.data(), sim.ends.data(), n, probe,
                                   s.length, 0.0, notANumber, &r, nullptr, 0) == 1) {
                sim.expected = r.figure;
            }
            break;
    }
}

}  // namespace

// Matches whole words in lower case; kind is left untouched when the result is false.
bool parseVerificationKind(const std::string& word, VerificationKind& kind) {
    if (word == "size")
        kind = VerificationKind::size;
    else if (word == "location")
        kind = VerificationKind::location;
    else if (word == "length")
        kind = VerificationKind::length;
    else
        return false;
    return true;
}

const char* verificationKindName(VerificationKind kind) {
    switch (kind) {
        case VerificationKind::size:
            return "size";
        case VerificationKind::location:
            return "location";
        case VerificationKind::length:
            return "length";
    }
    return "";
}

int defaultVerificationGroups(VerificationKind kind) {
    switch (kind) {
        case VerificationKind::size:
            return 3;
        case VerificationKind::location:
            return 5;
        case VerificationKind::length:
            return 7;
    }
    return 3;
}

VerificationSimulation simulateVerification(const VerificationSimulationSettings& settings) {
    VerificationSimulation simulation;
    Random random(settings.seed);
    Touching touch{settings, simulation, random};
    // A negative count takes the default too.
    const int groups =
        settings.groups > 0 ? settings.groups : defaultVerificationGroups(settings.kind);
    const Vec3 none{};
    switch (settings.kind) {
        case VerificationKind::size:
            for (int g = 1; g <= groups; ++g) {
                touch.sphere(somewhere(random), settings.diameter, none, g, 0);
            }
            break;
        case VerificationKind::location: {
            const Vec3 sphere{300.0, 200.0, -100.0};
            for (int g = 1; g <= groups; ++g) {
                // Drawn once per group, so its touches share one shift. The direction is drawn
                // even when the articulation error is 0, which keeps the later draws in step for
                // the same seed.
                const Vec3 shift = settings.errors.articulation * randomDirection(random);
                touch.sphere(sphere, settings.diameter, shift, g, 0);
            }
            break;
        }
        case VerificationKind::length:
            for (int g = 1; g <= groups; ++g) {
                const Vec3 a = somewhere(random);
                // With scale 0.0001 a 500 mm bar is reported as 500.05 mm, because both ball
                // centres are scaled about the arm's origin.
                const Vec3 b = a + settings.length * randomDirection(random);
                touch.sphere(a, settings.diameter, none, g, 1);
                touch.sphere(b, settings.diameter, none, g, 2);
            }
            break;
    }
    // Needs the touches of all groups, so it comes after the switch.
    workOutExpected(settings, simulation);
    return simulation;
}

std::string formatVerificationReadingsFile(const VerificationSimulation& simulation,
                                           const VerificationSimulationSettings& settings,
                                           const std::string& commandLine) {
    const BallValues& p = settings.probe;
    const VerificationErrors& e = settings.errors;
    std::string out;
    appendFormat(out, "# Simulated {} verification", verificationKindName(settings.kind));
    if (!commandLine.empty()) appendFormat(out, ": {}", commandLine);
    appendFormat(out, "\n# {} readings; seed {}\n", simulation.readings.size(), settings.seed);
    appendFormat(out, "# Noise (standard deviation): position {}, angles {} degrees\n",
                 settings.noise.position, settings.noise.angle);
    appendFormat(out, "# calibrated probe {} {} {} {}\n", p.x, p.y, p.z, p.r);
    if (settings.kind == VerificationKind::length) {
        appendFormat(out, "# bar length {}, sphere diameter {}\n", settings.length,
                     settings.diameter);
    } else {
        appendFormat(out, "# sphere diameter {}\n", settings.diameter);
    }
    appendFormat(out, "# injected scale {} ball-radius {} lobing {} articulation {}\n", e.scale,
                 e.ballRadius, e.lobing, e.articulation);
    appendFormat(out, "# expected {:.9f}", simulation.expected);
    if (settings.kind == VerificationKind::size) {
        appendFormat(out, " form {:.9f}", simulation.expectedForm);
    }
    appendFormat(out, "\nx,y,z,angle1,angle2,angle3\n");
    // Groups count from 1, so the first reading differs from this 0 and gets a heading. For a bar,
    // the change from end 1 to end 2 starts another one within the same group.
    int group = 0;
    int end = 0;
    for (std::size_t i = 0; i < simulation.readings.size(); ++i) {
        if (simulation.groups[i] != group || simulation.ends[i] != end) {
            group = simulation.groups[i];
            end = simulation.ends[i];
            if (end == 0)
                appendFormat(out, "# position {}\n", group);
            else
                appendFormat(out, "# position {} end {}\n", group, end);
        }
        const ReadingRecord& r = simulation.readings[i];
        appendFormat(out, "{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f}\n", r.x, r.y, r.z, r.angle1,
                     r.angle2, r.angle3);
    }
    return out;
}

}  // namespace verrin::tools
