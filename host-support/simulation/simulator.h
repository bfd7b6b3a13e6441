// Simulated sphere calibrations: touches of a probe ball on a reference
// sphere in the six groups of the operator instructions, as arm readings with
// noise, and the readings file the verrin command reads.
//
// Frame of the sphere: X to the right, Y to the back (away from the operator),
// Z up; the sphere's stem runs down from its bottom. A probe's approach
// direction is the direction of its offset in the world, from the last link
// towards the ball.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "statistics/random.h"
#include "verrin/verrin.h"

namespace verrin::tools {

// One instruction step: group 1 to 6, step 1 to stepCount(group).
struct TouchStep {
    int group = 1;
    int step = 1;
};

enum class TouchKind {
    horizontalTangent,  // probe horizontal and tangent to the sphere
    downFacingTangent,  // probe pointing down, touching a vertical side
    perpendicular,      // probe pointing at the centre
};

inline constexpr int touchGroupCount = 6;
int touchStepCount(int group);  // 5 in groups 1 to 5, 4 in group 6
int touchStepTotal();           // 29

// The step of the index-th touch of a run that cycles through the groups.
TouchStep touchStepAt(int index);

// The string IDs of a group's header and of a step's instruction in the
// library's string table.
int instructionGroupStringId(int group);
int instructionStepStringId(TouchStep step);

// The nominal touch of a step: the outward sphere normal at the touch point,
// the probe's approach direction (for horizontal tangents one of the two) and
// the kind of touch.
struct TouchDirection {
    Vec3 normal;
    Vec3 approach;
    TouchKind kind = TouchKind::perpendicular;
};
TouchDirection nominalTouch(TouchStep step);

struct SimulationTruth {
    BallValues probe{0.0, 0.0, 150.0, 1.5};         // offset, ball radius (3 mm ball)
    BallValues sphere{300.0, 200.0, -100.0, 6.35};  // centre, radius (12.7 mm sphere)
};

struct SimulationNoise {
    double position = 0.01;  // standard deviation of X, Y, Z, length unit
    double angle = 0.002;    // standard deviation of each angle, degrees
};

struct SimulatedTouch {
    TouchStep step;
    TouchDirection touch;     // the direction actually used, jittered like a hand
    ReadingRecord exact{};    // the true pose
    ReadingRecord reading{};  // what the arm reports: the pose with noise
};

// One touch for one instruction step: a point near the step's nominal one, a
// hand-held wobble of the approach, a random roll of the last link, then the
// pose that puts the ball centre at sphere radius + ball radius from the
// sphere centre, and noise on the reported values.
SimulatedTouch simulateTouch(const SimulationTruth& truth, const SimulationNoise& noise,
                             TouchStep step, Random& random);

struct SimulationSettings {
    SimulationTruth truth;
    SimulationNoise noise;
    int count = 60;
    std::uint64_t seed = 1;
    double startError = 3.0;  // largest error of each starting coordinate
    // The touch groups to take, 1 to 6, in the order given; empty: all six.
    std::vector<int> groups;
    // Bad touches: this many readings, picked at random, moved outward along
    // the sphere normal by outlierSize (inward when negative).
    int outliers = 0;
    double outlierSize = 0.2;
};

// The step of the index-th touch of a run that cycles through the steps of
// the given groups (all six when empty).
TouchStep touchStepAt(int index, const std::vector<int>& groups);

struct Simulation {
    SimulationTruth truth;
    BallValues startProbe{};  // truth perturbed, radius exact
    BallValues startSphere{};
    std::vector<SimulatedTouch> touches;
    std::vector<int> outlierIndices;  // 0-based, ascending
};

Simulation simulate(const SimulationSettings& settings);

// Readings for tests and benchmarks, in a layout that is the same whatever the
// seed: count touches spread evenly over the sphere from near its top down to
// 20 degrees below its equator, the probe of each leaning up to 45 degrees
// from the sphere normal, in its own direction, and rolled about its axis. The
// seed draws only the noise: a Gaussian of standard deviation positionNoise
// on each of X, Y and Z (none for 0). The angles are exact.
std::vector<ReadingRecord> spreadReadings(const SimulationTruth& truth, int count,
                                          double positionNoise = 0.0, std::uint64_t seed = 1);

// The readings file of a simulation: starting values and truth in header
// comments, a line of names, then one line per reading. commandLine, when not
// empty, is recorded in the first comment.
std::string formatReadingsFile(const Simulation& simulation, const SimulationSettings& settings,
                               const std::string& commandLine);

}  // namespace verrin::tools
