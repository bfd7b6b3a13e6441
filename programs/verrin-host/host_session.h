// What the windows of the host share: the library, the simulated arm, the
// values in the main dialog and the outcome of the latest run.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_options.h"
#include "host_uncertainty.h"
#include "reports/calibration_report.h"
#include "session/calibration_session.h"
#include "simulated_arm.h"
#include "verrin/verrin_analysis.h"
#include "verrin_library.h"

namespace verrin::host {

struct HostSession {
    explicit HostSession(const VerrinLibrary& dll) : library(dll) {}

    const VerrinLibrary& library;
    SimulatedArm arm;
    double target = 0.005;
    // The largest expanded uncertainty of the offset accepted; NaN: none.
    double tolerance = std::numeric_limits<double>::quiet_NaN();

    // The main dialog's edits: the starting values of the next run.
    BallValues probe{};
    BallValues sphere{};
    bool fromFile = false;
    std::string fileName;
    std::string headerReadFrom;  // the file whose header values fill the edits

    std::vector<ReadingRecord> digitized;  // of the latest guided procedure
    std::optional<tools::CalibrationReport> lastRun;
    std::vector<ReadingRecord> lastReadings;  // the readings lastRun was given
    std::vector<int> lastGroups;  // their instruction groups, when the procedure took them

    // Keeps the outcome of a finished run, with the offset's uncertainty;
    // groups as for lastGroups.
    void keepRun(tools::CalibrationSession& run, std::vector<int> groups = {}) {
        lastRun = run.report();
        lastReadings = run.readings();
        lastGroups = std::move(groups);
        addUncertainty(*lastRun, lastReadings, tolerance);
    }

    // --show: the screen to open at once, kept up until the process ends.
    Screen show = Screen::none;
    int showStep = 1;
    double verifyMpe = std::numeric_limits<double>::quiet_NaN();  // --mpe with --show verify
    int showTouches = 0;  // --show advisor: touches taken before it opens

    // Advised touches: chosen in the dialog (--guided), and the advisor's
    // options but for the target, which each run takes from its field.
    bool advisedChosen = false;
    VerrinAdvisorOptions advisor{};
    // What the digitized readings are: "digitized" for the 29 steps, whose
    // order tells each touch's group, "advised" for advised touches.
    std::string digitizedSource = "digitized";
};

}  // namespace verrin::host
