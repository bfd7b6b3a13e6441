// The calibration context: the target accuracy the host sets, the poses of
// the current calibration and the two models, whose results the getters
// read. The process has one (calibration_engine.h).
#pragma once

#include "calibration/calibration_input.h"
#include "models/probe_model.h"
#include "numeric/vector3.h"

namespace verrin {

class CalibrationContext {
public:
    static constexpr int poseCapacity = 500;

    CalibrationContext() = default;
    CalibrationContext(const CalibrationContext&) = delete;
    CalibrationContext& operator=(const CalibrationContext&) = delete;

    // Written by the host's setter, read by the worker during a run.
    double getTargetAccuracy() const;
    void setTargetAccuracy(double accuracy);

    // Converts the input's readings into the context's poses, at most
    // poseCapacity of them. False when it has neither a list nor an array;
    // the poses are then left as they were.
    bool loadPoses(const CalibrationInput& input);
    const ArmPose* poses() const { return poseBuffer_; }
    int poseCount() const { return poseCount_; }

    ProbeModel& probeModel() { return probeModel_; }
    const ProbeModel& probeModel() const { return probeModel_; }

private:
    double targetAccuracy_ = 0.005;
    ArmPose poseBuffer_[poseCapacity] = {};
    int poseCount_ = 0;
    ProbeModel probeModel_;
};

}  // namespace verrin
