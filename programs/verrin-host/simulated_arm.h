// The arm this host pretends to have: the support library's simulator, one
// touch per instruction step, where the step's picture shows it.
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/simulator.h"
#include "verrin/verrin.h"
#include "verrin/verrin_resources.h"

namespace verrin::host {

// One row of the published step table with where it stands in its group.
struct GuidedStep {
    VerrinStepPicture ids{};  // step string, picture, group header
    tools::TouchStep touch;   // group 1 to 6, step 1 to stepsInGroup
    int stepsInGroup = 0;
};

// The 29 steps in the order an operator takes them.
const std::vector<GuidedStep>& guidedSteps();

class SimulatedArm {
public:
    explicit SimulatedArm(std::uint64_t seed = 29);

    // One reading for a step, the ball and the sphere of the radii given (the
    // host's R values), the arm held near the step's nominal direction.
    ReadingRecord touch(const GuidedStep& step, double probeRadius, double sphereRadius);

    // One reading for a touch the advisor suggests: the ball on the true
    // sphere in direction (unit, from the centre) and the last link turned
    // as pose's angles say, each a little off as a hand holds them, the
    // ball and the sphere of the radii given; noise as for a step's touch.
    ReadingRecord touchAt(const tools::Vec3& direction, const ReadingRecord& pose,
                          double probeRadius, double sphereRadius);

    // The same for a touch given by its attitude alone (before the advisor
    // has an estimate, its suggestions have no pose): the probe's axis
    // leaning lean degrees from the inward normal, towards azimuth degrees
    // from the tangent pointing down the sphere to the stem, and the link
    // rolled roll degrees about that axis.
    ReadingRecord touchLeaning(const tools::Vec3& direction, double leanDegrees,
                               double azimuthDegrees, double rollDegrees, const tools::Vec3& stem,
                               double probeRadius, double sphereRadius);

    // Starting values as rough as a simulated readings file's: each coordinate
    // up to 3 from the truth, radii exact.
    BallValues startProbe() const { return start_.startProbe; }
    BallValues startSphere() const { return start_.startSphere; }
    const tools::SimulationTruth& truth() const { return start_.truth; }

private:
    tools::Simulation start_;
    tools::SimulationNoise noise_;
    tools::Random random_;
};

}  // namespace verrin::host
