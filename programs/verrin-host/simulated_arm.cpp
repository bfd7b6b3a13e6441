#include "simulated_arm.h"

namespace verrin::host {

namespace {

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
        steps.push_back(s);
    }
    return steps;
}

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
    tools::SimulationTruth truth = start_.truth;
    truth.probe.r = probeRadius;
    truth.sphere.r = sphereRadius;
    return tools::simulateTouch(truth, noise_, step.touch, random_).reading;
}

}  // namespace verrin::host
