// What the windows of the host share: the library, the simulated arm, the
// values in the main dialog and the outcome of the latest run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/calibration_report.h"
#include "host_options.h"
#include "simulated_arm.h"
#include "verrin_library.h"

namespace verrin::host {

struct HostSession {
    explicit HostSession(const VerrinLibrary& dll) : library(dll) {}

    const VerrinLibrary& library;
    SimulatedArm arm;
    double target = 0.005;

    // The main dialog's edits: the starting values of the next run.
    BallValues probe{};
    BallValues sphere{};
    bool fromFile = false;
    std::string fileName;
    std::string headerReadFrom;  // the file whose header values fill the edits

    std::vector<ReadingRecord> digitized;  // of the latest guided procedure
    std::optional<tools::CalibrationReport> lastRun;

    // --show: the screen to open at once, kept up until the process ends.
    Screen show = Screen::none;
    int showStep = 1;
};

}  // namespace verrin::host
