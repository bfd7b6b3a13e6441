// The calibration context: settings, the poses of the current calibration
// and the two models, whose results the getters read. The process has one
// (calibration_engine.h).
#pragma once

#include <cstdint>

#include "models/probe_model.h"
#include "numeric/vector3.h"
#include "platform/platform.h"
#include "verrin/verrin.h"

namespace verrin {

class CalibrationContext {
public:
    static constexpr int poseCapacity = 500;

    CalibrationContext() = default;
    CalibrationContext(const CalibrationContext&) = delete;
    CalibrationContext& operator=(const CalibrationContext&) = delete;
    virtual ~CalibrationContext() = default;

    // Converts readings into poses; each returns the number of poses written.
    int posesFromList(const ReadingNode* first, ArmPose* poses, int capacity);
    int posesFromArray(const ReadingRecord* records, ArmPose* poses, int count);

    // The calibration schedule over poseBuffer[0 .. poseCount); leaves its
    // outcome in the models.
    void runCalibration(platform::EventHandle abortEvent, double probeRadius, double sphereRadius);

    // Written by the host's setter, read by the worker during a run.
    double getTargetAccuracy() const;
    void setTargetAccuracy(double accuracy);

    Vector3 initialProbe;
    Vector3 initialSphere;
    std::uint32_t probeAdjustMask = 7;
    std::uint32_t sphereAdjustMask = 7;
    double targetAccuracy = 0.005;
    double convergenceThreshold = 1e-5;
    ArmPose poseBuffer[poseCapacity] = {};
    int poseCount = 0;
    ProbeModel probeModel;
};

}  // namespace verrin
