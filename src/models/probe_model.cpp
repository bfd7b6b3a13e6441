#include "models/probe_model.h"

#include <cmath>
#include <cstring>
#include <new>

#include "numeric/shared_value.h"

namespace verrin {

ProbeModel::ProbeModel() {
    setComponentsPerObservation(1);
    allocateParameters(6);
    setAdjustMask(7);
}

ProbeModel::~ProbeModel() {
    delete[] poseCopy;
    poseCopy = nullptr;
}

void ProbeModel::setPoses(const ArmPose* poseArray, int count) {
    delete[] poseCopy;
    poseCopy = nullptr;
    if (count > 0) poseCopy = new (std::nothrow) ArmPose[static_cast<std::size_t>(count)];
    setObservationCount(poseCopy != nullptr ? count : 0);
    if (poseCopy != nullptr && poseArray != nullptr) {
        std::memcpy(static_cast<void*>(poseCopy), poseArray,
                    static_cast<std::size_t>(count) * sizeof(ArmPose));
    }
    sphere.setPoses(poseArray, count);
}

Vector3 ProbeModel::closedFormCentre(const Vector3& offset) {
    FitMemo::Outcome outcome;
    if (const FitMemo::Outcome* known = fitMemo_.find(offset)) {
        outcome = *known;
    } else {
        // A fit that fails leaves the centre prepared at (0, 0, 0).
        outcome.fitted = sphere.fitSphereCentre(outcome.centre) != 0;
        fitMemo_.remember(offset, outcome);
    }
    const std::uint32_t mask = sphere.getAdjustMask();
    if (mask & 1u) sphere.setParameter(0, outcome.centre.x);
    if (mask & 2u) sphere.setParameter(1, outcome.centre.y);
    if (mask & 4u) sphere.setParameter(2, outcome.centre.z);
    return outcome.centre;
}

Vector3 ProbeModel::iterativeCentre(const Vector3& offset) {
    const Vector3 start{sphere.getParameter(0), sphere.getParameter(1), sphere.getParameter(2)};
    if (environment_ == nullptr) {
        // A residual evaluated outside a probe solve: nothing to remember it for.
        HostSolveEnvironment environment(abortEvent);
        const double result =
            sphere.solveSphere(environment, nestedSphereThreshold, nestedSphereTimeLimitMs);
        return result > 0.0
                   ? Vector3{sphere.getParameter(0), sphere.getParameter(1), sphere.getParameter(2)}
                   : start;
    }
    HostSolveEnvironment& environment = *environment_;
    const SphereSolveMemo::Key key = SphereSolveMemo::keyOf(
        offset, start, sphere.sphereRadius, sphere.probeRadius, sphere.getAdjustLimit());
    const bool logging = sphere.log.fileName().isSet();

    double result;
    const SphereSolveMemo::Outcome* known =
        environment.abortRequested() ? nullptr : sphereMemo_.find(key);
    if (known != nullptr && (known->haveTrace || !logging)) {
        for (int i = 0; i < 3; ++i) sphere.setParameter(i, known->centre[i]);
        storeShared(sphere.twoSigma, known->twoSigma);
        storeShared(sphere.maxError, known->maxError);
        storeShared(sphere.minError, known->minError);
        storeShared(sphere.maxAdjust, known->maxAdjust);
        sphere.restoreLastSummary(known->summary);
        result = known->summary.result();
        sphere.log.replaySolve(known->trace, result);
    } else {
        result = sphere.solveSphere(environment, nestedSphereThreshold, nestedSphereTimeLimitMs);
        const SolveStop stop = sphere.lastStop();
        if (stop == SolveStop::TimeLimit) nestedTimeLimitReached_ = true;
        if ((stop == SolveStop::Converged || stop == SolveStop::AdjustLimit) &&
            !environment.abortSeen()) {
            SphereSolveMemo::Outcome outcome;
            for (int i = 0; i < 3; ++i) outcome.centre[i] = sphere.getParameter(i);
            outcome.twoSigma = sphere.getTwoSigma();
            outcome.maxError = sphere.getMaxError();
            outcome.minError = sphere.getMinError();
            outcome.maxAdjust = sphere.getMaxAdjust();
            outcome.summary = sphere.lastSummary();
            const std::string* trace = sphere.log.latestTrace();
            outcome.haveTrace = trace != nullptr;
            if (trace != nullptr) outcome.trace = *trace;
            // A trace that went to a name changed meanwhile cannot be replayed.
            if (outcome.haveTrace || !logging) sphereMemo_.remember(key, std::move(outcome));
        }
    }
    if (result > 0.0) {
        return Vector3{sphere.getParameter(0), sphere.getParameter(1), sphere.getParameter(2)};
    }
    return start;
}

double ProbeModel::residual(int observation, int /*component*/) {
    const Vector3 offset{getParameter(0), getParameter(1), getParameter(2)};
    const Vector3 tip = tipPosition(poseCopy[observation], offset);
    sphere.probeOffset = offset;
    const Vector3 centre =
        sphereMode == IterativeSphere ? iterativeCentre(offset) : closedFormCentre(offset);
    const Vector3& difference = subtractVectors(tip, centre);
    return std::sqrt(dotProduct(difference, difference)) - (probeRadius + sphereRadius);
}

double ProbeModel::solveProbe(platform::EventHandle event, double threshold,
                              std::uint32_t timeLimitMs) {
    HostSolveEnvironment environment(event);
    return solveProbe(environment, threshold, timeLimitMs);
}

double ProbeModel::solveProbe(HostSolveEnvironment& environment, double threshold,
                              std::uint32_t timeLimitMs) {
    sphere.sphereRadius = sphereRadius;
    sphere.probeRadius = probeRadius;
    abortEvent = environment.abortEvent();
    environment_ = &environment;
    // What the memories hold is valid for this solve's poses and settings only.
    fitMemo_.clear();
    sphereMemo_.clear();
    nestedTimeLimitReached_ = false;
    log.beginSolve();
    const double result = solve(environment, &log, threshold, timeLimitMs).result();
    log.endSolve(result, getParameter(0), getParameter(1), getParameter(2));
    environment_ = nullptr;
    abortEvent = nullptr;
    return result;
}

}  // namespace verrin
