// The simulated operator who touches where the advisor says: a closed loop of
// the advisor (VerrinAdvise) and the simulated arm. Each round asks for
// advice on the readings so far, stops when the stop rule holds (or at the
// cap), and otherwise takes the first suggestion as a hand does: a few
// degrees off the direction, the link's attitude as suggested with a small
// wobble, the ball on the true sphere, the arm's noise on what it reports.
// The same loop can follow the fixed order of the 29 instruction steps
// instead, asking the advisor only whether to stop: the comparison of the two
// is the advisor's study.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/simulator.h"
#include "verrin/verrin_analysis.h"

namespace verrin::tools {

enum class TouchOrder {
    advised,  // the advisor's first suggestion
    fixed,    // the instruction steps in their order, cycling
};

struct GuidedSettings {
    SimulationSettings simulation;  // truth, noise, seed, starting values' error
    VerrinAdvisorOptions advisor{};
    TouchOrder order = TouchOrder::advised;
    int cap = 200;  // the most touches taken
};

struct GuidedRun {
    Simulation simulation;  // the touches taken, in order
    VerrinAdvice advice{};  // the advice on all of them
    bool stopped = false;   // the stop rule held before the cap
};

// One touch as the operator is told: the direction (from the sphere centre,
// unit) and the last link's rotation. normalJitter and wobble (degrees) turn
// the direction and the rotation by up to that much, as a hand does.
SimulatedTouch simulateTouchAs(const SimulationTruth& truth, const SimulationNoise& noise,
                               Vec3 normal, const Rotation& rotation, double normalJitter,
                               double wobble, Random& random);

// The loop, with the advisor's options as given (start from
// VerrinAdvisorDefaultOptions); the starting values are drawn as simulate()
// draws them.
GuidedRun runGuided(const GuidedSettings& settings);

// The readings file of a run, in the form simulate's files have (starting
// values and truth in header comments, a line of names, one line a
// reading); commandLine, when not empty, is recorded in the first comment.
std::string formatGuidedReadingsFile(const GuidedRun& run, const GuidedSettings& settings,
                                     const std::string& commandLine);

}  // namespace verrin::tools
