/*
 * Builds the table of guided steps from the library's step pictures and simulates single touches
 * for them. The table is made on the first call of guidedSteps and shared afterwards. Each touch
 * uses the arm's starting truth with the caller's radii and the arm's own random state.
 */
#include "simulated_arm.h"

namespace verrin::host {

namespace {

constexpr int normalGroup = 5;

std::vector<GuidedStep> makeSteps() {
    std::vector<GuidedStep> steps;
    for (const VerrinStepPicture& row : VERRIN_STEP_PICTURES) {
        GuidedStep s;
        s.ids = row;
        for (int group = 1; group <= tools::touchGroupCount; ++group) {
            if (tools::instructionGroupStringId(group) == row.groupHeaderId) s.touch.group = group;
        }
        s.touch.step = row.stringId - row.groupHeaderId;
        s.stepsInGroup = tools::touchStepCount(s.touch.group);
        s.placement = s.touch;
        steps.push_back(s);
    }
    // A step outside normalGroup takes the placement of a step in that group showing the same
    // bitmap; without a match it keeps its own.
    for (GuidedStep& s : steps) {
        if (s.touch.group == normalGroup) continue;
        for (const GuidedStep& shared : steps) {
            if (shared.touch.group == normalGroup && shared.ids.bitmapId == s.ids.bitmapId) {
                s.placement = shared.touch;
            }
        }
    }
    return steps;
}

tools::Simulation startingSimulation() {
    tools::SimulationSettings settings;
    // Only the truth is wanted, so no readings are asked for.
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
    tools::SimulationTruth truth = start_.truth;
    truth.probe.r = probeRadius;
    truth.sphere.r = sphereRadius;
    return tools::simulateTouch(truth, noise_, step.placement, random_).reading;
}

}  // namespace verrin::host
